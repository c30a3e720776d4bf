/*
 * Keeps an INI file in memory as a list of sections, each holding its lines' original bytes beside
 * a case-folded key name, so lines that are not changed are written back byte for byte. FromText
 * splits content into lines and sections, and Load feeds it the file's bytes. Reads go through
 * FindSection and FindKey, where the first matching section or line wins. Writes edit, insert or
 * erase lines in place. Text joins everything with CRLF for Save. The integer and comma-decimal
 * float parsers are also used by readers outside this class.
 */
#include "settings/IniFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/TextEncoding.h"

namespace cx {

namespace {

// Every line, the last one included, is followed by this on output, whatever ending it had when
// read.
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Only spaces and tabs are removed. Lines never hold CR or LF, because FromText splits on both.
std::string_view Trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(begin, end - begin);
}

// Only ASCII A to Z are lowered, byte by byte, so non-ASCII letters in UTF-8 names must match
// exactly: "Ä" and "ä" are different names.
std::string Fold(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

bool IsBlank(std::string_view line) {
    return Trim(line).empty();
}

// A header line's section name, when the line is a header.
bool ParseHeader(std::string_view utf8Line, std::string& name) {
    std::string_view text = Trim(utf8Line);
    if (text.empty() || text.front() != '[') return false;
    text.remove_prefix(1);
    // A line starting with '[' is a header even without a closing bracket, and anything after the
    // first ']' is dropped, so "[Fans] ; note" names "Fans".
    size_t close = text.find(']');
    if (close != std::string_view::npos) text = text.substr(0, close);
    name = std::string(Trim(text));
    return true;
}

// The key name of a "Key=Value" line, trimmed; empty for comments and other lines.
std::string_view KeyPart(std::string_view utf8Line) {
    std::string_view text = Trim(utf8Line);
    // Comment lines yield no key, so they are never matched, replaced or deleted.
    if (text.empty() || text.front() == ';') return {};
    // The '=' is found in the untrimmed line. "=x" gives an empty key, which FindKey never
    // matches.
    size_t eq = utf8Line.find('=');
    if (eq == std::string_view::npos) return {};
    return Trim(utf8Line.substr(0, eq));
}

// A value that would split its line is written with blanks in place of the breaks.
std::string SafeValue(std::string_view value) {
    // The value goes through the same ToUtf8 conversion as lines read from a file, so stored lines
    // are UTF-8.
    std::string text = ToUtf8(value);
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

}  // namespace

bool ParseIniInteger(std::string_view text, int64_t& value) {
    text = Trim(text);
    bool negative = false;
    // The sign is taken before the hex prefix, so "-$10" is -16. "$-10" fails, because from_chars
    // accepts no sign when it reads into an unsigned value.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    bool hex = false;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        hex = true;
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == '$') {
        hex = true;
        text.remove_prefix(1);
    }
    // A rest with no digits, as in "", "-" or "0x", is not a number.
    if (text.empty()) return false;
    uint64_t magnitude = 0;
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), magnitude, hex ? 16 : 10);
    // All of the rest must be digits. More than 64 bits gives result_out_of_range and fails.
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    if (hex) {
        // Hexadecimal text names the bit pattern, so "$FFFFFFFFFFFFFFFF" is -1.
        uint64_t bits = negative ? (~magnitude + 1) : magnitude;
        value = static_cast<int64_t>(bits);
        return true;
    }
    // Decimal text must fit int64_t. "-9223372036854775808" passes because its magnitude is
    // INT64_MAX + 1. The negation is done in unsigned arithmetic, which avoids negating INT64_MIN
    // as a signed value.
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > kMaxPositive + 1) return false;
        value = static_cast<int64_t>(~magnitude + 1);
    } else {
        if (magnitude > kMaxPositive) return false;
        value = static_cast<int64_t>(magnitude);
    }
    return true;
}

// Rewrites comma-decimal text into the "digits.digits" form that from_chars reads; '.' is no
// separator here, so "1.5" fails. Example: "-,5e3" gives whole "", fraction "5", which becomes
// "-0.5e3", which is -500.
bool ParseIniFloat(std::string_view text, double& value) {
    text = Trim(text);
    std::string normal;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        if (text[i] == '-') normal += '-';
        ++i;
    }
    auto digits = [&](std::string& out) {
        size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') out += text[i++];
        return i - start;
    };
    std::string whole, fraction;
    size_t count = digits(whole);
    if (i < text.size() && text[i] == ',') {
        ++i;
        count += digits(fraction);
    }
    // Either part may be missing ("5," becomes "5.0"), but not both: "," and "e5" fail.
    if (count == 0) return false;
    normal += whole.empty() ? "0" : whole;
    normal += '.';
    normal += fraction.empty() ? "0" : fraction;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        normal += 'e';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) normal += text[i++];
        std::string exponent;
        // An exponent mark needs digits after it, so "1e" and "1e+" fail.
        if (digits(exponent) == 0) return false;
        normal += exponent;
    }
    // Anything left over, such as a second comma or a unit, rejects the whole text.
    if (i != text.size()) return false;
    double parsed = 0;
    auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), parsed);
    // A result out of the double range, such as "1e400", gives an error code and fails.
    if (ec != std::errc() || end != normal.data() + normal.size() || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

// Produces the form ParseIniFloat reads back. It uses %g-style output with 15 significant digits,
// then swaps '.' for ','. So 0.1 is written "0,1" and 1e20 is written "1e+20".
std::string FormatIniFloat(double value) {
    if (!std::isfinite(value)) return "0";
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    if (ec != std::errc()) return "0";
    std::string text(buffer, end);
    for (char& c : text) {
        if (c == '.') c = ',';
    }
    return text;
}

tIniFile tIniFile::FromText(std::string_view bytes) {
    tIniFile ini;
    // The headerless section is created first, so lines before any header have a home and
    // m_sections.back() always exists below.
    ini.m_sections.emplace_back();
    // Left in the first line, the mark would hide a header there, and a save
    // would append that section a second time. A mark repeated by an editor
    // that added its own in front of the file's is dropped with it.
    while (bytes.starts_with(kByteOrderMark)) {
        ini.m_byteOrderMark = true;
        bytes.remove_prefix(kByteOrderMark.size());
    }
    size_t pos = 0;
    while (pos < bytes.size()) {
        // CRLF counts as one break, while a lone CR or LF ends a line by itself, so "a\r\r\nb"
        // gives "a", "" and "b". A final line end adds no empty line, so Text() gives the same
        // line count back.
        size_t end = bytes.find_first_of("\r\n", pos);
        std::string_view raw = bytes.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (end == std::string_view::npos) {
            pos = bytes.size();
        } else {
            pos = end + 1;
            if (bytes[end] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
        }
        // Header and key are recognised in the UTF-8 form, while raw keeps the file's own bytes.
        std::string utf8 = ToUtf8(raw);
        std::string name;
        if (ParseHeader(utf8, name)) {
            tSection section;
            section.hasHeader = true;
            section.header = std::string(raw);
            section.folded = Fold(name);
            section.name = std::move(name);
            ini.m_sections.push_back(std::move(section));
        } else {
            ini.m_sections.back().lines.push_back({std::string(raw), Fold(KeyPart(utf8))});
        }
    }
    return ini;
}

tIniFile tIniFile::Load(const std::filesystem::path& file, bool* readError) {
    if (readError != nullptr) *readError = false;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file, or a missing directory on its path, counts as no file. Other failures,
        // such as permission denied, set readError; both cases give an empty file.
        if (errno != ENOENT && errno != ENOTDIR && readError != nullptr) *readError = true;
        return FromText({});
    }
    std::string content;
    char buffer[65536];
    bool failed = false;
    for (;;) {
        // A read interrupted by a signal is retried; any other error ends the loop.
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            content.append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            failed = true;
            break;
        }
    }
    close(fd);
    if (failed) {
        if (readError != nullptr) *readError = true;
        // Content read before a failure is dropped, not parsed.
        return FromText({});
    }
    return FromText(content);
}

bool tIniFile::Save(const std::filesystem::path& file, mode_t mode, bool forceMode) const {
    return WriteFileAtomically(file, Text(), mode, forceMode);
}

std::string tIniFile::Text() const {
    std::string text;
    // The mark is written once, however many were stripped on reading.
    if (m_byteOrderMark) text += kByteOrderMark;
    for (const tSection& section : m_sections) {
        if (section.hasHeader) {
            text += section.header;
            text += kLineEnd;
        }
        for (const tLine& line : section.lines) {
            text += line.raw;
            text += kLineEnd;
        }
    }
    return text;
}

const tIniFile::tSection* tIniFile::FindSection(std::string_view section) const {
    std::string folded = Fold(section);
    for (const tSection& s : m_sections) {
        // The headerless section is never found by name, so lines before the first header cannot
        // be read or written through this class.
        if (s.hasHeader && s.folded == folded) return &s;
    }
    return nullptr;
}

tIniFile::tSection* tIniFile::FindSection(std::string_view section) {
    // The object is not const in this overload, so the section found through the const search may
    // be changed.
    return const_cast<tSection*>(std::as_const(*this).FindSection(section));
}

const tIniFile::tLine* tIniFile::FindKey(std::string_view section, std::string_view key) const {
    const tSection* s = FindSection(section);
    if (s == nullptr) return nullptr;
    // The key is trimmed, while the section name is folded as given.
    std::string folded = Fold(Trim(key));
    // Without this, an empty key would match comments and other lines whose folded name is empty.
    if (folded.empty()) return nullptr;
    for (const tLine& line : s->lines) {
        if (line.folded == folded) return &line;
    }
    return nullptr;
}

bool tIniFile::SectionExists(std::string_view section) const {
    return FindSection(section) != nullptr;
}

bool tIniFile::ValueExists(std::string_view section, std::string_view key) const {
    return FindKey(section, key) != nullptr;
}

std::vector<std::string> tIniFile::ReadSection(std::string_view section) const {
    std::vector<std::string> keys;
    const tSection* s = FindSection(section);
    if (s == nullptr) return keys;
    std::vector<std::string> seen;
    for (const tLine& line : s->lines) {
        if (line.folded.empty()) continue;
        bool duplicate = false;
        // A key repeated in the section is listed once, at its first line and with that line's
        // spelling.
        for (const std::string& f : seen) duplicate = duplicate || f == line.folded;
        if (duplicate) continue;
        seen.push_back(line.folded);
        keys.emplace_back(KeyPart(ToUtf8(line.raw)));
    }
    return keys;
}

std::vector<std::string> tIniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const tSection& s : m_sections) {
        // With repeated headers of one name, only the first is listed, since FindSection returns
        // it.
        if (!s.hasHeader || FindSection(s.name) != &s) continue;
        names.push_back(s.name);
    }
    return names;
}

bool tIniFile::ReadRawValue(std::string_view section, std::string_view key,
                            std::string& value) const {
    const tLine* line = FindKey(section, key);
    if (line == nullptr) return false;
    std::string utf8 = ToUtf8(line->raw);
    // A matched line always has '=', because its folded key came from KeyPart. The value is
    // everything after the first '=', untrimmed: "Key = 5" gives " 5". ParseIniInteger trims that,
    // but ReadString returns it as it stands.
    value = utf8.substr(utf8.find('=') + 1);
    return true;
}

std::string tIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
    std::string value;
    if (!ReadRawValue(section, key, value)) return std::string(def);
    return value;
}

int64_t tIniFile::ReadInteger(std::string_view section, std::string_view key, int64_t def) const {
    std::string text;
    int64_t value = 0;
    if (!ReadRawValue(section, key, text) || !ParseIniInteger(text, value)) return def;
    return value;
}

bool tIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    std::string text;
    int64_t value = 0;
    if (!ReadRawValue(section, key, text) || !ParseIniInteger(text, value)) return def;
    // Words such as "true" or "yes" are no integers and give def.
    return value != 0;
}

double tIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
    std::string text;
    double value = 0;
    if (!ReadRawValue(section, key, text) || !ParseIniFloat(text, value)) return def;
    return value;
}

void tIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // Only a default-constructed object has no sections. Adding the headerless one keeps
    // m_sections.back() valid.
    if (m_sections.empty()) m_sections.emplace_back();
    std::string keyName(Trim(key));
    std::string folded = Fold(keyName);
    std::string safeValue = SafeValue(value);
    tSection* s = FindSection(section);
    if (s == nullptr) {
        // A new section goes to the end, set off from the one before by a blank line.
        tSection& last = m_sections.back();
        bool fileEmpty = m_sections.size() == 1 && last.lines.empty();
        // A blank line is added unless the file is still empty or already ends blank. So a fresh
        // object gets "[Fans]" as its first line, and otherwise the new header follows one blank
        // line.
        if (!fileEmpty && (last.lines.empty() || !IsBlank(last.lines.back().raw))) {
            last.lines.push_back({});
        }
        tSection added;
        added.hasHeader = true;
        // The new section's name is trimmed, and its header is rebuilt from that name.
        added.name = std::string(Trim(section));
        added.header = "[" + added.name + "]";
        added.folded = Fold(added.name);
        m_sections.push_back(std::move(added));
        s = &m_sections.back();
    }
    for (tLine& line : s->lines) {
        // Only the first line of the key is replaced. That is also the line readers find, so later
        // duplicates stay unchanged but hidden.
        if (line.folded != folded || folded.empty()) continue;
        // The key keeps its spelling; the line becomes UTF-8 as a whole.
        std::string utf8 = ToUtf8(line.raw);
        // Everything up to and including the first '=' is kept. Writing 7 over "MinF1 = 5" gives
        // "MinF1 =7".
        line.raw = utf8.substr(0, utf8.find('=') + 1) + safeValue;
        return;
    }
    // A missing key goes after the section's last line that is not blank.
    size_t at = s->lines.size();
    while (at > 0 && IsBlank(s->lines[at - 1].raw)) --at;
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at),
                    tLine{keyName + "=" + safeValue, folded});
}

void tIniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
    // Always decimal, so a value read as "$FF" is rewritten as "255".
    WriteString(section, key, std::to_string(value));
}

void tIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void tIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
    WriteString(section, key, FormatIniFloat(value));
}

void tIniFile::DeleteKey(std::string_view section, std::string_view key) {
    tSection* s = FindSection(section);
    if (s == nullptr) return;
    std::string folded = Fold(Trim(key));
    if (folded.empty()) return;
    // Every duplicate of the key goes, unlike WriteString, which touches only the first. The
    // header stays even when the section is left empty.
    std::erase_if(s->lines, [&](const tLine& line) { return line.folded == folded; });
}

}  // namespace cx
