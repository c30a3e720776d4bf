#include "readings/MountTable.h"

#include <algorithm>
#include <array>
#include <map>

#include "readings/SystemFiles.h"

namespace cx {

namespace {

// The next field of a line separated by blanks or tabs; empty at its end.
std::string_view NextField(std::string_view& line) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const size_t end = std::min(line.find_first_of(" \t"), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

// Calls `each` with every line of `text`.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        each(text.substr(0, eol));
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    }
}

// Whether a comma-separated option list holds "ro".
bool HasReadOnly(std::string_view options) {
    while (!options.empty()) {
        const size_t comma = std::min(options.find(','), options.size());
        if (options.substr(0, comma) == "ro") return true;
        options.remove_prefix(std::min(comma + 1, options.size()));
    }
    return false;
}

bool IsRAMDisk(std::string_view fileSystem) {
    return fileSystem == "tmpfs" || fileSystem == "ramfs";
}

// What makes two mounts the same file system: the device number, or without
// one the device path; empty for a file system without either (a RAM disk
// of a mounts table), which is always one of its own.
std::string FileSystemKey(const tMountEntry& m) {
    if (!m.deviceNumber.empty()) return m.deviceNumber;
    if (m.device.find('/') != std::string::npos) return "path " + m.device;
    return {};
}

}  // namespace

void ParseMounts(std::string_view text, std::vector<tMountEntry>& entries) {
    entries.clear();
    ForEachLine(text, [&](std::string_view line) {
        std::array<std::string_view, 3> fields;
        for (std::string_view& field : fields) {
            field = NextField(line);
            if (field.empty()) return;
        }
        tMountEntry entry;
        entry.device = fields[0];
        entry.mountPoint = fields[1];
        entry.fileSystem = fields[2];
        entry.readOnly = HasReadOnly(NextField(line));
        entries.push_back(std::move(entry));
    });
}

void ParseMountInfo(std::string_view text, std::vector<tMountEntry>& entries) {
    entries.clear();
    ForEachLine(text, [&](std::string_view line) {
        // id, parent id, major:minor, root, mount point, mount options, then
        // optional fields up to "-", then type, source and the file system's
        // own options.
        std::array<std::string_view, 6> head;
        for (std::string_view& field : head) {
            field = NextField(line);
            if (field.empty()) return;
        }
        std::string_view field = NextField(line);
        while (!field.empty() && field != "-") field = NextField(line);
        if (field.empty()) return;
        const std::string_view type = NextField(line);
        const std::string_view source = NextField(line);
        const std::string_view superOptions = NextField(line);
        if (source.empty()) return;
        tMountEntry entry{std::string(source),  std::string(head[4]), std::string(type),
                          std::string(head[2]), std::string(head[3]), false};
        entry.readOnly = HasReadOnly(head[5]) || HasReadOnly(superOptions);
        entries.push_back(std::move(entry));
    });
}

bool ReadMountTable(tHeldFile& file, const std::string& root, std::string& buffer,
                    bool& mountInfo) {
    mountInfo = file.Read(RootedPath(root, "/proc/self/mountinfo"), buffer);
    if (mountInfo || file.Read(RootedPath(root, "/proc/self/mounts"), buffer)) return true;
    buffer.clear();
    return false;
}

void ParseMountTable(std::string_view text, bool mountInfo, std::vector<tMountEntry>& entries) {
    if (mountInfo) {
        ParseMountInfo(text, entries);
    } else {
        ParseMounts(text, entries);
    }
}

std::string UnescapeMountField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
            text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                     (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsSystemRuntimeFolder(std::string_view mountPoint) {
    for (const std::string_view folder : {"/dev", "/run", "/sys", "/proc"}) {
        if (mountPoint.starts_with(folder) &&
            (mountPoint.size() == folder.size() || mountPoint[folder.size()] == '/'))
            return true;
    }
    return false;
}

std::vector<size_t> MachineMounts(const std::vector<tMountEntry>& entries) {
    const size_t count = entries.size();
    std::vector<bool> shown(count, true);
    for (size_t i = 0; i < count; ++i) {
        const tMountEntry& m = entries[i];
        const bool hidden =
            std::any_of(entries.begin() + long(i) + 1, entries.end(),
                        [&](const tMountEntry& later) { return later.mountPoint == m.mountPoint; });
        const bool mask = IsRAMDisk(m.fileSystem) && m.readOnly;
        // A bind of a folder whose file system is mounted whole elsewhere,
        // even where that mount is hidden or not a drive (/run's RAM disk
        // holding the sandbox's inaccessible folders).
        const bool partOfMounted =
            m.root != "/" && !m.deviceNumber.empty() &&
            std::any_of(entries.begin(), entries.end(), [&](const tMountEntry& other) {
                return other.deviceNumber == m.deviceNumber && other.root == "/";
            });
        if (hidden || mask || partOfMounted) shown[i] = false;
    }
    std::map<std::string, size_t> firstOfFileSystem;
    for (size_t i = 0; i < count; ++i) {
        if (!shown[i]) continue;
        const std::string key = FileSystemKey(entries[i]);
        if (key.empty()) continue;
        const auto [at, added] = firstOfFileSystem.emplace(key, i);
        if (added) continue;
        if (entries[i].mountPoint < entries[at->second].mountPoint) {
            shown[at->second] = false;
            at->second = i;
        } else {
            shown[i] = false;
        }
    }
    std::vector<size_t> result;
    for (size_t i = 0; i < count; ++i)
        if (shown[i]) result.push_back(i);
    return result;
}

}  // namespace cx
