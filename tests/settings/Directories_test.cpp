/*
 * Tests how the settings folder is chosen between the program directory and a Calorix folder under
 * a data folder. ChooseSettingsDirectory and ResolveSettingsDirectory make that choice and move
 * the listed older settings files out of the program directory, while SettingsFallbackReason and
 * FolderWriteError explain a fall back to the program directory. Each test works in a fresh
 * temporary directory with a program subfolder and a data path that does not exist yet, and events
 * go to CXEvents.txt there.
 */
#include "settings/Directories.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

struct DirectoriesTest : ::testing::Test {
    test::tTempDir dir;
    bool debug = true;
    tEventLog events{dir / "CXEvents.txt", debug};
    // The trailing slash matters, because results are compared as strings against this exact text.
    std::string program = (dir / "program").string() + "/";
    std::string data = (dir / "data").string();

    void SetUp() override { fs::create_directories(program); }
};

TEST_F(DirectoriesTest, MarkerFileKeepsEverythingInTheProgramDirectory) {
    // An empty oldsettingsdir marker in the program directory keeps the settings there, and the
    // data folder is not even created.
    dir.Write("program/oldsettingsdir", "");
    dir.Write("program/CXClient.ini", "[Misc]\r\n");
    EXPECT_EQ(ChooseSettingsDirectory(program, data, events), program);
    EXPECT_TRUE(fs::exists(dir / "program/CXClient.ini"));
    EXPECT_FALSE(fs::exists(dir / "data")) << "nothing is created or moved";
}

TEST_F(DirectoriesTest, FirstStartAfterAnUpgradeMovesTheOlderFilesOnce) {
    // Every file on the move list is placed in the program directory except Stats24.txt, so a file
    // missing from the source must simply be skipped.
    for (const std::string& name : MovedSettingsFiles(false)) {
        if (name != "Stats24.txt") dir.Write("program/" + name, "old " + name);
    }
    // Stats7.txt and the language file are not on this move list and must stay where they are.
    dir.Write("program/Stats7.txt", "viewer only");
    dir.Write("program/English.lng", "stays");

    const std::string settings = ChooseSettingsDirectory(program, data, events);
    EXPECT_EQ(settings, data + "/Calorix/");
    for (const std::string& name : MovedSettingsFiles(false)) {
        if (name == "Stats24.txt") continue;  // missing in the program directory: skipped
        EXPECT_EQ(dir.Read("data/Calorix/" + name), "old " + name) << name;
        EXPECT_FALSE(fs::exists(dir / "program" / name)) << name;
    }
    EXPECT_TRUE(fs::exists(dir / "program/Stats7.txt")) << "the monitor leaves the viewer's files";
    EXPECT_TRUE(fs::exists(dir / "program/English.lng"));

    // With the 8-hour log in place, later starts move nothing.
    dir.Write("program/CXClient.ini", "newer in the program directory");
    // A second call returns the same folder and does not overwrite the already moved CXClient.ini
    // with the newer copy in the program directory.
    EXPECT_EQ(ChooseSettingsDirectory(program, data, events), settings);
    EXPECT_EQ(dir.Read("data/Calorix/CXClient.ini"), "old CXClient.ini");
}

TEST_F(DirectoriesTest, MoveNeverReplacesAFileOfTheSettingsFolder) {
    dir.Write("data/Calorix/CXClient.ini", "current");
    dir.Write("program/CXClient.ini", "left behind");
    dir.Write("program/Stats7.txt", "viewer");
    // With the final argument true, Stats7.txt is moved as well, while a CXClient.ini already in
    // the settings folder is kept and the program directory's copy is left in place.
    ResolveSettingsDirectory(program, data, events, true);
    EXPECT_EQ(dir.Read("data/Calorix/CXClient.ini"), "current");
    EXPECT_EQ(dir.Read("program/CXClient.ini"), "left behind");
    EXPECT_EQ(dir.Read("data/Calorix/Stats7.txt"), "viewer") << "the viewer moves its own files";
}

TEST_F(DirectoriesTest, MovesAcrossFileSystems) {
    // /dev/shm is a file system of its own on most machines.
    std::string pattern = "/dev/shm/calorix-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder. A plain
    // rename fails across file systems, yet the file must still arrive there and be gone from the
    // program directory.
    if (!fs::is_directory("/dev/shm") || mkdtemp(pattern.data()) == nullptr) {
        GTEST_SKIP() << "no second file system";
    }
    const fs::path other = pattern;
    dir.Write("program/CXServer.ini", "moved");
    EXPECT_EQ(ResolveSettingsDirectory(program, other.string(), events),
              other.string() + "/Calorix/");
    std::ifstream in(other / "Calorix/CXServer.ini");
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "moved");
    EXPECT_FALSE(fs::exists(dir / "program/CXServer.ini"));
    fs::remove_all(other);
}

TEST_F(DirectoriesTest, FallsBackToTheProgramDirectory) {
    EXPECT_EQ(ResolveSettingsDirectory(program, "", events), program) << "no data folder";

    dir.Write("blocked", "a file where the data folder should be");
    EXPECT_EQ(ResolveSettingsDirectory(program, (dir / "blocked").string(), events), program);
    // The fall back is recorded in the event log, where the test finds a line containing gsd.
    EXPECT_NE(dir.Read("CXEvents.txt").find("gsd "), std::string::npos);
}

// The fallback to the program directory was silent: every save went
// somewhere the user never looked. It is said, with both folders and why.
TEST_F(DirectoriesTest, UnwritableSettingsFolderLosesEverythingSilently) {
    dir.Write("blocked", "a file where the data folder should be");
    const std::string blocked = (dir / "blocked").string();
    const std::string chosen = ChooseSettingsDirectory(program, blocked, events);
    ASSERT_EQ(chosen, program);
    // The reason names the shared folder, the system error from trying to create it, and the
    // program directory in which the settings are kept.
    const std::string reason = SettingsFallbackReason(program, blocked, chosen);
    EXPECT_NE(reason.find(SharedSettingsFolder(blocked) + " cannot be made (Not a directory)"),
              std::string::npos)
        << reason;
    EXPECT_NE(reason.find("kept in " + program), std::string::npos) << reason;

    const std::string shared = ChooseSettingsDirectory(program, data, events);
    EXPECT_EQ(SettingsFallbackReason(program, data, shared), "");
    dir.Write("program/oldsettingsdir", "");
    // With the marker present, staying in the program directory is a choice, so there is no reason
    // to report.
    EXPECT_EQ(SettingsFallbackReason(program, blocked, program), "") << "kept there on purpose";
    EXPECT_EQ(SettingsFallbackReason(program, "", program), "") << "no data folder";

    EXPECT_EQ(FolderWriteError(program), "");
    // FolderWriteError gives the system error text, empty for a writable folder; under a plain
    // file it is Not a directory.
    EXPECT_EQ(FolderWriteError(blocked + "/Calorix/"), "Not a directory");
}

}  // namespace
}  // namespace cx
