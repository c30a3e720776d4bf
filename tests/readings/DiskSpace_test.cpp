/*
 * Tests the disk source in two layers: first its helpers (the mount-table parser, the escape
 * decoders, the slot-label builder and the filesystem classifier), then a whole scan over a fake
 * root tree. The tree fixture writes /proc/self/mounts together with the folders, udev label links
 * and sysfs removable flag the scan consults. A test then runs tDiskSource::Read through a harness
 * rooted at that tree. The scan fills rs.diskMon with drives and settings.driveDisk with "identity
 * mountpoint label" bindings, and from those it fills rs.diskSlots with shown labels and space.
 */
#include "readings/DiskSpace.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "SystemReaderHarness.h"

namespace cx {
namespace {

TEST(DiskSpaceTest, ParsesMountsAndKeepsTheirEscapes) {
    std::vector<tMountEntry> entries;
    // "broken-line" has too few fields and is dropped, so only two entries remain; the mount point
    // keeps its raw \040.
    ParseMounts("/dev/sda1 / ext4 rw 0 0\nbroken-line\n/dev/sdb1 /media/My\\040Disk vfat rw 0 0",
                entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].mountPoint, "/media/My\\040Disk");
    EXPECT_EQ(entries[1].fileSystem, "vfat");
    // \040 and \011 are decoded, while "\9" is not a three-digit octal escape and stays as
    // written.
    EXPECT_EQ(UnescapeMountField("/media/My\\040Disk\\011x\\9"), "/media/My Disk\tx\\9");
    // "\x2" has a single hex digit, so it is left untouched while \x20 becomes a blank.
    EXPECT_EQ(UnescapeUdevName("My\\x20Data\\x2"), "My Data\\x2");
}

// A slot bound with an empty volume label kept the mount table's escapes
// and the blanks around its name (" /mnt/data\040disk ").
TEST(DiskSpaceTest, SlotLabelsAreDecodedAndTrimmed) {
    // The label is what follows the first blank-separated field, decoded and trimmed; "/" and ""
    // have nothing after it and give an empty label.
    const std::pair<const char*, const char*> cases[] = {
        {"/mnt/data\\040disk /mnt/data\\040disk ", "/mnt/data disk"},
        {"/home /home data", "/home data"},
        {"/media/x /media/x\\011tab  ", "/media/x\ttab"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& [identity, label] : cases) {
        EXPECT_EQ(DiskSlotLabel(identity), label) << identity;
    }
}

TEST(DiskSpaceTest, FileSystemKinds) {
    const std::pair<const char*, tDriveType> cases[] = {
        {"ext4", tDriveType::Fixed},       {"btrfs", tDriveType::Fixed},
        {"vfat", tDriveType::Fixed},       {"nfs4", tDriveType::Remote},
        {"cifs", tDriveType::Remote},      {"fuse.sshfs", tDriveType::Remote},
        {"tmpfs", tDriveType::RAMDisk},    {"ramfs", tDriveType::RAMDisk},
        {"proc", tDriveType::Skipped},     {"sysfs", tDriveType::Skipped},
        {"iso9660", tDriveType::Skipped},  {"udf", tDriveType::Skipped},
        {"squashfs", tDriveType::Skipped}, {"overlay", tDriveType::Skipped},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(ClassifyFileSystem(name), type) << name;
}

// A machine with a system disk, a boot partition, a USB stick, a CD, a
// network share, a RAM disk, a mount point with a blank and an over-mount.
class DiskSpaceTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Besides real drives this lists skipped kinds (proc, iso9660), runtime tmpfs under /run
        // and /dev/shm, and /srv mounted twice, with the later overlay over the ext4 one; the
        // expected names show /srv dropped altogether.
        root.Write("proc/self/mounts",
                   "/dev/sda2 / ext4 rw 0 0\n"
                   "proc /proc proc rw 0 0\n"
                   "/dev/sda1 /boot/efi vfat rw 0 0\n"
                   "/dev/sdb1 /media/USB\\040Stick vfat rw 0 0\n"
                   "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
                   "server:/export /mnt/nas nfs4 rw 0 0\n"
                   "tmpfs /tmp tmpfs rw 0 0\n"
                   "tmpfs /run tmpfs rw 0 0\n"
                   "tmpfs /run/user/1000 tmpfs rw 0 0\n"
                   "tmpfs /dev/shm tmpfs rw 0 0\n"
                   "tmpfs /runner tmpfs rw 0 0\n"
                   "/dev/sda3 /home/My\\040Files ext4 rw 0 0\n"
                   "/dev/sda4 /srv ext4 rw 0 0\n"
                   "overlay /srv overlay rw 0 0\n");
        namespace fs = std::filesystem;
        for (const char* dir : {"boot/efi", "mnt/nas", "tmp", "home/My Files", "srv", "runner",
                                "dev/disk/by-label", "sys/block/sdb/sdb1", "sys/class/block"})
            fs::create_directories(root / dir);
        // Each by-label link names a device node, so the scan can give sda2 the label "System" and
        // sda3 the udev-decoded "My Data".
        fs::create_symlink("../../sda2", root / "dev/disk/by-label/System");
        fs::create_symlink("../../sda3", root / "dev/disk/by-label/My\\x20Data");
        // The sysfs partition link leads from sdb1 to the sdb disk and its removable flag, which
        // keeps the USB stick out of the drive list.
        root.Write("sys/block/sdb/removable", "1\n");
        fs::create_symlink("../../block/sdb/sdb1", root / "sys/class/block/sdb1");
    }

    test::tTempDir root;
};

TEST_F(DiskSpaceTreeTest, ListsDrivesBindsFreeSlotsAndReadsTheirSpace) {
    test::tSystemReaderHarness h(root.Path().string());
    // Slot 1 is bound by the user to /tmp, and slot 7 to a path that is not mounted; both bindings
    // must survive the scan.
    h.settings.driveDisk[1] = "/tmp Scratch";     // bound by the user
    h.settings.driveDisk[7] = "/media/gone Old";  // no longer mounted
    tDiskSource source;
    source.Read(h.context);

    std::vector<std::string> names;
    for (const tDiskMon& d : h.rs.diskMon) names.push_back(d.name);
    // The system's runtime RAM disks (/run, /dev/shm) are no drives; /runner is.
    EXPECT_EQ(names, (std::vector<std::string>{"/", "/boot/efi", "/mnt/nas", "/tmp", "/runner",
                                               "/home/My\\040Files"}));
    EXPECT_EQ(h.rs.diskMon[0].volumeLabel, "System");
    EXPECT_EQ(h.rs.diskMon[5].volumeLabel, "My Data");

    // Free slots are filled in drive order and step over slot 1, which already holds /tmp: / goes
    // to 0, /boot/efi to 2, /mnt/nas to 3, /runner to 4, /home/My\040Files to 5; an empty volume
    // label leaves a trailing blank.
    EXPECT_EQ(h.settings.driveDisk[0], "/ / System");
    EXPECT_EQ(h.settings.driveDisk[1], "/tmp Scratch");
    EXPECT_EQ(h.settings.driveDisk[2], "/boot/efi /boot/efi ");
    EXPECT_EQ(h.settings.driveDisk[3], "/mnt/nas /mnt/nas ");
    EXPECT_EQ(h.settings.driveDisk[4], "/runner /runner ");
    EXPECT_EQ(h.settings.driveDisk[5], "/home/My\\040Files /home/My\\040Files My Data");
    // Six drives take slots 0 to 5, with /tmp in the user's slot 1, so slot 6 stays unbound.
    EXPECT_TRUE(h.settings.driveDisk[6].empty());

    // The names shown: escapes undone, no blanks around them.
    EXPECT_EQ(h.rs.diskSlots[0].label, "/ System");
    EXPECT_EQ(h.rs.diskSlots[1].label, "Scratch");
    EXPECT_EQ(h.rs.diskSlots[2].label, "/boot/efi");
    EXPECT_EQ(h.rs.diskSlots[5].label, "/home/My Files My Data");
    // Only slots backed by a folder in the tree are expected to get statvfs figures.
    for (int j : {0, 1, 5}) {
        EXPECT_GT(h.rs.diskSlots[j].total, 0) << j;
        EXPECT_LE(h.rs.diskSlots[j].free, h.rs.diskSlots[j].total) << j;
    }
    EXPECT_EQ(h.rs.diskSlots[6].total, 0);
    // The unmounted binding reads zero for both figures and logs the statvfs error instead of
    // failing the scan.
    EXPECT_EQ(h.rs.diskSlots[7].total, 0);
    EXPECT_EQ(h.rs.diskSlots[7].free, 0);
    EXPECT_NE(h.EventText().find("ERROR during statvfs on \"/media/gone\": not mounted"),
              std::string::npos);
}

TEST_F(DiskSpaceTreeTest, ASecondScanKeepsTheBindings) {
    test::tSystemReaderHarness h(root.Path().string());
    tDiskSource source;
    source.Read(h.context);
    // After the first scan every drive is bound, so the second scan must reuse the bindings rather
    // than assign new slots.
    const auto bound = h.settings.driveDisk;
    source.Read(h.context);
    EXPECT_EQ(h.settings.driveDisk, bound);
    EXPECT_EQ(h.rs.diskMon.size(), 6u);
}

TEST(DiskSpaceTest, MissingMountsFileGivesAnEmptyList) {
    test::tTempDir root;
    test::tSystemReaderHarness h(root.Path().string());
    // A stale drive from an earlier scan must be cleared when the mounts file cannot be read.
    h.rs.diskMon.push_back({"/old", ""});
    tDiskSource source;
    source.Read(h.context);
    EXPECT_TRUE(h.rs.diskMon.empty());
}

}  // namespace
}  // namespace cx
