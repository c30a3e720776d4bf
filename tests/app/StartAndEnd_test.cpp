// The monitor's start and end: a close that arrives while the start still
// runs (its information window runs an event loop of its own), the end at a
// session checkpoint, and an end forced on the process from below.
#include <gtest/gtest.h>

#include <QTimer>

#include <csignal>
#include <functional>
#include <thread>

#include "AppFixture.h"
#include "monitor/app/MonitorEntry.h"
#include "monitor/app/MonitorStage.h"

namespace cx {
namespace {

using test::InOrder;
using test::ProcessEventsUntil;
using test::tRecordingView;

class StartAndEnd : public ::testing::Test {
protected:
    void SetUp() override { test::TestApplication(); }

    tMonitorServices Services(bool watchSystemEvents) {
        tMonitorServices services;
        services.power = &power;
        services.launcher = &launcher;
        services.watchSystemEvents = watchSystemEvents;
        return services;
    }
    bool Logged(const std::string& line) const {
        const std::vector<std::string> lines = places.EventLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Every row of `times` is in the 8-hour history on disk.
    ::testing::AssertionResult RowsOnDisk(const std::vector<double>& times) const {
        return test::RowsOnDisk(places.settings.Path(), times);
    }

    test::tMonitorPlaces places;
    tRecordingPowerBackend power;
    tRecordingLauncher launcher;
};

constexpr const char* kCloseWhileStarting =
    "Close requested while starting: closing once the start is through";

// A close arriving while the start's information window is up ran the whole
// shutdown on histories never loaded (the old rows were written over), and
// its exit request was lost before the event loop began, so the monitor
// never ended. Now the close is carried out once the start is through: the
// old rows stay, the start's window is cut short, and the life ends without
// entering the event loop.
TEST_F(StartAndEnd, ACloseDuringTheStartWipedTheHistoryAndHung) {
    struct tTrigger {
        const char* name;
        std::function<void(tRecordingView&, std::vector<std::thread>&, const std::string&)> fire;
    };
    const tTrigger triggers[] = {
        {"SIGTERM", [](tRecordingView&, auto&, const std::string&) { ::raise(SIGTERM); }},
        {"-close",
         [](tRecordingView&, std::vector<std::thread>& threads, const std::string& runtime) {
             threads.emplace_back([runtime] { CloseRunningMonitor(runtime); });
         }},
        {"session end",
         [](tRecordingView& view, auto&, const std::string&) { view.commands->SessionEnding(); }},
        {"WM_CLOSE",
         [](tRecordingView&, auto&, const std::string& runtime) {
             tMessageBus(runtime).PostMessage(kMonitorWindowClass, {WM_CLOSE, 0, 0});
         }},
    };
    for (const tTrigger& trigger : triggers) {
        SCOPED_TRACE(trigger.name);
        std::filesystem::remove_all(places.settings.Path());
        std::filesystem::create_directories(places.settings.Path());
        const std::vector<double> oldRows = test::WritePreviousRun(places.settings.Path());
        const std::string oldLog = places.settings.Read("Calorix8h.log6");

        tRecordingView view(true);
        std::vector<std::thread> senders;
        int splashes = 0;
        view.onSplash = [&] {
            if (++splashes != 1) return;
            trigger.fire(view, senders, places.Options().runtimeFolder);
            // The start's window runs the event loop until the close is seen.
            ProcessEventsUntil([&] { return Logged(kCloseWhileStarting); }, std::chrono::seconds(10));
        };
        // Should the exit request be lost again, the watchdog ends the loop.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(10000);
        const int result = RunMonitor(places.Options(), view, Services(true));
        watchdog.stop();
        for (std::thread& sender : senders) sender.join();

        EXPECT_EQ(result, 0);
        const std::vector<std::string> lines = places.EventLines();
        EXPECT_TRUE(InOrder(lines, {kCloseWhileStarting, "Initializing log", "Writing log",
                                    "Saving main registry settings", "Exiting"}));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Writing log"), 1);
        EXPECT_EQ(lines.back(), "Exiting");
        // The old rows are on disk, and the backup is the file as it was.
        EXPECT_TRUE(RowsOnDisk(oldRows));
        EXPECT_EQ(places.settings.Read("Calorix8h.log6.backup"), oldLog);
        // The window settings were written; the monitor left the bus.
        EXPECT_TRUE(tIniFile::Load(places.settings / "CXClient.ini").ValueExists("Misc", "upRecTime"));
        EXPECT_FALSE(tMessageBus(places.Options().runtimeFolder).FindWindow(kMonitorWindowClass));
        EXPECT_TRUE(InOrder(view.calls, {"ShowSplash", "EndSplash", "AddTrayIcon 0 Calorix",
                                         "ShowSplash", "DestroyWindows"}));
    }
}

}  // namespace
}  // namespace cx
