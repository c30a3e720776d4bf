#include "monitor/publish/HttpPaths.h"

#include <algorithm>
#include <array>

namespace cx {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void RemoveAll(std::string& text, std::string_view what) {
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
        out.append(text, from, at - from);
        from = at + what.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

}  // namespace

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<std::string> NormaliseRequestPath(std::string_view rawPath) {
    std::string path = PercentDecode(rawPath);
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // A NUL would cut the name short at the file system; a backslash is a
        // separator on the systems the clients may come from; control
        // characters name no file anyone serves.
        if (byte < 0x20 || byte == 0x7F || c == '\\') return std::nullopt;
    }
    // Removing every ".." from left to right leaves at most one dot of any run
    // of dots, so no ".." is left behind.
    RemoveAll(path, "..");
    for (char& c : path) c = LowerAscii(c);
    RemoveAll(path, "./");
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty() || path == ".") path = "index.html";
    if (!path.empty() && path.back() == '/') path.pop_back();
    // What is left may still hold runs of '/' ("a/../../b" gives "a///b") or
    // start with one ("//x"): a path that starts at the root would replace
    // the folder it is joined to, so runs become one '/' and a leading one goes.
    std::string single;
    single.reserve(path.size());
    for (const char c : path) {
        if (c != '/' || single.empty() || single.back() != '/') single += c;
    }
    path = std::move(single);
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) return std::nullopt;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (std::string_view(path).substr(start, end - start) == "..") return std::nullopt;
        start = end + 1;
    }
    return path;
}

bool IsProtectedFileName(std::string_view name) {
    const size_t slash = name.find_last_of('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    static constexpr std::array<std::string_view, 4> kProtected = {
        "cxclient.ini", "cxdisplay.ini", "cxserver.ini", "calorix.pem"};
    for (const std::string_view protectedName : kProtected) {
        if (name.size() != protectedName.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            same = LowerAscii(name[i]) == protectedName[i];
        }
        if (same) return true;
    }
    return false;
}

bool IsInsideFolder(std::string_view file, std::string_view folder) {
    if (folder.empty() || !file.starts_with(folder)) return false;
    return file.size() == folder.size() || file[folder.size()] == '/' || folder == "/";
}

}  // namespace cx
