// The editor beside a running monitor: Apply saves the files and the
// monitor, told over the message bus, loads them again. The monitor is the
// real program, headless, in the test's own settings folder and runtime
// folder, with recording power and launch backends.
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <fstream>
#include <map>

#include "OptionsFixture.h"
#include "service/ServiceProcess.h"
#include "support/Loopback.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using OptionsBesideMonitor = test::OptionsFixture;

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The statistics chart the monitor draws on request for its web server.
QImage Chart(int port) {
    const std::string answer = test::HttpGet(port, "/chart.png?view=live");
    const size_t body = answer.find("\r\n\r\n");
    if (body == std::string::npos) return {};
    return QImage::fromData(reinterpret_cast<const uchar*>(answer.data() + body + 4),
                            static_cast<int>(answer.size() - body - 4), "PNG");
}

int PixelsOf(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) & 0xffffff) == colour;
    return count;
}

TEST_F(OptionsBesideMonitor, ApplyMakesTheRunningMonitorReload) {
    // The monitor lives in the settings folder, whose marker keeps its
    // settings beside it: the folder the dialog saves into.
    for (const char* name : {"calorix", "English.lng"}) {
        fs::copy_file(fs::path(CALORIX_BIN_DIR) / name, settingsFolder / name);
    }
    settingsFolder.Write("oldsettingsdir", "");
    // Its web server draws the chart on request: the picture after Apply
    // shows the colour chosen in the dialog without waiting for a save timer.
    const int port = test::FreePort();
    settingsFolder.Write("CXDisplay.ini",
                         "[Misc]\r\nHTTPServerActive=1\r\nHTTPServerPort=" + std::to_string(port) + "\r\n");
    settingsFolder.Write("CXClient.ini", "[Misc]\r\nCheckForUpdate=0\r\n");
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

    // The first processor's line, pure green from now on.
    const QRgb green = 0x00ff00;
    // The server answers 503 until the monitor's first reading pass.
    QImage before;
    ASSERT_TRUE(test::WaitUntil([&] { return !(before = Chart(port)).isNull(); }, 60s));
    EXPECT_EQ(PixelsOf(before, green), 0);

    Open();
    colours.push_back(0x00FF00);
    test::LeftClick(C<tColorPanel>("panT1"));
    colours.push_back(0x00FF00);
    test::LeftClick(C<tColorPanel>("panCPU1"));
    Press("btnApply");
    EXPECT_EQ(Stored().colT[0], 0x00FF00u);
    EXPECT_EQ(Stored().colCPU[0], 0x00FF00u);
    const fs::path eventLog = settingsFolder / "CXEvents.txt";
    EXPECT_TRUE(test::WaitUntil(
        [&] { return ReadText(eventLog).find("Options change detected") != std::string::npos; },
        120s))
        << ReadText(eventLog);
    // The reload follows its log line; a chart asked for meanwhile may still
    // be the old one.
    EXPECT_TRUE(test::WaitUntil([&] { return PixelsOf(Chart(port), green) > 0; }, 60s));
}

}  // namespace
}  // namespace cx
