// cxsysinfo run as its own process: the instance rules and the close over the
// message bus, with the monitor stood in for by its instance lock.
#include "sysinfo/SysInfoProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "platform/Autostart.h"
#include "platform/EnvGuard.h"
#include "platform/MessageBus.h"
#include "platform/Paths.h"
#include "service/ServiceProcess.h"
#include "support/FolderSnapshot.h"
#include "support/TempDir.h"
#include "sysinfo/SysInfoWindow.h"

namespace cx {
namespace {

using namespace std::chrono_literals;

class SysInfoProgram : public ::testing::Test {
protected:
    // A platform name Qt does not know: a viewer that got as far as its
    // window would abort instead of ending with its own code.
    static constexpr const char* kNoPlatform = "calorix-no-such-platform";

    std::unique_ptr<test::tProgramRun> Start(const std::string& name, const char* platform) {
        const std::map<std::string, std::string> variables = {
            {"XDG_RUNTIME_DIR", runtime.Path().string()},
            {"HOME", home.Path().string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"QT_QPA_PLATFORM", platform},
        };
        return std::make_unique<test::tProgramRun>(
            std::vector<std::string>{(program / "cxsysinfo").string(), "1"}, variables, home.Path(),
            home / (name + ".err"));
    }

    // A copy of the program beside the English language file and the marker
    // that keeps the settings there, so a run as root never reaches the
    // machine's settings folder.
    static test::tTempDir* CopyProgram(test::tTempDir& folder) {
        namespace fs = std::filesystem;
        for (const char* name : {"cxsysinfo", "English.lng"}) {
            fs::copy_file(fs::path(CALORIX_BIN_DIR) / name, folder / name);
        }
        folder.Write("oldsettingsdir", "");
        return &folder;
    }

    test::tTempDir runtime, home, programFolder;
    const std::filesystem::path program = CopyProgram(programFolder)->Path();
    test::tEnvGuard runtimeVariable{"XDG_RUNTIME_DIR", runtime.Path().string()};
    // The runtime folder the viewers see, made by the first look.
    const std::string folder = RuntimeFolder();
};

TEST_F(SysInfoProgram, WithoutTheMonitorEndsAt255BeforeAnyWindow) {
    ASSERT_FALSE(folder.empty());
    auto viewer = Start("alone", kNoPlatform);
    EXPECT_EQ(viewer->WaitForExit(60s), kSysInfoRefusedCode);
    EXPECT_FALSE(tInstanceLock::IsTaken(kSysInfoLockName, folder));
    EXPECT_EQ(home.Read("alone.err"), "cxsysinfo: no monitor is running; start calorix first\n");
}

TEST_F(SysInfoProgram, OneViewerBesideTheMonitorClosedOverTheBus) {
    const tInstanceLock monitor(kMonitorLockName, folder);
    ASSERT_TRUE(monitor.IsHeld());
    auto first = Start("first", "offscreen");
    const tMessageBus bus(folder);
    ASSERT_TRUE(test::WaitUntil(
        [&] { return bus.FindWindow(kSysInfoWindowClass).has_value() || first->WaitForExit(0ms); },
        60s));
    ASSERT_FALSE(first->WaitForExit(0ms)) << home.Read("first.err");

    // A second viewer ends at once, before it would open a window.
    auto second = Start("second", kNoPlatform);
    EXPECT_EQ(second->WaitForExit(60s), kSysInfoRefusedCode) << home.Read("second.err");
    EXPECT_EQ(home.Read("second.err"),
              "cxsysinfo: another system information window is already open\n");
    EXPECT_FALSE(first->WaitForExit(0ms));

    // The monitor's close: the answer comes, then the viewer ends.
    EXPECT_EQ(bus.SendMessage(kSysInfoWindowClass, {WM_CLOSE, 0, 0}, 20s), int64_t{0});
    EXPECT_EQ(first->WaitForExit(60s), 0) << home.Read("first.err");
    EXPECT_FALSE(bus.FindWindow(kSysInfoWindowClass).has_value());
}

// The viewer only shows the settings: a run leaves its settings folder (with
// a plain-text password that the monitor's load would scramble) and the
// autostart folders as it found them. As root the machine-wide folder is the
// one its load would put in order; as another user their own.
TEST_F(SysInfoProgram, ViewerRunWritesNoSettings) {
    programFolder.Write("CXServer.ini", "[FTP]\r\nHost=ftp.example\r\nPass=ftp secret\r\n");
    programFolder.Write("CXClient.ini", "[Debug]\r\nDebug=0\r\n");
    const std::filesystem::path machineFolder = DefaultAutostartFolders().machine;
    const test::tFolderSnapshot settingsBefore = test::FolderSnapshot(program);
    const test::tFolderSnapshot machineBefore = test::FolderSnapshot(machineFolder);

    const tInstanceLock monitor(kMonitorLockName, folder);
    ASSERT_TRUE(monitor.IsHeld());
    auto viewer = Start("viewer", "offscreen");
    const tMessageBus bus(folder);
    ASSERT_TRUE(test::WaitUntil(
        [&] { return bus.FindWindow(kSysInfoWindowClass).has_value() || viewer->WaitForExit(0ms); },
        60s));
    ASSERT_FALSE(viewer->WaitForExit(0ms)) << home.Read("viewer.err");
    EXPECT_EQ(bus.SendMessage(kSysInfoWindowClass, {WM_CLOSE, 0, 0}, 20s), int64_t{0});
    EXPECT_EQ(viewer->WaitForExit(60s), 0) << home.Read("viewer.err");

    EXPECT_EQ(test::FolderSnapshot(program), settingsBefore);
    EXPECT_EQ(test::FolderSnapshot(machineFolder), machineBefore);
    EXPECT_FALSE(std::filesystem::exists(home / "config")) << "no user autostart folder";
}

}  // namespace
}  // namespace cx
