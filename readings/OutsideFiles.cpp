/*
 * Reads files that other programs write: a size-capped read of a regular file, a line splitter
 * over a string view, and a minimal lookup of an XML element's text with decoding of the five
 * named entities.
 */
#include "readings/OutsideFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/FileDescriptor.h"

namespace cx {

namespace {

// Gives exactly "<tag>", so an opening tag that carries attributes is not found.
std::string OpeningTag(std::string_view tag) {
    std::string text = "<";
    text += tag;
    text += '>';
    return text;
}

}  // namespace

bool IsRegularFile(const std::filesystem::path& file) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts as one.
    return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> ReadOutsideFile(const std::filesystem::path& file, size_t limit) {
    // Non-blocking, so that a pipe put in the file's place cannot stall the
    // pass before the type check below turns it away.
    tFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.Get() < 0) return std::nullopt;
    struct stat info {};
    // The type is checked on the open descriptor, so the file that was checked is the same one
    // that is read.
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > limit) return std::nullopt;

    std::string content;
    content.reserve(static_cast<size_t>(info.st_size));
    std::array<char, 65536> chunk{};
    for (;;) {
        const ssize_t got = read(fd.Get(), chunk.data(), chunk.size());
        if (got < 0) {
            // A read broken by a signal is retried rather than failing the whole file.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        // The writer may have grown the file since it was measured.
        if (content.size() + static_cast<size_t>(got) > limit) return std::nullopt;
        content.append(chunk.data(), static_cast<size_t>(got));
    }
    return content;
}

std::string WithTrailingSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// "a\r\nb\n" gives "a" and then "b"; a final line without a newline is still returned, and nothing
// follows a trailing newline.
bool tLineReader::Next(std::string_view& line) {
    if (m_rest.empty()) return false;
    const size_t end = m_rest.find('\n');
    if (end == std::string_view::npos) {
        line = m_rest;
        m_rest = {};
    } else {
        line = m_rest.substr(0, end);
        m_rest.remove_prefix(end + 1);
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
}

// Takes the first opening tag and the first closing tag after it, so for tag y, "<x><y>1</y></x>"
// gives "1", while a nested element of the same tag ends at the inner close.
std::optional<std::string_view> ElementContent(std::string_view text, std::string_view tag) {
    const std::string opening = OpeningTag(tag);
    const size_t start = text.find(opening);
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start + opening.size());
    std::string closing = "</";
    closing += tag;
    closing += '>';
    const size_t end = text.find(closing);
    if (end == std::string_view::npos) return std::nullopt;
    return text.substr(0, end);
}

bool HasOpeningTag(std::string_view text, std::string_view tag) {
    return text.find(OpeningTag(tag)) != std::string_view::npos;
}

// Only the five named entities are decoded, each once: "&amp;lt;" becomes "&lt;", and numeric
// references such as "&#38;" stay as they are.
std::string DecodeXmlText(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {{
        {"&amp;", '&'},
        {"&lt;", '<'},
        {"&gt;", '>'},
        {"&quot;", '"'},
        {"&apos;", '\''},
    }};
    std::string decoded;
    decoded.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, character] : kEntities) {
                if (text.substr(i, entity.size()) == entity) {
                    decoded += character;
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) decoded += text[i++];
    }
    return decoded;
}

}  // namespace cx
