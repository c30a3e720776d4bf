#include "readings/SharedBlockStale.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

namespace cx {

namespace {

constexpr std::string_view kDeleted = " (deleted)";

// The block a link target or the path of a mapping names, without the mark of
// a block removed while still held; empty when it is no shared-memory file.
std::string_view BlockPath(std::string_view text) {
    const std::string_view folder = kSharedMemoryFiles;
    if (text.substr(0, folder.size()) != folder) return {};
    if (text.size() > kDeleted.size() && text.substr(text.size() - kDeleted.size()) == kDeleted)
        text.remove_suffix(kDeleted.size());
    return text;
}

// Adds the shared-memory files among the process's open files.
void AddOpenFiles(const std::string& processFolder, std::set<std::string, std::less<>>& held) {
    const std::string fdFolder = processFolder + "/fd";
    DIR* dir = opendir(fdFolder.c_str());
    if (dir == nullptr) return;
    char target[4096];
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string link = fdFolder + "/" + entry->d_name;
        const ssize_t length = readlink(link.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof target) continue;
        const std::string_view path = BlockPath(std::string_view(target, size_t(length)));
        if (!path.empty()) held.emplace(path);
    }
    closedir(dir);
}

// Adds the shared-memory files among the process's mappings; the path ends a
// line of the maps file.
void AddMappings(const std::string& processFolder, std::set<std::string, std::less<>>& held) {
    const std::string maps = processFolder + "/maps";
    FILE* file = std::fopen(maps.c_str(), "re");
    if (file == nullptr) return;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    while ((length = getline(&line, &capacity, file)) > 0) {
        std::string_view text(line, static_cast<size_t>(length));
        if (text.back() == '\n') text.remove_suffix(1);
        const size_t at = text.find(kSharedMemoryFiles);
        if (at == std::string_view::npos || at == 0 || text[at - 1] != ' ') continue;
        const std::string_view path = BlockPath(text.substr(at));
        if (!path.empty()) held.emplace(path);
    }
    std::free(line);
    std::fclose(file);
}

tWriterState StateIn(const tHeldBlocks& held, const tBlockIdentity& block) {
    if (!held.complete && block.owner != geteuid()) return tWriterState::Unknown;
    if (!held.found) return tWriterState::Unknown;
    return held.paths.count(block.path) != 0 ? tWriterState::Alive : tWriterState::Gone;
}

}  // namespace

tHeldBlocks HeldBlocks(const std::string& procFolder) {
    tHeldBlocks held;
    DIR* dir = opendir(procFolder.c_str());
    if (dir == nullptr) return held;
    held.found = true;
    // Root sees every process; anyone else only their own.
    held.complete = geteuid() == 0;
    const pid_t own = getpid();
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == own) continue;
        const std::string processFolder = procFolder + "/" + entry->d_name;
        AddOpenFiles(processFolder, held.paths);
        AddMappings(processFolder, held.paths);
    }
    closedir(dir);
    return held;
}

tWriterState ProcessWriterState(const std::string& procFolder, const tBlockIdentity& block) {
    return StateIn(HeldBlocks(procFolder), block);
}

tWriterState ProcessWriterStateAt(const std::string& procFolder, const tBlockIdentity& block,
                                  uint64_t nowMs) {
    // One look at the processes serves every block of a pass.
    static std::mutex mutex;
    static tHeldBlocks held;
    static std::string heldFolder;
    static uint64_t heldAt = 0;
    const std::lock_guard<std::mutex> lock(mutex);
    if (heldFolder != procFolder || heldAt == 0 || nowMs - heldAt >= kHeldBlocksMs ||
        nowMs < heldAt) {
        held = HeldBlocks(procFolder);
        heldFolder = procFolder;
        heldAt = nowMs == 0 ? 1 : nowMs;
    }
    return StateIn(held, block);
}

bool tStaleBlock::Judge(const tBlockLook& look, uint64_t nowMs,
                        const std::function<tWriterState()>& writer) {
    if (!look.read) return m_fed;  // read before and not now: removed or cut short
    if (!m_fed || look.changed) {
        m_fed = true;
        m_lastChange = nowMs;
        m_writer.reset();
    }
    // The time stamp counts once it has been seen moving: a publisher that
    // leaves the field alone never makes its block stale by it.
    if (look.stamp != 0) {
        if (m_stamp == 0 || look.stamp != m_stamp) {
            if (m_stamp != 0) m_stampMoved = true;
            m_lastStampMove = nowMs;
        }
        m_stamp = look.stamp;
        if (m_stampMoved && nowMs - m_lastStampMove >= kFrozenStampMs) return true;
    } else {
        m_stamp = 0;
        m_stampMoved = false;
    }
    if (nowMs - m_lastChange < kQuietMs) return false;
    if (!m_writer || nowMs - m_writerAsked >= kWriterRecheckMs) {
        m_writer = writer ? writer() : tWriterState::Unknown;
        m_writerAsked = nowMs;
    }
    return *m_writer == tWriterState::Gone;
}

}  // namespace cx
