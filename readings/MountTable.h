#pragma once
// The mount table as this process sees it (/proc/self/mountinfo, or the
// older /proc/self/mounts of a copied tree) and the rule that picks the
// machine's own file systems out of it, which the disk slots and the
// metrics share.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "readings/HeldFiles.h"

namespace cx {

// One mount. The mount point and the device keep the table's escapes
// ("\040" for a blank), so an identity made of them still splits at a blank.
// From mountinfo also the device number ("8:2"), the folder of the file
// system the mount shows ("/" for all of it, another folder for a bind
// mount) and whether the mount is read-only; a mounts line leaves them at
// an unknown device and "/".
struct tMountEntry {
    std::string device;
    std::string mountPoint;
    std::string fileSystem;
    std::string deviceNumber;
    std::string root = "/";
    bool readOnly = false;
};

// The lines of a mounts file; lines with fewer than three fields are skipped.
// The options, when there, say whether a mount is read-only.
void ParseMounts(std::string_view text, std::vector<tMountEntry>& entries);

// The lines of a mountinfo file; lines without the " - " separator or with
// too few fields are skipped.
void ParseMountInfo(std::string_view text, std::vector<tMountEntry>& entries);

// Reads <root>/proc/self/mountinfo, else <root>/proc/self/mounts (a copied
// tree may have only that), into `buffer` through `file`; `mountInfo` says
// which one. False, with an empty buffer, when neither can be read.
bool ReadMountTable(tHeldFile& file, const std::string& root, std::string& buffer, bool& mountInfo);

// The entries of a table ReadMountTable read.
void ParseMountTable(std::string_view text, bool mountInfo, std::vector<tMountEntry>& entries);

// Undoes the octal escapes of the mount tables ("\040" is a blank).
std::string UnescapeMountField(std::string_view text);

// True for the system's own runtime folders (/dev, /run, /sys, /proc and
// below): a RAM disk there holds sockets, locks and shared memory, not files
// a user keeps.
bool IsSystemRuntimeFolder(std::string_view mountPoint);

// The positions, in mount order, of the mounts that show the machine's own
// file systems, each once. Left out are:
// - a mount hidden by a later one on the same mount point;
// - a read-only RAM disk: an empty mask, as a service's sandbox lays over
//   the home folders (ProtectHome=tmpfs) or over /var/lib/private for a
//   DynamicUser service; nobody keeps files on it;
// - a bind mount of part of a file system that is mounted whole too, seen or
//   not: a sandbox's private /tmp and /var/tmp, the inaccessible folders it
//   binds over /home, /root and /run/user, a state folder bound into it;
// - a second mount of the same file system (the same device number, or the
//   same device path where the table has no numbers): the first of its
//   mount points in byte order stands for it.
std::vector<size_t> MachineMounts(const std::vector<tMountEntry>& entries);

}  // namespace cx
