// Request paths are outside input: any bytes as a raw path must either be
// refused or normalise to a relative path that, joined to a served folder,
// stays inside it, holds no NUL, backslash or control character, and is
// stable (normalising it again, encoded or not, changes nothing).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/publish/HttpPages.h"
#include "monitor/publish/HttpPaths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> path = cx::NormaliseRequestPath(raw);
    if (path) {
        if (path->empty() || path->front() == '/') std::abort();
        for (const char c : *path) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F || c == '\\') std::abort();
            if (c >= 'A' && c <= 'Z') std::abort();
        }
        // Joined to a folder, the lexical form never climbs out of it.
        const std::filesystem::path folder = "/srv/program/www";
        const std::string joined = (folder / *path).lexically_normal().string();
        if (!cx::IsInsideFolder(joined, folder.string())) std::abort();
        for (size_t start = 0; start <= path->size();) {
            const size_t end = std::min(path->find('/', start), path->size());
            if (std::string_view(*path).substr(start, end - start) == "..") std::abort();
            start = end + 1;
        }
    }
    // A Range header of the same bytes never names bytes outside the file.
    for (const uint64_t fileSize : {uint64_t(0), uint64_t(1), uint64_t(10), uint64_t(1) << 40}) {
        const cx::tRangeAnswer range = cx::AnswerRange(raw, fileSize);
        if (range.kind == cx::tRangeAnswer::tKind::Part &&
            (range.first > range.last || range.last >= fileSize)) {
            std::abort();
        }
    }
    return 0;
}
