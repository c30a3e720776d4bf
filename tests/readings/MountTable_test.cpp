#include "readings/MountTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cx {
namespace {

std::vector<std::string> ShownMountPoints(const std::string& table) {
    std::vector<tMountEntry> entries;
    ParseMountInfo(table, entries);
    std::vector<std::string> shown;
    for (const size_t i : MachineMounts(entries)) shown.push_back(entries[i].mountPoint);
    return shown;
}

TEST(MountTableTest, ParsesMountInfoWithOptionalFieldsAndEscapes) {
    std::vector<tMountEntry> entries;
    ParseMountInfo(
        "28 1 254:0 / / rw,relatime shared:1 master:2 - ext4 /dev/vda rw,discard\n"
        "no separator here\n"
        "40 28 8:17 /data /media/My\\040Disk ro,nosuid - vfat /dev/sdb1 rw\n"
        "41 28 0:50 / /mnt/ro-super rw - xfs /dev/sdc1 ro,attr2\n",
        entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].device, "/dev/vda");
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[0].fileSystem, "ext4");
    EXPECT_EQ(entries[0].deviceNumber, "254:0");
    EXPECT_EQ(entries[0].root, "/");
    EXPECT_FALSE(entries[0].readOnly);
    EXPECT_EQ(entries[1].mountPoint, "/media/My\\040Disk");
    EXPECT_EQ(entries[1].root, "/data");
    EXPECT_TRUE(entries[1].readOnly);  // the mount's own options
    EXPECT_TRUE(entries[2].readOnly);  // the file system's options
}

// The mount table of a service in its sandbox, as systemd builds it for the
// packaged unit (ProtectSystem=strict, ProtectHome=yes, PrivateTmp,
// DynamicUser with its state folder), on a machine with a /home partition,
// /tmp on a RAM disk, a data disk mounted twice, a share and a RAM disk of
// its own: only the machine's own file systems are left, each once.
TEST(MountTableTest, TheMountsASandboxAddsAreLeftOut) {
    const std::string table =
        "22 1 8:2 / / ro,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "23 22 8:3 / /home rw,relatime shared:2 - ext4 /dev/sda3 rw\n"
        "24 22 8:1 / /boot/efi rw shared:3 - vfat /dev/sda1 rw\n"
        "25 22 0:24 / /run rw,nosuid shared:4 - tmpfs tmpfs rw,mode=755\n"
        "26 22 0:30 / /tmp rw shared:5 - tmpfs tmpfs rw\n"
        "27 22 8:17 / /srv/data rw - xfs /dev/sdb1 rw\n"
        "28 22 8:17 / /backup rw - xfs /dev/sdb1 rw\n"
        "29 22 0:40 / /mnt/nas rw - nfs4 server:/export rw\n"
        "30 22 0:50 / /mnt/ram rw - tmpfs tmpfs rw\n"
        // ProtectHome=yes: the inaccessible folder of /run over the homes.
        "40 23 0:24 /systemd/inaccessible/dir /home ro,nosuid - tmpfs tmpfs rw,mode=755\n"
        "41 22 0:24 /systemd/inaccessible/dir /root ro,nosuid - tmpfs tmpfs rw,mode=755\n"
        "42 25 0:24 /systemd/inaccessible/dir /run/user ro,nosuid - tmpfs tmpfs rw,mode=755\n"
        // PrivateTmp: folders of the machine's /tmp and /var/tmp.
        "43 26 0:30 /systemd-private-1f-calorix.service-Ab/tmp /tmp rw - tmpfs tmpfs rw\n"
        "44 22 8:2 /var/tmp/systemd-private-1f-calorix.service-Cd/tmp /var/tmp rw - ext4 "
        "/dev/sda2 rw\n"
        // DynamicUser: an empty read-only RAM disk over /var/lib/private with
        // the state folder bound into it.
        "45 22 0:60 / /var/lib/private ro,nosuid,nodev - tmpfs tmpfs rw,mode=755\n"
        "46 45 8:2 /var/lib/private/calorix /var/lib/private/calorix rw - ext4 /dev/sda2 rw\n"
        // ProtectHome=tmpfs lays read-only RAM disks instead.
        "47 22 0:61 / /home ro,nosuid,nodev - tmpfs tmpfs ro,mode=755\n";
    EXPECT_EQ(
        ShownMountPoints(table),
        (std::vector<std::string>{"/", "/boot/efi", "/run", "/backup", "/mnt/nas", "/mnt/ram"}));
}

TEST(MountTableTest, EachRuleAlone) {
    struct tCase {
        const char* name;
        std::string table;
        std::vector<std::string> shown;
    };
    const tCase cases[] = {
        {"writable_ram_disk_is_a_drive",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:30 / /scratch rw - tmpfs tmpfs rw\n",
         {"/", "/scratch"}},
        // A container's volume: the file system is mounted nowhere else here.
        {"bind_whose_file_system_is_not_mounted_whole_stays",
         "1 0 0:90 / / rw - overlay overlay rw\n2 1 8:1 /srv/volume /data rw - ext4 /dev/sda1 rw\n",
         {"/", "/data"}},
        {"bind_of_a_mounted_file_system_goes",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:1 /srv/www /var/www rw - ext4 /dev/sda1 rw\n",
         {"/"}},
        {"a_later_mount_hides_an_earlier_one",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:2 / /srv rw - ext4 /dev/sda2 rw\n"
         "3 1 8:3 / /srv rw - xfs /dev/sda3 rw\n",
         {"/", "/srv"}},
        {"one_file_system_twice_at_its_first_mount_point_in_byte_order",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:2 / /srv/b rw - xfs /dev/sdb1 rw\n"
         "3 1 8:2 / /srv/a rw - xfs /dev/sdb1 rw\n",
         {"/", "/srv/a"}},
    };
    for (const tCase& c : cases) EXPECT_EQ(ShownMountPoints(c.table), c.shown) << c.name;

    // A mounts table has no device numbers: the device path stands for them,
    // and a RAM disk is always one of its own.
    std::vector<tMountEntry> entries;
    ParseMounts(
        "/dev/sdb1 /srv/b xfs rw 0 0\ntmpfs /a tmpfs rw 0 0\n/dev/sdb1 /backup xfs rw 0 0\n"
        "tmpfs /b tmpfs rw 0 0\ntmpfs /masked tmpfs ro,mode=755 0 0\n",
        entries);
    std::vector<std::string> shown;
    for (const size_t i : MachineMounts(entries)) shown.push_back(entries[i].mountPoint);
    EXPECT_EQ(shown, (std::vector<std::string>{"/a", "/backup", "/b"}));
}

}  // namespace
}  // namespace cx
