/*
 * Reads what the update check needs from outside input: version-file text is split into lines and
 * judged by its date line, and a Windows program's file version is dug out of its PE headers,
 * section table and three-level resource tree. Every field of the program image is read through
 * tImage, whose little-endian reads yield nothing past the end, so each step of the walk gives up
 * at the first missing field or out-of-range offset. The version comes back as zero-padded text,
 * so that versions compare as plain strings.
 */
#include "monitor/publish/VersionFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "settings/Formats.h"

namespace cx {

// A CR directly followed by LF is one break, so "a\r\nb\n" gives {"a", "b"}, while "a\n\nb" gives
// {"a", "", "b"} and an empty text gives no lines at all.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            // Skips the LF of a CR LF pair; the bound check keeps a CR that is the last character
            // from reading past the end.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // The last line counts even without a break after it; when the text ends in a break, start
    // equals the size and nothing is added.
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

namespace {

// Only the first four characters are checked, so "2024-05-01" and "2024abc" both pass, and
// anything shorter than four characters fails.
bool BeginsWithYear(std::string_view text) {
    if (text.size() < 4) return false;
    return std::all_of(text.begin(), text.begin() + 4,
                       [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

tVersionVerdict JudgeVersionFile(const std::vector<std::string>& lines,
                                 std::string_view buildDate) {
    // A file needs at least three lines (version, date, address) before its date is read, so
    // lines[1] below always exists.
    if (lines.size() <= 2) return tVersionVerdict::TooShort;
    const std::string_view date = lines[1];
    // The string comparison rejects "1999-12-31" and also "0xyz"; BeginsWithYear rejects "2abc",
    // which already compares above "2000".
    if (date < "2000" || !BeginsWithYear(date)) return tVersionVerdict::NotAVersionFile;
    // Character by character, "2024-05-01" is after a build date of "2023-11-20", so a new version
    // is offered. Any date in 2050 itself, such as "2050-03-01", compares after "2050" and ends as
    // NoNewVersion.
    if (date > buildDate && date <= "2050") return tVersionVerdict::NewVersion;
    return tVersionVerdict::NoNewVersion;
}

std::string UpdateQuestion(const std::vector<std::string>& lines, std::string_view updateAvailable,
                           std::string_view downloadUpdate) {
    // Guarded so the question can be built from any line list, even an empty one, with an empty
    // version for the pattern.
    const std::string version = lines.empty() ? std::string() : lines[0];
    std::string text = Format(updateAvailable, version) + "\r\n\r\n";
    // Index 3 on: the download address on the third line (index 2) is not part of the question.
    for (size_t i = 3; i < lines.size(); ++i) text += lines[i] + "\r\n";
    text += "\r\n";
    text += downloadUpdate;
    return text;
}

bool IsWebAddress(std::string_view address) {
    // substr clamps to the text's length, so a short address such as "http:" yields a shorter
    // lowercase prefix that simply matches neither scheme.
    std::string lower(address.substr(0, 8));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t prefix = 0;
    if (lower.starts_with("https://")) {
        prefix = 8;
    } else if (lower.starts_with("http://")) {
        prefix = 7;
    } else {
        return false;
    }
    // A host must follow the scheme.
    if (address.size() <= prefix || address[prefix] == '/') return false;
    // Scans the whole address, scheme included: a space, tab, line break, any other byte at or
    // below 0x20, or DEL refuses it.
    return std::none_of(address.begin(), address.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

namespace {

// Little-endian fields of a byte image, every read checked against its end.
class tImage {
public:
    explicit tImage(std::string_view bytes) : m_bytes(bytes) {}

    std::optional<uint32_t> U16(uint64_t offset) const {
        // The check is written so that offset + 2 is never computed: an offset near the top of the
        // 64-bit range would otherwise wrap and seem to fit.
        if (offset > m_bytes.size() || m_bytes.size() - offset < 2) return std::nullopt;
        // Byte returns uint32_t, so the shifts cannot overflow a narrower type; a 0x34 followed by
        // 0x12 reads as 0x1234.
        return static_cast<uint32_t>(Byte(offset) | Byte(offset + 1) << 8);
    }
    std::optional<uint32_t> U32(uint64_t offset) const {
        if (offset > m_bytes.size() || m_bytes.size() - offset < 4) return std::nullopt;
        return Byte(offset) | Byte(offset + 1) << 8 | Byte(offset + 2) << 16 |
               Byte(offset + 3) << 24;
    }
    uint64_t Size() const { return m_bytes.size(); }
    std::string_view Bytes() const { return m_bytes; }

private:
    uint32_t Byte(uint64_t offset) const { return static_cast<unsigned char>(m_bytes[offset]); }
    std::string_view m_bytes;
};

constexpr uint32_t kResourceTypeVersion = 16;
constexpr uint32_t kSubdirectoryBit = 0x80000000u;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
constexpr uint32_t kPe32Magic = 0x10B;
constexpr uint32_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kResourceDirectoryIndex = 2;
// A program has a few dozen sections at most; the format's own limit is 96.
constexpr uint32_t kMaxSections = 96;

struct tSection {
    uint64_t virtualAddress = 0, virtualSize = 0, rawSize = 0, rawOffset = 0;
};

// The file offset of a relative virtual address: inside the raw data of the
// section that holds it, else nothing.
std::optional<uint64_t> FileOffset(const std::vector<tSection>& sections, uint64_t rva) {
    for (const tSection& section : sections) {
        const uint64_t span = std::max(section.virtualSize, section.rawSize);
        // A section spans the larger of its virtual and raw sizes; an address before the section,
        // or beyond that span, tries the next section.
        if (rva < section.virtualAddress || rva - section.virtualAddress >= span) continue;
        const uint64_t inside = rva - section.virtualAddress;
        // The address lies inside the section but past its raw data, so no file bytes hold it.
        if (inside >= section.rawSize) return std::nullopt;
        return section.rawOffset + inside;
    }
    return std::nullopt;
}

// The offset field of an entry of the resource directory at `directory`: the
// entry with the numeric id `id`, or the first entry when `id` is empty.
std::optional<uint32_t> DirectoryEntry(const tImage& image, uint64_t directory,
                                       std::optional<uint32_t> id) {
    const auto named = image.U16(directory + 12);
    const auto numbered = image.U16(directory + 14);
    if (!named || !numbered) return std::nullopt;
    // Named and numbered entries follow the 16-byte header, eight bytes each; summing in 64 bits
    // keeps the count exact.
    const uint64_t count = uint64_t{*named} + *numbered;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = directory + 16 + i * 8;
        const auto name = image.U32(entry);
        const auto offset = image.U32(entry + 4);
        if (!name || !offset) return std::nullopt;
        // With no id the first entry wins; otherwise a numbered entry must match exactly. A named
        // entry carries a high-bit name field, so it never equals 16.
        if (!id || *name == *id) return offset;
    }
    return std::nullopt;
}

// The bytes of the first version resource (type 16, any name, any language).
std::optional<std::string_view> VersionResource(const tImage& image) {
    // The check for 0x40 bytes guarantees the header field read at 0x3C below; an image must also
    // start with "MZ".
    if (image.Size() < 0x40 || image.Bytes().substr(0, 2) != "MZ") return std::nullopt;
    const auto peOffset = image.U32(0x3C);
    if (!peOffset || image.U32(*peOffset) != 0x00004550u) return std::nullopt;  // "PE\0\0"
    const uint64_t coff = uint64_t{*peOffset} + 4;
    const auto sectionCount = image.U16(coff + 2);
    const auto optionalSize = image.U16(coff + 16);
    // The optional header follows the 20-byte COFF header. Its magic decides where the
    // data-directory count sits: offset 92 for PE32, 108 for PE32+.
    const uint64_t optional = coff + 20;
    const auto magic = image.U16(optional);
    if (!sectionCount || !optionalSize || !magic) return std::nullopt;
    uint64_t directoryCountAt = 0;
    if (*magic == kPe32Magic) {
        directoryCountAt = optional + 92;
    } else if (*magic == kPe32PlusMagic) {
        directoryCountAt = optional + 108;
    } else {
        return std::nullopt;
    }
    const auto directoryCount = image.U32(directoryCountAt);
    // The resource directory is entry 2, so the header must declare at least three data
    // directories.
    if (!directoryCount || *directoryCount <= kResourceDirectoryIndex) return std::nullopt;
    const uint64_t resourceEntry = directoryCountAt + 4 + kResourceDirectoryIndex * 8;
    // The resource entry must lie wholly inside the optional header size the file declares, not
    // merely inside the image.
    if (resourceEntry + 8 > optional + *optionalSize) return std::nullopt;
    const auto resourceRva = image.U32(resourceEntry);
    if (!resourceRva || *resourceRva == 0) return std::nullopt;

    std::vector<tSection> sections;
    const uint64_t table = optional + *optionalSize;
    // A header claiming more sections than the format allows is read only as far as the limit;
    // each 40-byte entry must be complete.
    for (uint32_t i = 0; i < std::min<uint32_t>(*sectionCount, kMaxSections); ++i) {
        const uint64_t at = table + uint64_t{i} * 40;
        const auto virtualSize = image.U32(at + 8), virtualAddress = image.U32(at + 12),
                   rawSize = image.U32(at + 16), rawOffset = image.U32(at + 20);
        if (!virtualSize || !virtualAddress || !rawSize || !rawOffset) return std::nullopt;
        sections.push_back({*virtualAddress, *virtualSize, *rawSize, *rawOffset});
    }
    const auto root = FileOffset(sections, *resourceRva);
    if (!root) return std::nullopt;

    // Three levels: type, name, language. The first two lead to directories,
    // the third to the data entry; offsets count from the root directory.
    std::optional<uint32_t> offset = DirectoryEntry(image, *root, kResourceTypeVersion);
    // The type entry must lead to a subdirectory, whose offset, without its high bit, counts from
    // the root directory.
    if (!offset || !(*offset & kSubdirectoryBit)) return std::nullopt;
    offset = DirectoryEntry(image, *root + (*offset & ~kSubdirectoryBit), std::nullopt);
    if (!offset || !(*offset & kSubdirectoryBit)) return std::nullopt;
    offset = DirectoryEntry(image, *root + (*offset & ~kSubdirectoryBit), std::nullopt);
    // The language level must lead to a data entry, so here the high bit must be clear.
    if (!offset || (*offset & kSubdirectoryBit)) return std::nullopt;
    const uint64_t dataEntry = *root + *offset;
    const auto dataRva = image.U32(dataEntry);
    const auto dataSize = image.U32(dataEntry + 4);
    if (!dataRva || !dataSize) return std::nullopt;
    const auto data = FileOffset(sections, *dataRva);
    if (!data || *data >= image.Size()) return std::nullopt;
    // A declared size that runs past the end of the image is cut to the bytes actually present.
    return image.Bytes().substr(*data, std::min<uint64_t>(*dataSize, image.Size() - *data));
}

}  // namespace

std::optional<std::array<uint16_t, 4>> PeFileVersion(std::string_view bytes) {
    const tImage image(bytes);
    const auto resource = VersionResource(image);
    if (!resource) return std::nullopt;
    // VS_VERSIONINFO: length, value length, type, the key "VS_VERSION_INFO"
    // in UTF-16 with its terminator, padding to four bytes, then the fixed
    // file information, whose file version follows its signature and the
    // structure version.
    const tImage info(*resource);
    static constexpr std::string_view kKey = "VS_VERSION_INFO";
    // Checks the 16 UTF-16 units, the key plus its terminator, that start at byte 6; a missing
    // unit compares as an empty optional, which differs from every character, so the check fails.
    for (size_t i = 0; i <= kKey.size(); ++i) {
        const char expected = i < kKey.size() ? kKey[i] : '\0';
        if (info.U16(6 + i * 2) != static_cast<uint32_t>(expected)) return std::nullopt;
    }
    // 6 + 16 * 2 = 38 bytes, padded to the next multiple of four, puts the fixed information at
    // 40.
    constexpr uint64_t kFixedInfo = 40;
    constexpr uint64_t kFixedInfoSize = 52;
    const auto valueLength = info.U16(2);
    if (!valueLength || *valueLength < kFixedInfoSize) return std::nullopt;
    // A resource cut short is damaged as a whole, even where the file version
    // itself would still be there.
    if (info.Size() < kFixedInfo + kFixedInfoSize) return std::nullopt;
    if (info.U32(kFixedInfo) != kFixedFileInfoSignature) return std::nullopt;
    const auto high = info.U32(kFixedInfo + 8);
    // The two words at 8 and 12 hold the file version's high and low halves: 0x00020004 and
    // 0x00010005 give 2, 4, 1, 5.
    const auto low = info.U32(kFixedInfo + 12);
    if (!high || !low) return std::nullopt;
    return std::array<uint16_t, 4>{
        static_cast<uint16_t>(*high >> 16), static_cast<uint16_t>(*high & 0xFFFF),
        static_cast<uint16_t>(*low >> 16), static_cast<uint16_t>(*low & 0xFFFF)};
}

std::string FileVersionText(const std::array<uint16_t, 4>& parts) {
    // "%.3d" pads to at least three digits without cutting longer ones: 2 becomes "002", but 1234
    // stays "1234".
    return Format("%.3d.%.3d.%.3d.%.3d", parts[0], parts[1], parts[2], parts[3]);
}

std::string FileVersionOf(const std::filesystem::path& file) {
    // SpeedFan's program is a few megabytes; a larger file is not read whole.
    constexpr uintmax_t kMaxProgramSize = 256u * 1024 * 1024;
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > kMaxProgramSize) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A short read shrinks the buffer to what was actually read, so the parser never sees the zero
    // padding.
    bytes.resize(static_cast<size_t>(in.gcount()));
    const auto parts = PeFileVersion(bytes);
    return parts ? FileVersionText(*parts) : std::string();
}

bool IsNewerFileVersion(std::string_view offered, std::string_view local) {
    return offered > local;
}

}  // namespace cx
