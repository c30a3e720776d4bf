/*
 * Decides which directory holds the settings and prepares it. ChooseSettingsDirectory keeps the
 * program directory when the marker file is there. Otherwise ResolveSettingsDirectory makes the
 * Calorix folder in the data folder and, while that folder holds no Calorix8h.log6, moves the
 * listed files into it without replacing any; it falls back to the program directory when the
 * folder cannot be made. CurrentSettingsDirectory and SettingsFallbackReason work out the same
 * choice later without moving files. Every directory returned ends in '/'.
 */
#include "settings/Directories.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/Paths.h"

namespace cx {

namespace {

namespace fs = std::filesystem;

// Adds a slash only when one is missing, so "/opt/cx" and "/opt/cx/" both give "/opt/cx/"; an
// empty text becomes "/".
std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// Moves one file without replacing a file already at the target: the folder's
// own copy is newer than the one left behind by an older installation. Across
// file systems the file is copied and the original removed, so the settings
// arrive even when the program and data folders sit on different disks.
void MoveWithoutReplacing(const fs::path& from, const fs::path& to) {
    // RENAME_NOREPLACE makes the kernel refuse with EEXIST when the target exists, so the check
    // and the move happen as one step.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    std::error_code ec;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace flag.
        if (!fs::exists(to, ec) && !ec) fs::rename(from, to, ec);
        return;
    }
    // Only EXDEV, the two paths lying on different file systems, goes on to the copy below.
    if (errno != EXDEV) return;  // missing source, existing target, no rights: skipped
    // With skip_existing, copy_file returns false when the target has appeared in the meantime,
    // and the source then stays where it is.
    if (!fs::copy_file(from, to, fs::copy_options::skip_existing, ec) || ec) return;
    // The source is removed only after a complete copy; if the removal fails, both copies remain.
    fs::remove(from, ec);
}

}  // namespace

std::vector<std::string> MovedSettingsFiles(bool withViewerFiles) {
    std::vector<std::string> files = {"CXServer.ini",   "CXClient.ini",   "CXDisplay.ini",
                                      "Calorix8h.log6", "Calorix7d.log6", "Calorix1a.log6",
                                      "CXLight.txt",    "Stats.txt",      "Stats24.txt"};
    if (withViewerFiles) {
        files.insert(files.end(), {"Stats7.txt", "Stats31.txt", "Stats365.txt", "Text.txt"});
    }
    return files;
}

std::string SharedSettingsFolder(std::string_view dataFolder) {
    return WithSlash(std::string(dataFolder)) + "Calorix/";
}

std::string ResolveSettingsDirectory(const std::string& programDirectory,
                                     const std::string& dataFolder, const tEventLog& events,
                                     bool withViewerFiles) {
    const std::string fallback = WithSlash(programDirectory);
    // Without a data folder the settings stay beside the program.
    if (dataFolder.empty()) return fallback;
    const std::string folder = SharedSettingsFolder(dataFolder);
    if (!EnsureDirectory(folder)) {
        events.WriteEvent("gsd cannot create the settings folder " + folder);
        return fallback;
    }
    std::error_code ec;
    // When the program directory already is the settings folder, nothing is moved; paths that
    // cannot be compared count as different.
    if (fs::equivalent(folder, fallback, ec)) return folder;
    // Calorix8h.log6 in the folder marks the move as done, so the files move at most once. When
    // its presence cannot be checked the move is tried anyway, and MoveWithoutReplacing still
    // keeps whatever is already there.
    if (!fs::exists(fs::path(folder) / "Calorix8h.log6", ec)) {
        for (const std::string& name : MovedSettingsFiles(withViewerFiles)) {
            MoveWithoutReplacing(fs::path(fallback) / name, fs::path(folder) / name);
        }
    }
    return folder;
}

std::string ResolveSettingsDirectory(const std::string& programDirectory, const tEventLog& events,
                                     bool withViewerFiles) {
    return ResolveSettingsDirectory(programDirectory, AllUsersDataFolder(), events,
                                    withViewerFiles);
}

std::string ChooseSettingsDirectory(const std::string& programDirectory,
                                    const std::string& dataFolder, const tEventLog& events,
                                    bool withViewerFiles) {
    const std::string program = WithSlash(programDirectory);
    std::error_code ec;
    // The marker decides before anything is created or moved.
    if (fs::exists(fs::path(program) / kOldSettingsDirMarker, ec)) return program;
    return ResolveSettingsDirectory(program, dataFolder, events, withViewerFiles);
}

std::string CurrentSettingsDirectory(const std::string& programDirectory,
                                     const std::string& dataFolder) {
    const std::string program = WithSlash(programDirectory);
    std::error_code ec;
    if (dataFolder.empty() || fs::exists(fs::path(program) / kOldSettingsDirMarker, ec)) {
        return program;
    }
    const std::string folder = SharedSettingsFolder(dataFolder);
    // A folder not yet made, or one that cannot be checked, means the program directory.
    return fs::is_directory(folder, ec) ? folder : program;
}

std::string SettingsFallbackReason(const std::string& programDirectory,
                                   const std::string& dataFolder, const std::string& chosen) {
    const std::string program = WithSlash(programDirectory);
    std::error_code ec;
    if (dataFolder.empty() || fs::exists(fs::path(program) / kOldSettingsDirMarker, ec)) return {};
    const std::string folder = SharedSettingsFolder(dataFolder);
    // There was no fallback when another folder was chosen, or when the folder is the program
    // directory itself.
    if (WithSlash(chosen) != program || fs::equivalent(folder, program, ec)) return {};
    // Tries to make the folder again to learn why it fails; when it now succeeds, there is nothing
    // to report.
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec)) return {};
    return "the settings folder " + folder + " cannot be made (" +
           (ec ? ec.message() : std::string("it is not a folder")) +
           "); the settings are kept in " + program;
}

std::string FolderWriteError(const std::string& folder) {
    // A file made and removed again: the settings, the histories and the
    // pictures are all written as new files beside the old ones and renamed.
    std::string probe = WithSlash(folder) + ".calorix-write-test-XXXXXX";
    // mkstemp replaces the six X's in place with a unique name and creates that file exclusively,
    // so no existing file is touched.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        return std::strerror(errno);
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

std::string EnterSettingsDirectory(const std::string& programDirectory, const tEventLog& events,
                                   bool withViewerFiles) {
    std::string dir =
        ChooseSettingsDirectory(programDirectory, AllUsersDataFolder(), events, withViewerFiles);
    // A failed chdir is only logged; the chosen directory is still returned, and the current
    // directory stays unchanged.
    if (chdir(dir.c_str()) != 0) {
        events.WriteEvent("gsd cannot enter " + dir + ": " + std::strerror(errno));
    }
    return dir;
}

}  // namespace cx
