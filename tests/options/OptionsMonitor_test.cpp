// The editor beside a running monitor: Apply saves the files and the
// monitor, told over the message bus, loads them again. The monitor is the
// real program, headless, in the test's own settings folder and runtime
// folder, with recording power and launch backends.
#include <chrono>
#include <fstream>
#include <map>

#include "OptionsFixture.h"
#include "service/ServiceProcess.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using OptionsBesideMonitor = test::OptionsFixture;

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(OptionsBesideMonitor, ApplyMakesTheRunningMonitorReload) {
    // The monitor lives in the settings folder, whose marker keeps its
    // settings beside it: the folder the dialog saves into.
    for (const char* name : {"calorix", "English.lng"}) {
        fs::copy_file(fs::path(CALORIX_BIN_DIR) / name, settingsFolder / name);
    }
    settingsFolder.Write("oldsettingsdir", "");
    const std::map<std::string, std::string> variables = {
        {"XDG_RUNTIME_DIR", runtime.Path().string()},
        {"HOME", (runtime / "home").string()},
        {"XDG_CONFIG_HOME", (runtime / "config").string()},
        {"CALORIX_POWER_RECORD", (runtime / "power.txt").string()},
        {"CALORIX_LAUNCH_RECORD", (runtime / "launch.txt").string()},
        {"CALORIX_SHM_PREFIX", "test-options-" + std::to_string(::getpid()) + "-"},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
    };
    test::tProgramRun monitor({(settingsFolder / "calorix").string(), "-headless", "-debug"},
                              variables, settingsFolder.Path(), runtime / "monitor.err");
    ASSERT_TRUE(
        test::WaitUntil([&] { return bus.FindWindow(kMonitorWindowClass).has_value(); }, 120s))
        << ReadText(runtime / "monitor.err");

    Open();
    colours.push_back(0x00FF00);
    test::LeftClick(C<tColorPanel>("panT1"));
    Press("btnApply");
    EXPECT_EQ(Stored().colT[0], 0x00FF00u);
    const fs::path eventLog = settingsFolder / "CXEvents.txt";
    EXPECT_TRUE(test::WaitUntil(
        [&] { return ReadText(eventLog).find("Options change detected") != std::string::npos; },
        120s))
        << ReadText(eventLog);
}

}  // namespace
}  // namespace cx
