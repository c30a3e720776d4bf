/*
 * Builds the disk step's readings. Each pass, MountsChanged re-reads the mount table and the
 * by-label folder. Only when either has changed are the mounts parsed again and the drive list
 * rebuilt: file systems are classified, runtime RAM disks and removable drives are dropped, and
 * labels are attached by kernel device name. Every drive is then reported and, where needed, bound
 * into a free slot of the settings. Each of the eight slots is then measured with statvfs through
 * a cached plan of its identity. Failures are logged as events rather than passed on.
 */
#include "readings/DiskSpace.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "readings/SystemFiles.h"

namespace cx {

namespace {

// Names are matched exactly, so "fuse.sshfs" matches and a bare "fuse" is Skipped.
struct tFileSystemKind {
    std::string_view name;
    tDriveType type;
};

// File systems that count as drives; everything else (proc, sysfs, cgroup,
// overlay, squashfs images, iso9660 and udf discs, autofs, ...) is skipped.
constexpr tFileSystemKind kKinds[] = {
    {"ext2", tDriveType::Fixed},        {"ext3", tDriveType::Fixed},
    {"ext4", tDriveType::Fixed},        {"xfs", tDriveType::Fixed},
    {"btrfs", tDriveType::Fixed},       {"f2fs", tDriveType::Fixed},
    {"jfs", tDriveType::Fixed},         {"reiserfs", tDriveType::Fixed},
    {"zfs", tDriveType::Fixed},         {"bcachefs", tDriveType::Fixed},
    {"vfat", tDriveType::Fixed},        {"msdos", tDriveType::Fixed},
    {"exfat", tDriveType::Fixed},       {"ntfs", tDriveType::Fixed},
    {"ntfs3", tDriveType::Fixed},       {"fuseblk", tDriveType::Fixed},
    {"hfs", tDriveType::Fixed},         {"hfsplus", tDriveType::Fixed},
    {"nilfs2", tDriveType::Fixed},      {"nfs", tDriveType::Remote},
    {"nfs4", tDriveType::Remote},       {"cifs", tDriveType::Remote},
    {"smb3", tDriveType::Remote},       {"smbfs", tDriveType::Remote},
    {"fuse.sshfs", tDriveType::Remote}, {"ceph", tDriveType::Remote},
    {"glusterfs", tDriveType::Remote},  {"fuse.glusterfs", tDriveType::Remote},
    {"afs", tDriveType::Remote},        {"9p", tDriveType::Remote},
    {"tmpfs", tDriveType::RAMDisk},     {"ramfs", tDriveType::RAMDisk},
};

// Returns -1 for a character that is not hex, so UnescapeUdevName leaves a malformed escape as it
// stands.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The kernel's name of a block device ("sda1", "dm-0"), following links such
// as /dev/mapper/root -> ../dm-0 inside the root folder.
std::string KernelDeviceName(const std::string& root, const std::string& device) {
    // A source such as "tmpfs" or "server:/export" has no kernel name. The empty result makes
    // IsRemovable say false and LabelOf find no label.
    if (!device.starts_with("/dev/")) return {};
    std::error_code ec;
    const std::filesystem::path resolved =
        std::filesystem::weakly_canonical(RootedPath(root, UnescapeMountField(device)), ec);
    // If the path cannot be resolved, the last part of the raw device path is used, for example
    // "/dev/sda1" gives "sda1".
    if (ec) return std::filesystem::path(device).filename().string();
    return resolved.filename().string();
}

}  // namespace

tDriveType ClassifyFileSystem(std::string_view fileSystem) {
    for (const tFileSystemKind& kind : kKinds)
        if (kind.name == fileSystem) return kind.type;
    return tDriveType::Skipped;
}

std::string DiskSlotLabel(std::string_view identity) {
    // An identity with no blank is the mount point alone, so it has no label.
    const size_t blank = identity.find(' ');
    if (blank == std::string_view::npos) return {};
    return std::string(TrimText(UnescapeMountField(identity.substr(blank + 1))));
}

std::string UnescapeUdevName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Four characters must remain from i. "My\x20Disk" becomes "My Disk", while a trailing
        // "\x2" is copied literally.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
            // Together with the loop's ++i, this steps past all four escape characters.
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool tDiskSource::IsRemovable(const std::string& root, const std::string& device) const {
    const std::string name = KernelDeviceName(root, device);
    if (name.empty()) return false;
    if (name.starts_with("sr")) return true;  // optical drives
    const std::string block = RootedPath(root, "/sys/class/block/") + name;
    std::string buffer;
    int64_t removable = 0;
    // A partition's flag sits on its disk, the directory above it.
    if (ReadIntegerFile(block + "/removable", removable, buffer) ||
        ReadIntegerFile(block + "/../removable", removable, buffer))
        return removable == 1;
    // If neither flag file can be read, the drive counts as fixed and is kept. Only a value of
    // exactly 1 counts as removable.
    return false;
}

std::string tDiskSource::LabelOf(const std::string& root, const std::string& device) const {
    const std::string name = KernelDeviceName(root, device);
    if (name.empty()) return {};
    for (const auto& [labelDevice, label] : m_labels)
        if (labelDevice == name) return label;
    return {};
}

void tDiskSource::ListDrives(const std::string& root) {
    m_drives.clear();
    m_labels.clear();
    std::error_code ec;
    // If the folder is missing, ec is set and no labels are listed. An error partway through ends
    // the listing early.
    for (std::filesystem::directory_iterator it(RootedPath(root, "/dev/disk/by-label"), ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        // Targets look like "../../sda1", so their file name matches what KernelDeviceName
        // returns.
        const std::filesystem::path target = std::filesystem::read_symlink(it->path(), linkError);
        if (linkError) continue;
        m_labels.emplace_back(target.filename().string(),
                              UnescapeUdevName(it->path().filename().string()));
    }
    for (const size_t i : MachineMounts(m_mounts)) {
        const tMountEntry& m = m_mounts[i];
        const tDriveType type = ClassifyFileSystem(m.fileSystem);
        if (type == tDriveType::Skipped) continue;
        // A tmpfs on a system runtime folder is dropped; any other tmpfs is listed as a RAM disk.
        if (type == tDriveType::RAMDisk && IsSystemRuntimeFolder(m.mountPoint)) continue;
        if (type == tDriveType::Fixed && IsRemovable(root, m.device)) continue;
        m_drives.push_back({m.mountPoint, m.device, {}});
    }
}

bool tDiskSource::MountsChanged(const std::string& root) {
    // The first call, or a changed root, clears m_listed so this pass cannot report "unchanged".
    if (!m_listed || root != m_root) {
        m_root = root;
        m_labelPath = RootedPath(root, "/dev/disk/by-label");
        m_listed = false;
    }
    const bool wasMountInfo = m_mountInfo;
    ReadMountTable(m_mountsFile, root, m_buffer, m_mountInfo);
    // A switch between the two mount table formats forces a rebuild even if the text happens to
    // match.
    if (m_mountInfo != wasMountInfo) m_listed = false;
    m_labelFolder.List(m_labelPath, m_labelNames);
    if (m_listed && m_buffer == m_lastMounts && m_labelNames == m_lastLabelNames) return false;
    m_lastMounts = m_buffer;
    m_lastLabelNames = m_labelNames;
    m_listed = true;
    return true;
}

void tDiskSource::ReadSlot(tReadingContext& context, int slot) {
    // Figures are zeroed first, so an unbound, unmounted or failing slot shows 0.
    tDiskSlotReading& reading = context.rs.diskSlots[slot];
    reading.total = 0;
    reading.free = 0;
    const std::string& identity = context.settings.driveDisk[slot];
    if (identity.empty()) return;
    tSlotPlan& plan = m_plans[slot];
    // The plan is reworked only on first use or when the identity changes. Read also clears it
    // after every rebuild.
    if (!plan.planned || plan.identity != identity) {
        // The mount table writes blanks inside a mount point as \040, so the first real blank ends
        // the mount point. With no blank, substr keeps the whole identity.
        const size_t blank = identity.find(' ');
        plan.identity = identity;
        plan.drive = identity.substr(0, blank);
        plan.label = DiskSlotLabel(identity);
        // drive stays escaped so it can be compared with the mount table's entries; only statPath
        // is unescaped.
        plan.statPath = RootedPath(context.root, UnescapeMountField(plan.drive));
        plan.planned = true;
    }
    const std::string& drive = plan.drive;
    reading.label = plan.label;

    // An unmounted mount point is a plain folder of the file system below it:
    // its figures would belong to another drive.
    const bool mounted = std::any_of(m_mounts.begin(), m_mounts.end(),
                                     [&](const tMountEntry& m) { return m.mountPoint == drive; });
    std::string error;
    struct statvfs fs {};
    if (!mounted) {
        error = "not mounted";
    } else if (statvfs(plan.statPath.c_str(), &fs) != 0) {
        error = std::strerror(errno);
    } else {
        // f_frsize is the unit of f_blocks, with f_bsize used when it is 0. For example, 1,000,000
        // blocks of 4096 bytes make 4,000,000 KiB.
        const auto unit = static_cast<uint64_t>(fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize);
        reading.total = static_cast<int64_t>(static_cast<uint64_t>(fs.f_blocks) * unit / 1024);
        // f_bavail counts the blocks free to unprivileged users, which can be fewer than f_bfree.
        reading.free = static_cast<int64_t>(static_cast<uint64_t>(fs.f_bavail) * unit / 1024);
        return;
    }
    // This is reached only when the slot is not mounted or statvfs failed, with the errno text as
    // the reason.
    context.events.WriteEvent("ERROR during statvfs on \"" + drive + "\": " + error);
}

void tDiskSource::Read(tReadingContext& context) {
    tReadingSet& rs = context.rs;
    tSettings& settings = context.settings;
    try {
        // When nothing has changed, the drive list and labels from an earlier pass are reused as
        // they are.
        if (MountsChanged(context.root)) {
            for (tSlotPlan& plan : m_plans) plan.planned = false;  // the root may have moved
            // This parses the m_buffer that MountsChanged just filled, so it must come after that
            // call.
            ParseMountTable(m_buffer, m_mountInfo, m_mounts);
            ListDrives(context.root);
            // Labels are attached after ListDrives, which is what fills m_labels.
            for (tDrive& drive : m_drives) drive.label = LabelOf(context.root, drive.device);
        }
        rs.diskMon.resize(m_drives.size());
        for (size_t i = 0; i < m_drives.size(); ++i) {
            const tDrive& drive = m_drives[i];
            tDiskMon& entry = rs.diskMon[i];
            entry.name = drive.name;
            entry.volumeLabel = drive.label;
            for (int j = 0; j < static_cast<int>(kDiskSlots); ++j) {
                std::string& identity = settings.driveDisk[j];
                // The identity is the mount point alone or followed by a blank.
                if (identity.starts_with(drive.name) &&
                    (identity.size() == drive.name.size() || identity[drive.name.size()] == ' '))
                    break;
                // The settings themselves are written: a drive mounted at /data with no label
                // binds as "/data /data " and stays bound in later passes.
                if (identity.empty()) {
                    identity = drive.name + " " + drive.name + " " + drive.label;
                    rs.diskSlots[j].label = drive.label;
                    break;
                }
            }
        }
        // Slots are read one by one, so an exception in one is logged as fdm1 and the rest are
        // still read.
        for (int j = 0; j < static_cast<int>(kDiskSlots); ++j) {
            try {
                ReadSlot(context, j);
            } catch (const std::exception& e) {
                context.events.WriteEvent(std::string("fdm1 ") + e.what());
            }
        }
    } catch (const std::exception& e) {
        // An exception before the slot loop, such as one during a rebuild, skips everything left
        // in this pass's step.
        context.events.WriteEvent(std::string("fdm2 ") + e.what());
    }
}

}  // namespace cx
