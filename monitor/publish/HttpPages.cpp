/*
 * Builds the HTML pages the server writes itself and answers two questions about served files. The
 * start and listing pages share the head from PageHead (which leaves the body open), the Footer
 * and ReloadScript, and each closes the body itself. Text taken from settings or file names passes
 * through HtmlText, and link paths through UrlPath. ContentTypeFor looks extensions up in a table
 * built once per process, and AnswerRange turns a Range header into a tRangeAnswer that the caller
 * serves.
 */
#include "monitor/publish/HttpPages.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "monitor/render/PictureContext.h"
#include "platform/ProgramInfo.h"
#include "settings/Formats.h"

namespace cx {

namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kDocType =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";
constexpr std::string_view kHtmlOpen = "<html xmlns=\"http://www.w3.org/1999/xhtml\">";
constexpr std::string_view kTitle = "<head><title>Calorix</title></head><body>";

// Text placed inside an element or a double-quoted attribute.
std::string HtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each special character grows into an entity, so the reserve is only a lower bound; for
    // example "a<b" becomes "a&lt;b".
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// A path for a link: every byte but the unreserved characters and '/' as %XX.
std::string UrlPath(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The unsigned byte keeps both nibbles in 0..15 for values above 127; for example byte
        // 0xC3 becomes "%C3" and a space becomes "%20".
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~' || c == '/';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::string Footer() {
    return std::string("<hr /><address>") + ProductLine() + " <a href=\"" + kProductWebAddress +
           "\">" + kProductWebAddress + "</a></address>" + std::string(kCrlf);
}

// The head ends by opening the body, so callers append their content and close it with
// "</body></html>".
std::string PageHead() {
    return std::string(kDocType) + std::string(kCrlf) + std::string(kHtmlOpen) +
           std::string(kTitle);
}

// Keys are lower-case extensions without the dot, the form ContentTypeFor looks up.
std::unordered_map<std::string, std::string> BuiltInTypes() {
    return {
        {"html", "text/html"},        {"htm", "text/html"},
        {"css", "text/css"},          {"js", "text/javascript"},
        {"txt", "text/plain"},        {"xml", "application/xml"},
        {"json", "application/json"}, {"png", "image/png"},
        {"gif", "image/gif"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},       {"svg", "image/svg+xml"},
        {"ico", "image/vnd.microsoft.icon"},
        {"webp", "image/webp"},       {"pdf", "application/pdf"},
        {"zip", "application/zip"},   {"woff", "font/woff"},
        {"woff2", "font/woff2"},
    };
}

// The system's table where it has one, read once; our own table fills in
// what it leaves out.
const std::unordered_map<std::string, std::string>& ContentTypes() {
    // Built on the first call; C++ runs a function-local static's initialiser once, even when
    // several handler threads reach it together.
    static const std::unordered_map<std::string, std::string> types = [] {
        std::unordered_map<std::string, std::string> table;
        // Without the file, getline fails at once and the table holds only the built-in entries.
        std::ifstream file("/etc/mime.types");
        std::string line;
        while (std::getline(file, line)) {
            // Each remaining line is a type followed by its extensions; a type with no extensions
            // adds nothing.
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            std::string type, extension;
            if (!(words >> type)) continue;
            while (words >> extension) table.emplace(extension, type);
        }
        // emplace never overwrites, so an extension the system file names keeps the system's type.
        // Within the file, the first line naming an extension wins.
        for (auto& [extension, type] : BuiltInTypes()) table.emplace(extension, type);
        return table;
    }();
    return types;
}

// Digits only, filling the whole text: "12a", a sign, or a value past uint64_t's range all give
// nothing.
std::optional<uint64_t> Number(std::string_view text) {
    uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (code != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string ReloadScript() {
    // setTimeout counts milliseconds, so 300000 is 300 seconds.
    return "<script type=\"text/javascript\" language=\"javascript\"><!--\r\n"
           "setTimeout('window.location.reload()', 300000);\r\n"
           "//--></script>\r\n";
}

std::string StartPage(std::string_view lightName, bool showLight, std::string_view bannerName,
                      bool showBanner) {
    std::string page = PageHead() + std::string(kCrlf);
    if (showLight) {
        // Both names come from settings and go into a quoted attribute, hence the escaping.
        page += "<img align=\"right\" src=\"" + HtmlText(lightName) + "\" alt=\"\" />\r\n";
    }
    if (showBanner) page += "<img src=\"" + HtmlText(bannerName) + "\" alt=\"\" />\r\n";
    page += Footer();
    page += ReloadScript();
    page += "</body></html>\r\n";
    return page;
}

std::string ListingPage(std::string_view path, const std::vector<tListingEntry>& entries) {
    std::string page = PageHead() + "<table border=\"0\" width=\"100%\">\r\n";
    page +=
        "<tr><td width=\"70%\"><b>Filename</b></td><td align=\"right\" width=\"10%\"><b>Size</b>"
        "</td><td align=\"right\" width=\"20%\"><b>Time</b></td></tr>\r\n";
    for (const tListingEntry& entry : entries) {
        // The path arrives normalised without an outer '/', so entry "a b" in folder "docs" links
        // to "/docs/a%20b".
        page += "<tr><td><a href=\"/" + UrlPath(path) + "/" + UrlPath(entry.name) + "\">" +
                HtmlText(entry.name) + "</a></td><td align=\"right\">" + entry.size +
                "</td><td align=\"right\">" + HtmlText(entry.time) + "</td></tr>\r\n";
    }
    page += "</table>" + Footer();
    page += ReloadScript();
    page += "</body></html>\r\n";
    return page;
}

std::string ListingSizeText(uint64_t bytes, char decimalSeparator) {
    const double size = double(bytes);
    // The limits are one byte below 1 KiB, 1 MiB and 1 GiB. For example, 1572864 bytes is 1572864
    // / 1048576 = 1.5, shown with at most one decimal as "1.5M" with the locale's separator.
    if (bytes <= 1023) return std::to_string(bytes);
    if (bytes <= 1048575) return FormatFloat("0\"k\"", size / 1024.0, decimalSeparator);
    if (bytes <= 1073741823) {
        return FormatFloat("0.#\"M\"", size / 1048576.0, decimalSeparator);
    }
    return FormatFloat("0.##\"G\"", size / 1073741824.0, decimalSeparator);
}

std::string ErrorPage(std::string_view reason) {
    // A bare page without the doctype or footer; the reason becomes its heading.
    return "<html><head><title>Error</title></head><body><h1>" + std::string(reason) +
           "</h1>\r\n" + ReloadScript() + "</body></html>\r\n";
}

std::string ContentTypeFor(std::string_view fileName) {
    const size_t slash = fileName.find_last_of('/');
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    const size_t dot = fileName.find_last_of('.');
    if (dot != std::string_view::npos) {
        std::string extension(fileName.substr(dot + 1));
        for (char& c : extension) {
            // Lower-cased for the lookup: "LOGO.PNG" finds "png".
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        const auto& types = ContentTypes();
        if (const auto found = types.find(extension); found != types.end()) return found->second;
    }
    return "application/octet-stream";
}

tRangeAnswer AnswerRange(std::string_view header, uint64_t size) {
    using tKind = tRangeAnswer::tKind;
    header = Trimmed(header);
    constexpr std::string_view kUnit = "bytes=";
    // Too short for the unit: the default answer is Whole.
    if (header.size() < kUnit.size()) return {};
    for (size_t i = 0; i < kUnit.size(); ++i) {
        const char c = header[i];
        // The unit is compared case-insensitively, so "Bytes=" is accepted too.
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != kUnit[i]) return {};
    }
    const std::string_view spec = Trimmed(header.substr(kUnit.size()));
    // Several ranges would have the file sent once per range (and a client
    // could ask for the same bytes a thousand times): the whole file once.
    if (spec.find(',') != std::string_view::npos) return {};
    const size_t dash = spec.find('-');
    // "bytes=5" names no range and is served whole.
    if (dash == std::string_view::npos) return {};
    // Blanks around either number are ignored: "bytes= 0 - 9" reads as 0 to 9.
    const std::string_view firstText = Trimmed(spec.substr(0, dash));
    const std::string_view lastText = Trimmed(spec.substr(dash + 1));
    if (firstText.empty()) {
        // The last n bytes.
        const std::optional<uint64_t> count = Number(lastText);
        if (!count) return {};
        // The size check also keeps size - 1 below from wrapping around for an empty file.
        if (*count == 0 || size == 0) return {tKind::Unsatisfiable};
        const uint64_t taken = std::min(*count, size);
        // For a 1000-byte file, "bytes=-500" gives 500..999, and "bytes=-5000" is clamped to the
        // whole file, 0..999.
        return {tKind::Part, size - taken, size - 1};
    }
    const std::optional<uint64_t> first = Number(firstText);
    if (!first) return {};
    std::optional<uint64_t> last;
    if (!lastText.empty()) {
        last = Number(lastText);
        if (!last) return {};
        // "bytes=500-400" ends before it starts.
        if (*last < *first) return {tKind::Unsatisfiable};
    }
    // "bytes=1000-" on a 1000-byte file starts past the end. An empty file makes every start
    // unsatisfiable here, so size - 1 below never wraps.
    if (*first >= size) return {tKind::Unsatisfiable};
    // The end is clamped to the last byte: both "bytes=900-5000" and "bytes=900-" give 900..999
    // for 1000 bytes.
    return {tKind::Part, *first, last ? std::min(*last, size - 1) : size - 1};
}

}  // namespace cx
