#pragma once
// Where the programs and their data live.
#include <filesystem>
#include <optional>
#include <string>

namespace cx {

// The directory of the running executable (/proc/self/exe), with a trailing '/'.
std::string ProgramDirectory();

// The all-users data folder: /var/lib for root, else $XDG_DATA_HOME or
// ~/.local/share. Empty when it cannot be determined (no HOME for a user).
std::string AllUsersDataFolder();

// The runtime folder shared by the programs of this user for locks and the
// message bus, or why there can be none.
struct tRuntimeFolder {
    std::string path;   // empty when refused
    std::string error;  // names the folder and the reason when refused
};

// The runtime folder: $XDG_RUNTIME_DIR/calorix when that variable names a
// folder of this user; else for root <systemRun>/calorix (a service has no
// XDG_RUNTIME_DIR, and a folder in /tmp could be taken first by anyone);
// else <tmp>/calorix-$UID. Created (mode 0700) when missing; refused when it
// cannot be created, is a link or not a folder, or is someone else's.
tRuntimeFolder FindRuntimeFolder(const std::string& systemRun = "/run",
                                 const std::string& tmp = "/tmp");

// The system service keeps its runtime folder apart from root's own
// (/run/calorix): the packaged unit's RuntimeDirectory, handed to the monitor
// as its XDG_RUNTIME_DIR. CALORIX_SERVICE_RUNTIME_DIR names another (a test's,
// or a unit edited to use another folder).
inline constexpr const char* kServiceRuntimeDirectory = "/run/calorix-service";

// The runtime folder of the system service's monitor: "calorix" inside the
// service's runtime directory. Neither created nor checked: only root (or the
// service's own user) speaks to it.
std::string ServiceRuntimeFolder();

// FindRuntimeFolder's path: empty when the folder was refused.
std::string RuntimeFolder();

// Creates the folder and its parents when missing; true when it exists afterwards.
bool EnsureDirectory(const std::filesystem::path& dir);

}  // namespace cx
