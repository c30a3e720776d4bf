/*
 * Tests the platform layer's folder lookups and a few system-information helpers against the real
 * process, with temporary folders and environment guards so that each test restores what it
 * changes. Tests that must act as another user either drop to kNobody with setuid in a child
 * process or chown folders to kNobody, and they skip when the effective user is not root.
 * RuntimeFolder is steered through XDG_RUNTIME_DIR. FindRuntimeFolder takes the system runtime
 * base and the temporary base as arguments, so both fallbacks can point into temporary folders.
 * The address test checks only properties of whatever this machine reports.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ChildProcess.h"
#include "platform/EnvGuard.h"
#include "platform/SystemInfo.h"
#include "support/TempDir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// Owner uid for folders and processes that must not belong to the test's own user; the refusal
// message test looks for this number in the error text.
constexpr uid_t kNobody = 65534;

// lstat reads a symlink's own mode rather than its target's. The 07777 mask keeps the permission,
// setuid, setgid and sticky bits and drops the file-type bits, so a private folder compares equal
// to 0700.
mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(Paths, ProgramDirectoryIsTheExecutablesFolder) {
    const std::string dir = ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    // The test binary is named test_platform, so the folder must hold it. The trailing slash lets
    // callers append a file name directly.
    EXPECT_TRUE(fs::exists(dir + "test_platform"));
}

TEST(Paths, AllUsersDataFolderForRootAndForUsers) {
    // Root gets the fixed system folder. Other users are covered by the child below.
    if (geteuid() == 0) {
        EXPECT_EQ(AllUsersDataFolder(), "/var/lib");
    }
    // As another user: the XDG folder, else the home folder's, a relative XDG
    // value being invalid.
    test::tChildResult result = test::RunInChild([] {
        // setuid fails unless the test runs as root, and the marker string tells the parent to
        // skip rather than fail. Running in a child keeps the dropped identity and the changed
        // environment out of the test process.
        if (::setuid(kNobody) != 0) return std::string("no setuid");
        std::string out;
        setenv("HOME", "/home/someone", 1);
        setenv("XDG_DATA_HOME", "/data/someone", 1);
        out += AllUsersDataFolder() + "|";
        // A relative value is ignored, so the result falls back to HOME plus .local/share.
        setenv("XDG_DATA_HOME", "relative/share", 1);
        out += AllUsersDataFolder() + "|";
        unsetenv("XDG_DATA_HOME");
        // A HOME with a trailing slash still yields a single slash, as the third expected field
        // shows.
        setenv("HOME", "/home/someone/", 1);
        out += AllUsersDataFolder();
        return out;
    });
    if (result.output == "no setuid") GTEST_SKIP() << "needs root to act as another user";
    // The three results, joined by '|' in the order they were taken above.
    EXPECT_EQ(result.output, "/data/someone|/home/someone/.local/share|/home/someone/.local/share");
}

TEST(Paths, RuntimeFolderIsPrivateAndCreatedWhenMissing) {
    test::tTempDir dir;
    test::tEnvGuard runtime("XDG_RUNTIME_DIR", dir.Path().string());
    const std::string folder = RuntimeFolder();
    // The folder is the calorix subfolder of XDG_RUNTIME_DIR, created on the first call with mode
    // 0700.
    EXPECT_EQ(folder, (dir / "calorix").string());
    EXPECT_EQ(ModeOf(folder), 0700u);
    // A folder of ours that others may enter is closed again.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(RuntimeFolder(), folder);
    EXPECT_EQ(ModeOf(folder), 0700u);
}

TEST(Paths, RuntimeFolderRefusesForeignFoldersAndLinks) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create another user's folder";
    test::tTempDir dir;
    test::tEnvGuard runtime("XDG_RUNTIME_DIR", dir.Path().string());
    fs::create_directory(dir / "calorix");
    ASSERT_EQ(::chown((dir / "calorix").c_str(), kNobody, kNobody), 0);
    // A folder owned by another user yields an empty path.
    EXPECT_EQ(RuntimeFolder(), "");

    fs::remove(dir / "calorix");
    fs::create_directory(dir / "elsewhere");
    // A symlink named calorix that points to a real folder is refused as well, although root owns
    // both the link and its target.
    fs::create_directory_symlink(dir / "elsewhere", dir / "calorix");
    EXPECT_EQ(RuntimeFolder(), "");
}

TEST(Paths, RuntimeFolderFallsBackToTmpWithoutOwnRuntimeDir) {
    test::tTempDir run, tmp;
    // Root (a service has no XDG_RUNTIME_DIR) uses the system's runtime
    // folder; everybody else a folder of their own in /tmp.
    const std::string expected =
        geteuid() == 0 ? run.Dir() + "calorix" : tmp.Dir() + "calorix-" + std::to_string(geteuid());
    {
        // With no XDG_RUNTIME_DIR set, for example at uid 1000, the expected path is tmp.Dir() +
        // "calorix-1000".
        test::tEnvGuard runtime("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(FindRuntimeFolder(run.Path().string(), tmp.Path().string()).path, expected);
    }
    // A variable that names a missing folder counts as no variable, and that folder is not
    // created.
    test::tEnvGuard runtime("XDG_RUNTIME_DIR", (tmp / "missing").string());
    EXPECT_EQ(FindRuntimeFolder(run.Path().string(), tmp.Path().string()).path, expected);
    EXPECT_FALSE(fs::exists(tmp / "missing"));
}

// Root's monitor under a service fell back to /tmp/calorix-0, which any user
// could create first; the refusal then looked like a running monitor. Root
// now uses the system's runtime folder, and a refused folder is an error
// that names it and its owner.
TEST(Paths, TmpFolderOfAnotherUserStopsTheRootMonitor) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create another user's folder";
    test::tTempDir run, tmp;
    test::tEnvGuard runtime("XDG_RUNTIME_DIR", nullptr);
    fs::create_directory(tmp / "calorix-0");
    ASSERT_EQ(::chown((tmp / "calorix-0").c_str(), kNobody, kNobody), 0);
    // Another user's tmp/calorix-0 does not affect root, which takes run/calorix, creates it and
    // reports no error.
    const tRuntimeFolder root = FindRuntimeFolder(run.Path().string(), tmp.Path().string());
    EXPECT_EQ(root.path, run.Dir() + "calorix");
    EXPECT_EQ(root.error, "");

    // Handing the created folder to kNobody makes the next lookup refuse it, with an empty path
    // and an error that names the folder and its owner's uid.
    ASSERT_EQ(::chown((run / "calorix").c_str(), kNobody, kNobody), 0);
    const tRuntimeFolder refused = FindRuntimeFolder(run.Path().string(), tmp.Path().string());
    EXPECT_EQ(refused.path, "");
    EXPECT_NE(refused.error.find(run.Dir() + "calorix"), std::string::npos) << refused.error;
    EXPECT_NE(refused.error.find("belongs to user 65534"), std::string::npos) << refused.error;
}

TEST(Paths, EnsureDirectoryCreatesParents) {
    test::tTempDir dir;
    // Missing parents are created. An existing folder also returns true. A regular file at the
    // path or at any parent returns false, and so does an empty path.
    EXPECT_TRUE(EnsureDirectory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(EnsureDirectory(dir / "a"));
    dir.Write("file", "x");
    EXPECT_FALSE(EnsureDirectory(dir / "file"));
    EXPECT_FALSE(EnsureDirectory(dir / "file" / "sub"));
    EXPECT_FALSE(EnsureDirectory(""));
}

TEST(SystemInfo, NamesOfUserAndHost) {
    auto user = UserName();
    ASSERT_TRUE(user.has_value());
    if (geteuid() == 0) {
        EXPECT_EQ(*user, "root");
    }
    EXPECT_FALSE(HostName().empty());
    {
        test::tEnvGuard variable("CALORIX_TEST_VALUE", "42");
        EXPECT_EQ(EnvironmentValue("CALORIX_TEST_VALUE"), "42");
    }
    // After the guard goes out of scope the variable is unset again, and an unset variable reads
    // as an empty string.
    EXPECT_EQ(EnvironmentValue("CALORIX_TEST_VALUE"), "");
}

TEST(SystemInfo, LocalIPAddressesLeaveOutLoopbackAndPutIPv4First) {
    bool seenIPv6 = false;
    for (const std::string& address : LocalIPAddresses()) {
        // rfind(prefix, 0) == 0 tests for a prefix, so 127.x, ::1 and fe80: link-local addresses
        // must all be absent.
        EXPECT_NE(address.rfind("127.", 0), 0u) << address;
        EXPECT_NE(address, "::1");
        EXPECT_NE(address.rfind("fe80:", 0), 0u) << address;
        const bool ipv6 = address.find(':') != std::string::npos;
        // Any address containing ':' counts as IPv6. Once one has been seen, an IPv4 address after
        // it breaks the required order.
        EXPECT_FALSE(seenIPv6 && !ipv6) << "IPv4 after IPv6: " << address;
        seenIPv6 = seenIPv6 || ipv6;
    }
}

}  // namespace
}  // namespace cx
