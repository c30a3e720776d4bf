/*
 * Reads a chart section's icon from a Windows icon file. ReadIconFile checks that the file is
 * regular and not too large, then reads all of it. DecodeIconFile parses the directory, uses
 * Better to pick the entry nearest the section icon size, and hands that image to DecodePng or
 * DecodeDib. ScalePicture then area-averages the result to kSectionIconSize. Pixels are 32-bit
 * values with alpha in the top byte, and a fully transparent pixel is 0. LoadChartIcons fills
 * fixed slots from fixed file names in the program directory.
 */
#include "monitor/render/IconFile.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/AtomicFile.h"

namespace cx {

namespace {

// A directory byte of 0 stands for this side, and both decoders reject anything larger.
constexpr int kMaxIconSide = 256;
// The directory header holds reserved, type and count, 16 bits each, and is followed by `count`
// entries of kEntrySize bytes.
constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;
// The size of the smallest bitmap info header. DecodeDib reads its fields at fixed offsets, so it
// needs at least this many bytes.
constexpr size_t kInfoHeaderSize = 40;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Reads a little-endian 16-bit value. The caller must have checked that `at + 1` lies inside
// `bytes`.
uint16_t Word(std::string_view bytes, size_t at) {
    return uint16_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8));
}

// Reads a little-endian 32-bit value from two words, for example bytes 01 00 02 00 give
// 0x00020001.
uint32_t DoubleWord(std::string_view bytes, size_t at) {
    return uint32_t(Word(bytes, at)) | (uint32_t(Word(bytes, at + 2)) << 16);
}

// Puts alpha in bits 24 to 31, above the colour MakeColour builds.
uint32_t Rgba(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    return MakeColour(red, green, blue) | (uint32_t(alpha) << 24);
}

struct tEntry {
    // The directory stores sides as bytes, so 0 is widened here to kMaxIconSide.
    int width = 0;  // from the directory; 0 there stands for 256
    int height = 0;
    int bitCount = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
};

// Nearest the section icon's size, then larger, then deeper, then earlier.
bool Better(const tEntry& candidate, const tEntry& best) {
    // Distance is the sum of both sides' differences from the target. Entries S+8 and S-8 square
    // both score 16 and then fall through to the size test.
    auto distance = [](const tEntry& entry) {
        return std::abs(entry.width - kSectionIconSize) + std::abs(entry.height - kSectionIconSize);
    };
    if (distance(candidate) != distance(best)) return distance(candidate) < distance(best);
    // On equal distance the larger area wins, so the picture is scaled down rather than up.
    if (candidate.width * candidate.height != best.width * best.height) {
        return candidate.width * candidate.height > best.width * best.height;
    }
    // A full tie returns false, so the loop in DecodeIconFile keeps the earlier entry.
    return candidate.bitCount > best.bitCount;
}

std::optional<tAlphaPicture> DecodePng(std::string_view bytes, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Only the header is read here, so the size check below runs before any pixel buffer is
    // allocated.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        error = std::string("the PNG image cannot be read: ") + image.message;
        png_image_free(&image);
        return std::nullopt;
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxIconSide ||
        image.height > kMaxIconSide) {
        error = "the PNG image is " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " pixels; an icon has 1 to 256 a side";
        png_image_free(&image);
        return std::nullopt;
    }
    // Asks libpng for 8-bit RGBA whatever the stored format, so the buffer holds exactly four
    // bytes per pixel.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
        error = std::string("the PNG image cannot be read: ") + image.message;
        png_image_free(&image);
        return std::nullopt;
    }
    tAlphaPicture picture{int(image.width), int(image.height), {}};
    picture.pixels.reserve(size_t(picture.width) * size_t(picture.height));
    // Packs each group of four bytes (red, green, blue, alpha) into one pixel, row by row from the
    // top.
    for (size_t i = 0; i + 3 < buffer.size(); i += 4) {
        picture.pixels.push_back(Rgba(buffer[i], buffer[i + 1], buffer[i + 2], buffer[i + 3]));
    }
    png_image_free(&image);
    return picture;
}

std::optional<tAlphaPicture> DecodeDib(std::string_view bytes, std::string& error) {
    if (bytes.size() < kInfoHeaderSize) {
        error = "the bitmap header is cut off";
        return std::nullopt;
    }
    // The first field of every bitmap header is its own length, and it tells which header version
    // this is.
    const uint32_t headerSize = DoubleWord(bytes, 0);
    // The info header and its later versions (V2, V3, V4, V5), whose palette
    // follows the whole header.
    if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124) {
        error = "the image is neither PNG nor a bitmap (header size " + std::to_string(headerSize) +
                ")";
        return std::nullopt;
    }
    if (bytes.size() < headerSize) {
        error = "the bitmap header is cut off";
        return std::nullopt;
    }
    const auto width = int32_t(DoubleWord(bytes, 4));
    // An icon's bitmap height counts the colour rows and the mask rows together, so a 32 x 32 icon
    // stores 64.
    const auto doubledHeight = int32_t(DoubleWord(bytes, 8));
    const int bitCount = Word(bytes, 14);
    const uint32_t compression = DoubleWord(bytes, 16);
    const uint32_t coloursUsed = DoubleWord(bytes, 32);
    // A negative height would mean the rows are stored top row first.
    if (doubledHeight < 0) {
        error = "the bitmap is stored top row first, which icons never are";
        return std::nullopt;
    }
    const int32_t height = doubledHeight / 2;
    if (width < 1 || width > kMaxIconSide || height < 1 || height > kMaxIconSide) {
        error = "the bitmap is " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels; an icon has 1 to 256 a side";
        return std::nullopt;
    }
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) {
        error = "the bitmap has " + std::to_string(bitCount) +
                " bits a pixel; 1, 4, 8, 24 and 32 are read";
        return std::nullopt;
    }
    if (compression != 0) {
        error = "the bitmap is compressed (method " + std::to_string(compression) +
                "); only uncompressed ones are read";
        return std::nullopt;
    }
    // Gives 2 colours for 1 bit, 16 for 4 bits and 256 for 8 bits. Deeper bitmaps cap a stored
    // palette at 256.
    const uint32_t maxColours = bitCount <= 8 ? (1u << bitCount) : 256;
    if (coloursUsed > maxColours) {
        error = "the bitmap's palette has " + std::to_string(coloursUsed) + " colours, more than " +
                std::to_string(maxColours);
        return std::nullopt;
    }
    // Above 8 bits a palette may be stored, but the pixels carry their colours.
    const uint32_t paletteSize = coloursUsed != 0 ? coloursUsed : bitCount <= 8 ? maxColours : 0;
    // Each palette entry takes 4 bytes (blue, green, red, unused) and starts right after the whole
    // header.
    const size_t paletteAt = headerSize;
    const size_t colourAt = paletteAt + size_t(paletteSize) * 4;
    // Rows are padded to 4 bytes. For example, 20 pixels at 4 bits is 80 bits, which rounds up to
    // 96 bits, or 12 bytes.
    const size_t colourStride = (size_t(width) * size_t(bitCount) + 31) / 32 * 4;
    // The mask has one bit per pixel, padded the same way: 20 pixels give 4 bytes.
    const size_t maskStride = (size_t(width) + 31) / 32 * 4;
    const size_t maskAt = colourAt + colourStride * size_t(height);
    const size_t end = maskAt + maskStride * size_t(height);
    // The colour rows must be complete. The mask may be missing, but only when the alpha channel
    // makes it unneeded (checked below).
    if (bytes.size() < maskAt) {
        error = "the bitmap's colours are cut off (" + std::to_string(maskAt) + " bytes needed, " +
                std::to_string(bytes.size()) + " there)";
        return std::nullopt;
    }
    const bool maskThere = bytes.size() >= end;

    std::vector<uint32_t> palette(paletteSize);
    for (size_t i = 0; i < palette.size(); ++i) {
        const size_t at = paletteAt + i * 4;
        // Palette colours are stored blue first and are always opaque.
        palette[i] = Rgba(uint8_t(bytes[at + 2]), uint8_t(bytes[at + 1]), uint8_t(bytes[at]), 255);
    }

    tAlphaPicture picture{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
    bool alphaThere = false;
    for (int row = 0; row < height; ++row) {
        const size_t rowAt = colourAt + size_t(row) * colourStride;
        // Bitmap rows run bottom up, so stored row 0 becomes the picture's last row.
        uint32_t* to = picture.pixels.data() + size_t(height - 1 - row) * size_t(width);
        for (int x = 0; x < width; ++x) {
            uint32_t pixel = 0;
            if (bitCount <= 8) {
                const size_t bit = size_t(x) * size_t(bitCount);
                const auto byte = uint8_t(bytes[rowAt + bit / 8]);
                // Pixels are packed from the high bits down. At 4 bits, x = 3 gives bit 12, byte 1
                // and shift 8 - 4 - 4 = 0, which is the low nibble.
                const uint32_t index = (byte >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
                // An index past the palette is read as black.
                pixel = index < palette.size() ? palette[index] : Rgba(0, 0, 0, 255);
            } else {
                const size_t at = rowAt + size_t(x) * size_t(bitCount / 8);
                const uint8_t alpha = bitCount == 32 ? uint8_t(bytes[at + 3]) : 255;
                // A single nonzero alpha in a 32-bit bitmap makes the alpha channel count.
                // Otherwise the mask decides transparency.
                alphaThere = alphaThere || (bitCount == 32 && alpha != 0);
                pixel =
                    Rgba(uint8_t(bytes[at + 2]), uint8_t(bytes[at + 1]), uint8_t(bytes[at]), alpha);
            }
            to[x] = pixel;
        }
    }
    // With real alpha present, the mask is not read, so its absence is no error.
    if (alphaThere) return picture;
    if (!maskThere) {
        error = "the bitmap's transparency mask is cut off (" + std::to_string(end) +
                " bytes needed, " + std::to_string(bytes.size()) + " there)";
        return std::nullopt;
    }
    // A set mask bit is a transparent pixel (where the colour is not black,
    // Windows inverts the screen there; the chart leaves it as it is). Every
    // other pixel is opaque, a 32-bit one too, whose alpha is all 0.
    for (int row = 0; row < height; ++row) {
        const size_t rowAt = maskAt + size_t(row) * maskStride;
        uint32_t* to = picture.pixels.data() + size_t(height - 1 - row) * size_t(width);
        for (int x = 0; x < width; ++x) {
            // Mask bits also run from the most significant bit down within each byte.
            const bool transparent = (uint8_t(bytes[rowAt + size_t(x) / 8]) >> (7 - x % 8)) & 1;
            // A transparent pixel becomes 0 in every channel. An opaque one gets alpha 255 over
            // its colour.
            to[x] = transparent ? 0 : (to[x] | 0xFF000000u);
        }
    }
    return picture;
}

}  // namespace

std::optional<tAlphaPicture> DecodeIconFile(std::string_view bytes, std::string& error) {
    if (bytes.size() < kDirectorySize) {
        error =
            "the file is too short for an icon file (" + std::to_string(bytes.size()) + " bytes)";
        return std::nullopt;
    }
    const uint16_t reserved = Word(bytes, 0);
    const uint16_t type = Word(bytes, 2);
    const uint16_t count = Word(bytes, 4);
    // Type 1 is an icon and type 2 a cursor. The reserved word must be 0 in both.
    if (reserved != 0 || type != 1) {
        error = type == 2 && reserved == 0 ? "the file is a cursor, not an icon"
                                           : "the file is not an icon file";
        return std::nullopt;
    }
    if (count == 0) {
        error = "the icon file holds no images";
        return std::nullopt;
    }
    // The whole directory is checked here, so every entry read in the loop lies inside `bytes`.
    if (bytes.size() < kDirectorySize + size_t(count) * kEntrySize) {
        error = "the icon file's directory of " + std::to_string(count) + " images is cut off";
        return std::nullopt;
    }
    std::optional<tEntry> best;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = kDirectorySize + i * kEntrySize;
        tEntry entry;
        // A side byte of 0 means 256.
        entry.width = uint8_t(bytes[at]) != 0 ? uint8_t(bytes[at]) : kMaxIconSide;
        entry.height = uint8_t(bytes[at + 1]) != 0 ? uint8_t(bytes[at + 1]) : kMaxIconSide;
        entry.bitCount = Word(bytes, at + 6);
        entry.size = DoubleWord(bytes, at + 8);
        entry.offset = DoubleWord(bytes, at + 12);
        // The first entry starts as the best one. Each later entry replaces it only when Better
        // says so.
        if (!best || Better(entry, *best)) best = entry;
    }
    // This description of the chosen image prefixes the placement errors below.
    const std::string where = "the image of " + std::to_string(best->width) + " x " +
                              std::to_string(best->height) + " pixels (" +
                              std::to_string(best->size) + " bytes at " +
                              std::to_string(best->offset) + ")";
    // A 64-bit sum: offset and size may each be near 4 GiB.
    if (uint64_t(best->offset) + best->size > bytes.size()) {
        error =
            where + " lies past the end of the file of " + std::to_string(bytes.size()) + " bytes";
        return std::nullopt;
    }
    // The image must start after the directory. An empty one has nothing to decode.
    if (best->size == 0 || best->offset < kDirectorySize + size_t(count) * kEntrySize) {
        error = where + " is empty or overlaps the directory";
        return std::nullopt;
    }
    // The bounds check above keeps this substring inside the file.
    const std::string_view image = bytes.substr(best->offset, best->size);
    // The image data, not the directory's bit count, decides the format: a PNG signature means
    // PNG, anything else is read as a bitmap.
    if (image.size() >= sizeof kPngSignature &&
        std::memcmp(image.data(), kPngSignature, sizeof kPngSignature) == 0) {
        return DecodePng(image, error);
    }
    return DecodeDib(image, error);
}

// Each target pixel averages the source block [top, bottom) x [left, right). For example, going
// from 48 to 32, target row 1 covers source rows 1 and 2.
tAlphaPicture ScalePicture(const tAlphaPicture& picture, int size) {
    if (picture.width == size && picture.height == size) return picture;
    tAlphaPicture scaled{size, size, std::vector<uint32_t>(size_t(size) * size_t(size))};
    // An empty source gives a fully transparent picture of the requested size.
    if (picture.width <= 0 || picture.height <= 0) return scaled;
    for (int y = 0; y < size; ++y) {
        const int top = y * picture.height / size;
        // When enlarging, the block would otherwise be empty. For 16 to 32, row 1 gets top 0 and
        // bottom max(1, 1) = 1, so it repeats source row 0.
        const int bottom = std::max(top + 1, (y + 1) * picture.height / size);
        for (int x = 0; x < size; ++x) {
            const int left = x * picture.width / size;
            const int right = std::max(left + 1, (x + 1) * picture.width / size);
            uint64_t alpha = 0, red = 0, green = 0, blue = 0, count = 0;
            for (int sy = top; sy < bottom; ++sy) {
                for (int sx = left; sx < right; ++sx) {
                    const uint32_t pixel =
                        picture.pixels[size_t(sy) * size_t(picture.width) + size_t(sx)];
                    const uint32_t a = AlphaOf(pixel);
                    alpha += a;
                    // Colours are weighted by alpha, so the colour of a transparent pixel does not
                    // tint its opaque neighbours.
                    red += uint64_t(RedOf(pixel)) * a;
                    green += uint64_t(GreenOf(pixel)) * a;
                    blue += uint64_t(BlueOf(pixel)) * a;
                    ++count;
                }
            }
            // A block with no coverage keeps the 0 set at construction.
            if (alpha == 0) continue;  // stays 0: transparent
            // These are rounded means: colour by total alpha, and alpha by the number of source
            // pixels.
            auto mean = [alpha](uint64_t sum) { return uint8_t((sum + alpha / 2) / alpha); };
            scaled.pixels[size_t(y) * size_t(size) + size_t(x)] =
                Rgba(mean(red), mean(green), mean(blue), uint8_t((alpha + count / 2) / count));
        }
    }
    return scaled;
}

std::optional<tAlphaPicture> ReadIconFile(const std::filesystem::path& file, std::string& error) {
    std::error_code code;
    // Only a regular file: a pipe or a device under the name would never end.
    if (!std::filesystem::is_regular_file(file, code)) {
        error = "not a regular file";
        return std::nullopt;
    }
    // The size is checked before reading, so a huge file is never loaded.
    const uintmax_t size = std::filesystem::file_size(file, code);
    if (code || size > kMaxIconFileSize) {
        error = code ? code.message()
                     : "the file has " + std::to_string(size) +
                           " bytes, more than an icon file may (" +
                           std::to_string(kMaxIconFileSize) + ")";
        return std::nullopt;
    }
    const std::optional<std::string> bytes = ReadWholeFile(file);
    if (!bytes) {
        error = "the file cannot be read";
        return std::nullopt;
    }
    // The file can change between the size check and the read, so the limit is checked again on
    // the bytes actually read.
    if (bytes->size() > kMaxIconFileSize) {
        error = "the file grew past " + std::to_string(kMaxIconFileSize) + " bytes while read";
        return std::nullopt;
    }
    std::optional<tAlphaPicture> picture = DecodeIconFile(*bytes, error);
    if (!picture) return std::nullopt;
    // Every icon that is returned has the section icon's size.
    return ScalePicture(*picture, kSectionIconSize);
}

std::array<const tAlphaPicture*, kIconCount> tChartIcons::Pointers() const {
    std::array<const tAlphaPicture*, kIconCount> pointers{};
    // Slots without a picture stay null. The pointers stay valid only while this object and its
    // pictures are unchanged.
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (pictures[i]) pointers[i] = &*pictures[i];
    }
    return pointers;
}

tChartIcons LoadChartIcons(const std::filesystem::path& programDir, const tEventLog& events) {
    struct tIconFile {
        const char* name;
        tChartIcon slot;
    };
    static constexpr tIconFile kFiles[] = {
        {"temperatures.ico", kIconTemperatures},
        {"fans.ico", kIconFans},
        {"voltages.ico", kIconVoltages},
        {"memory.ico", kIconMemory},
        {"cpu.ico", kIconCPU},
        {"network.ico", kIconNetwork},
        {"battery.ico", kIconBattery},
    };
    tChartIcons icons;
    for (const tIconFile& entry : kFiles) {
        const std::filesystem::path file = programDir / entry.name;
        std::error_code code;
        // A missing file is skipped without an event, and its slot stays empty.
        if (std::filesystem::status(file, code).type() == std::filesystem::file_type::not_found) {
            continue;
        }
        std::string error;
        // A file that fails to load leaves its slot empty, and the error is written to the event
        // log with the file's name.
        icons.pictures[entry.slot] = ReadIconFile(file, error);
        if (!icons.pictures[entry.slot]) {
            events.WriteEvent(std::string("ico1 ") + entry.name + ": " + error);
        }
    }
    return icons;
}

}  // namespace cx
