/*
 * Reads small kernel files whole into a reused buffer, lists folders in sorted order, joins paths
 * under a root folder, and parses and fits the numbers that readers take from those files. A file
 * is opened only after stat says it is a regular file, and checked again on the descriptor.
 * ReadIntegerFile chains ReadSystemFile and ParseInteger, and both parsers trim first. ToSlot16
 * and ToSlot32 map values that do not fit to the no-value marker or next to it.
 */
#include "readings/SystemFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "readings/Sample.h"

namespace cx {

namespace {

// The first read asks for this much; attributes and most /proc files fit.
constexpr size_t kInitialCapacity = 4096;

}  // namespace

// A root such as "/tmp/fake/" with "/sys/class" gives "/tmp/fake/sys/class": trailing slashes are
// cut so the join never doubles one. A root made only of slashes, such as "//", is cut to nothing
// and gives the relative path alone.
std::string RootedPath(std::string_view root, std::string_view relative) {
    std::string path;
    if (!IsRealRoot(root)) {
        path.assign(root);
        while (!path.empty() && path.back() == '/') path.pop_back();
    }
    path.append(relative);
    return path;
}

bool IsRealRoot(std::string_view root) {
    return root.empty() || root == "/";
}

int OpenRegularFile(const std::string& path) {
    // Looked at before opening, so no device is ever opened, and again on
    // the descriptor, in case the name was replaced in between.
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file passes, as sysfs attributes reached
    // through linked device folders need.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    // O_NONBLOCK keeps the open from hanging if a FIFO took the name after the stat; O_CLOEXEC
    // keeps the descriptor out of child processes.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    // The descriptor is closed here so a rejected file leaks nothing.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadSystemFile(const std::string& path, std::string& buffer) {
    buffer.clear();
    const int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    // A reused buffer that already grew keeps its larger capacity.
    if (buffer.capacity() < kInitialCapacity) buffer.reserve(kInitialCapacity);
    size_t used = 0;
    bool ok = true;
    for (;;) {
        // A full buffer doubles: with 4096 bytes filled it grows to 8192, and the next read lands
        // at offset 4096.
        if (used == buffer.capacity()) buffer.reserve(buffer.capacity() * 2);
        // Grow the string over its whole capacity so read() can fill it.
        buffer.resize(buffer.capacity());
        const ssize_t got = read(fd, buffer.data() + used, buffer.size() - used);
        if (got < 0) {
            // A read cut short by a signal is retried, not counted as a failure.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // Only a read of 0 ends the loop, because sysfs reports no real size and a short read does
        // not mean the end.
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    close(fd);
    // On failure the buffer is left empty, never holding part of a file.
    buffer.resize(ok ? used : 0);
    return ok;
}

bool ListFolder(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

bool ReadIntegerFile(const std::string& path, int64_t& value, std::string& buffer) {
    return ReadSystemFile(path, buffer) && ParseInteger(buffer, value);
}

std::string_view TrimText(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool ParseInteger(std::string_view text, int64_t& value) {
    text = TrimText(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "42abc" fails, and so does a number out of int64 range,
    // through from_chars' error.
    return error == std::errc() && end == text.data() + text.size();
}

bool ParseDecimal(std::string_view text, double& value) {
    text = TrimText(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    // from_chars always takes the point as separator, whatever the locale.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // isfinite turns away "inf" and "nan", which from_chars accepts.
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

int64_t RoundHalfEven(double value) {
    // The default floating-point mode rounds ties to even.
    return static_cast<int64_t>(std::nearbyint(value));
}

int16_t ToSlot16(double value) {
    if (!std::isfinite(value)) return kNoValue16;
    const double rounded = std::nearbyint(value);
    // -32768.4 rounds to -32768 and is kept; -32768.6 rounds to -32769 and becomes the marker, as
    // does anything at or above the marker.
    if (rounded >= kNoValue16 || rounded < -32768.0) return kNoValue16;
    return static_cast<int16_t>(rounded);
}

int32_t ToSlot32(int64_t value) {
    // Values above the range are capped one below the marker, and values below it are clamped at
    // the negated marker.
    if (value >= kNoValue32) return kNoValue32 - 1;
    if (value < -kNoValue32) return -kNoValue32;
    return static_cast<int32_t>(value);
}

}  // namespace cx
