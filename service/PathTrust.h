#pragma once
// Whether a file the service runs or reads can be changed by a user it does
// not trust. The service runs every line of its list as its own user (root
// under systemd): a program, the list, or a folder on the way to them that
// another user could write would let that user run anything as root.
#include <sys/types.h>
#include <filesystem>
#include <string>
#include <vector>

namespace cx {

// Who other than root and `trustedUid` could change `path`: the file itself,
// its folder or a folder above it. Empty when nobody else can, else a message
// that names the path and says why. A folder above may be writable by all
// when it has the sticky bit (as /tmp), since then nobody else can replace
// the folder below it; the file's own folder may not, since anyone could add
// a file beside it. A missing file is judged by its folder, which decides who
// could create it. Both the path as written and the path its links lead to
// are checked.
std::string WritableByOthers(const std::filesystem::path& path, uid_t trustedUid);

// The program file a command line's words start when run from `programDir`:
// its first word as a path (relative to `programDir`), or looked up in PATH
// as the start itself looks it up. Empty when there is none.
std::filesystem::path ProgramOfCommand(const std::vector<std::string>& words,
                                       const std::filesystem::path& programDir);

// Why the service, running as `trustedUid` from `programDir`, must not start
// `commandLine` now: the list file there, or the program the line starts,
// can be changed by someone else. Empty when it may.
std::string StartRefusal(const std::string& commandLine, const std::filesystem::path& programDir,
                         uid_t trustedUid);

}  // namespace cx
