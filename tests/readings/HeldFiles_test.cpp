#include "readings/HeldFiles.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "readings/SystemFiles.h"
#include "support/TempDir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// A held file of an ordinary folder follows every way a file can change:
// rewritten in place, renamed over, deleted, created again.
TEST(HeldFiles, OrdinaryFilesAreNeverReadStale) {
    test::tTempDir dir;
    const std::string path = (dir / "value").string();
    tHeldFile file;
    std::string buffer;
    EXPECT_FALSE(file.Read(path, buffer));

    dir.Write("value", "42\n");
    ASSERT_TRUE(file.Read(path, buffer));
    EXPECT_EQ(buffer, "42\n");
    dir.Write("value", "1234567\n");  // in place, longer
    ASSERT_TRUE(file.Read(path, buffer));
    EXPECT_EQ(buffer, "1234567\n");

    dir.Write("new", std::string(10000, 'x'));  // larger than the first read
    fs::rename(dir / "new", dir / "value");
    ASSERT_TRUE(file.Read(path, buffer));
    EXPECT_EQ(buffer.size(), 10000u);

    fs::remove(dir / "value");
    EXPECT_FALSE(file.Read(path, buffer));
    EXPECT_TRUE(buffer.empty());
    EXPECT_FALSE(file.IsOpen());

    dir.Write("value", "7\n");
    tHeldFiles files;
    int64_t value = 0;
    ASSERT_TRUE(files.ReadInteger(path, value, buffer));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(files.Count(), 1u);
    fs::remove(dir / "value");
    EXPECT_FALSE(files.ReadInteger(path, value, buffer));
    EXPECT_EQ(files.Count(), 0u);  // a file that stopped answering is let go
}

// In a pass the held files are read together at its first read, and a file
// changed after that shows at the next pass, never later; one removed is let
// go at the pass that finds it gone.
TEST(HeldFiles, APassReadsTheHeldFilesTogetherAndTheNextPassAfresh) {
    test::tTempDir dir;
    const auto path = [&](const char* name) { return (dir / name).string(); };
    for (const char* name : {"temp1_input", "temp2_input", "fan1_input"}) dir.Write(name, "1\n");
    tHeldFiles files;
    std::string buffer;
    {
        const tReadPass pass;  // the first pass opens and holds them singly
        for (const char* name : {"temp1_input", "temp2_input", "fan1_input"})
            ASSERT_TRUE(files.Read(path(name), buffer)) << name;
    }
    EXPECT_EQ(files.Count(), 3u);
    dir.Write("temp2_input", "2\n");
    {
        const tReadPass pass;
        ASSERT_TRUE(files.Read(path("temp1_input"), buffer));
        // The batch of this pass read temp2 before it changed again.
        dir.Write("temp2_input", "3\n");
        ASSERT_TRUE(files.Read(path("temp2_input"), buffer));
        EXPECT_EQ(buffer, "2\n");
        fs::remove(dir / "fan1_input");
        ASSERT_TRUE(files.Read(path("fan1_input"), buffer));
        EXPECT_EQ(buffer, "1\n");
    }
    {
        const tReadPass pass;
        ASSERT_TRUE(files.Read(path("temp2_input"), buffer));
        EXPECT_EQ(buffer, "3\n");
        EXPECT_FALSE(files.Read(path("fan1_input"), buffer));
        EXPECT_TRUE(buffer.empty());
    }
    EXPECT_EQ(files.Count(), 2u);
    // Outside a pass every read goes to the file.
    dir.Write("temp1_input", "4\n");
    ASSERT_TRUE(files.Read(path("temp1_input"), buffer));
    EXPECT_EQ(buffer, "4\n");
}

TEST(HeldFiles, KernelFilesAreMadeAnewOnEachRead) {
    tHeldFile file;
    std::string first, second;
    ASSERT_TRUE(file.Read("/proc/uptime", first));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(file.Read("/proc/uptime", second));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_NE(first, second);
    // A file of many pages is read to its end.
    std::string maps;
    ASSERT_TRUE(file.Read("/proc/self/maps", maps));
    EXPECT_EQ(maps.back(), '\n');
}

// A FIFO, a socket or a device put in place of an attribute is no sensor:
// it is refused unopened (a FIFO's open or read would wait for a writer for
// good, /dev/zero never ends), first seen or replacing a held file.
TEST(HeldFiles, OnlyRegularFilesAreRead) {
    test::tTempDir dir;
    const auto makeFifo = [](const fs::path& path) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    };
    std::vector<int> sockets;
    const auto makeSocket = [&sockets](const fs::path& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::listen(fd, 1);
        sockets.push_back(fd);
    };
    const auto makeDevice = [](const fs::path& path) { fs::create_symlink("/dev/zero", path); };
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {{"fifo", makeFifo}, {"socket", makeSocket}, {"device", makeDevice}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path first = dir / (std::string(c.name) + "_first");
        const fs::path held = dir / (std::string(c.name) + "_held");
        c.make(first);
        std::string buffer = "old";
        EXPECT_FALSE(ReadSystemFile(first, buffer));
        EXPECT_TRUE(buffer.empty());
        tHeldFiles files;
        int64_t value = 0;
        EXPECT_FALSE(files.ReadInteger(first, value, buffer));

        dir.Write(held.filename(), "41000\n");
        ASSERT_TRUE(files.ReadInteger(held, value, buffer));
        fs::remove(held);
        c.make(held);
        EXPECT_FALSE(files.ReadInteger(held, value, buffer));
        EXPECT_EQ(files.Count(), 0u);
    }
    for (const int fd : sockets) ::close(fd);
}

TEST(HeldFiles, FoldersAreListedAgainFromTheStart) {
    test::tTempDir dir;
    dir.Write("box/b", "");
    dir.Write("box/a", "");
    const std::string path = (dir / "box").string();
    tHeldFolder folder;
    std::vector<std::string> names;
    ASSERT_TRUE(folder.List(path, names));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(folder.IsKernelFolder());

    dir.Write("box/c", "");
    fs::remove(dir / "box/a");
    ASSERT_TRUE(folder.List(path, names));
    EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));

    // Removed and made again: the new folder is listed, not the old one.
    fs::remove_all(dir / "box");
    EXPECT_FALSE(folder.List(path, names));
    EXPECT_TRUE(names.empty());
    dir.Write("box/z", "");
    ASSERT_TRUE(folder.List(path, names));
    EXPECT_EQ(names, (std::vector<std::string>{"z"}));

    ASSERT_TRUE(folder.List("/proc", names));
    EXPECT_TRUE(folder.IsKernelFolder());
}

}  // namespace
}  // namespace cx
