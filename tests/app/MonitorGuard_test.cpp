/*
 * Tests the alarm outlets: tAlarmCommand runs a user command for each alarm change, and
 * tMonitorGuard turns readings into alarm changes. Those changes go to the event log, an optional
 * line stream and desktop notices on a private session bus. tAlarmCommand runs its commands in the
 * order queued, one at a time, and WaitIdle blocks until the queue is drained. A fake notification
 * service records each Notify call, so the tests can check what the desktop was asked to show and
 * which earlier notice each one replaced.
 */
#include "monitor/app/MonitorGuard.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/EnvGuard.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"

namespace cx {
namespace {

using namespace std::chrono_literals;

// Returns the whole file as one string, or an empty string when the file cannot be opened.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The expected outputs show the field order: slot, name, unit, level, value 88 and limit 85.
tAlarm Alarm(const char* slot, tAlarmLevel level) {
    return tAlarm{slot, "CPU package", "°C", level, 88, 85};
}

TEST(AlarmCommand, RunsWithTheAlarmInItsEnvironmentOneAtATime) {
    test::tTempDir dir;
    const std::string log = (dir / "runs.txt").string();
    // Each run notes its start, waits a little and notes its end: runs that
    // overlapped would interleave their lines.
    const std::string script = dir.Dir() + "on-alarm.sh";
    // The script receives "first arg" as a single $1, which shows the command line is split with
    // shell-style quoting. $2 is the log path.
    dir.Write("on-alarm.sh",
              "#!/bin/sh\n"
              "echo \"start $1 $CALORIX_SLOT|$CALORIX_NAME|$CALORIX_LEVEL|$CALORIX_VALUE|"
              "$CALORIX_LIMIT|$CALORIX_UNIT\" >> \"$2\"\n"
              "sleep 0.2\n"
              "echo end >> \"$2\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::vector<std::string> reports;
    std::mutex reportsMutex;
    {
        // The callback can be called from the command's worker thread, so it locks before touching
        // reports.
        tAlarmCommand command([&](const std::string& line) {
            std::lock_guard lock(reportsMutex);
            reports.push_back(line);
        });
        const std::string commandLine = "'" + script + "' \"first arg\" '" + log + "'";
        // All three runs are queued before any finishes. With a 0.2 s sleep in each, overlapping
        // runs would show two "start" lines before an "end".
        command.Run(commandLine, Alarm("T1", tAlarmLevel::Critical));
        command.Run(commandLine, Alarm("T2", tAlarmLevel::None));
        command.Run(commandLine, Alarm("T3", tAlarmLevel::Lost));
        command.WaitIdle();
    }
    EXPECT_EQ(ReadAll(log),
              "start first arg T1|CPU package|critical|88|85|°C\nend\n"
              "start first arg T2|CPU package|cleared|88|85|°C\nend\n"
              "start first arg T3|CPU package|lost||85|°C\nend\n");
    // Runs that exit normally report nothing.
    EXPECT_TRUE(reports.empty());
}

TEST(AlarmCommand, ARunPastItsTimeIsEndedAndFailuresAreReported) {
    test::tTempDir dir;
    std::vector<std::string> reports;
    std::mutex reportsMutex;
    const auto report = [&](const std::string& line) {
        std::lock_guard lock(reportsMutex);
        reports.push_back(line);
    };
    // 300 ms is the time allowed for each run. The report rounds it to whole seconds, which is why
    // the expected text says "0 s".
    tAlarmCommand command(report, 300ms);
    const auto started = std::chrono::steady_clock::now();
    // The shell's child (sleep) is in the command's group and ends with it.
    command.Run("sh -c 'sleep 30; touch " + dir.Dir() + "late'", Alarm("T1", tAlarmLevel::Warning));
    command.Run("/nonexistent/alarm-program", Alarm("T1", tAlarmLevel::None));
    command.Run("sh -c 'exit 3'", Alarm("F1", tAlarmLevel::Warning));
    command.WaitIdle();
    // The 30 s sleep must have been cut short, or WaitIdle would take well past this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    // The pause gives a surviving sleep child time to create "late", so its absence shows the
    // whole group was ended.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(dir / "late"));
    std::lock_guard lock(reportsMutex);
    // One report per failure, in run order: timeout, failed start, nonzero exit.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_NE(reports[0].find("for T1 ended after 0 s"), std::string::npos) << reports[0];
    EXPECT_NE(reports[1].find("could not start"), std::string::npos) << reports[1];
    EXPECT_NE(reports[2].find("exit code 3"), std::string::npos) << reports[2];
}

// Plays the desktop's notification service on a private session bus and
// records what it was asked to show.
class tNotificationService {
public:
    struct tNotice {
        uint32_t replaces = 0;
        std::string summary, body;
    };

    // On any early return, m_ready stays false, no thread starts, and the destructor only releases
    // the bus.
    explicit tNotificationService(const std::string& address) {
        if (sd_bus_new(&m_bus) < 0) return;
        sd_bus_set_address(m_bus, address.c_str());
        sd_bus_set_bus_client(m_bus, 1);
        if (sd_bus_start(m_bus) < 0) return;
        sd_bus_add_object_vtable(m_bus, nullptr, "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications", kVtable, this);
        // Ready is true only if the well-known name was acquired, so the guard under test can find
        // this service.
        m_ready = sd_bus_request_name(m_bus, "org.freedesktop.Notifications", 0) >= 0;
        m_thread = std::thread([this] {
            while (!m_stop) {
                // Handles messages until none are pending, then waits at most 50000 µs, so m_stop
                // is seen within about 50 ms.
                if (sd_bus_process(m_bus, nullptr) > 0) continue;
                sd_bus_wait(m_bus, 50000);
            }
        });
    }
    ~tNotificationService() {
        m_stop = true;
        // The thread is joined before the bus is closed, because the loop still uses m_bus.
        if (m_thread.joinable()) m_thread.join();
        if (m_bus != nullptr) sd_bus_flush_close_unref(m_bus);
    }
    bool Ready() const { return m_ready; }
    std::vector<tNotice> Notices() {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }

private:
    // Reads only the first five arguments (app, replaces id, icon, summary, body). The actions,
    // hints and timeout that follow are not read.
    static int OnNotify(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* service = static_cast<tNotificationService*>(self);
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        uint32_t replaces = 0;
        sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
        std::lock_guard lock(service->m_mutex);
        service->m_notices.push_back({replaces, summary, body});
        // A nonzero replaces id is echoed back. Otherwise ids count up from m_lastId, so the first
        // new notice gets 41.
        const uint32_t id = replaces != 0 ? replaces : ++service->m_lastId;
        return sd_bus_reply_method_return(m, "u", id);
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", OnNotify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};

    sd_bus* m_bus = nullptr;
    bool m_ready = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Guards m_notices and m_lastId, which the bus thread and Notices() both touch.
    std::mutex m_mutex;
    std::vector<tNotice> m_notices;
    uint32_t m_lastId = 40;
};

TEST(MonitorGuard, ChangesReachTheLogsAndTheDesktopReplacingTheSlotsNotice) {
    test::tPrivateBus daemon;
    ASSERT_FALSE(daemon.address.empty()) << "dbus-daemon could not start";
    test::tEnvGuard session("DBUS_SESSION_BUS_ADDRESS", daemon.address);
    tNotificationService service(daemon.address);
    ASSERT_TRUE(service.Ready());

    test::tTempDir dir;
    bool debug = true;
    tEventLog events(dir / "CXEvents.txt", debug);
    tMessages messages;
    messages.SetText("AlarmCritical", "Critical");
    messages.SetText("AlarmCleared", "Back to normal");
    messages.SetText("AlarmLimit", "limit");
    std::FILE* lines = std::tmpfile();
    tMonitorGuard guard(events, messages, lines);

    tReadingSet rs;
    tSettings settings;
    // kNoValue16 marks every other sensor as absent, so only T[0] (slot T1) can raise an alarm.
    for (int n = 0; n < 10; ++n) rs.sample.T[n] = rs.sample.F[n] = kNoValue16;
    settings.nameT[0] = "CPU";
    settings.critT[0] = 85;
    // With 2, a change takes two passes in a row: the first pass returns nothing and the second
    // returns the change.
    settings.AlarmReadings = 2;
    // Temperatures are in hundredths of a degree: 9000 shows as "90 °C" and is above critT 85.
    rs.sample.T[0] = 9000;
    EXPECT_TRUE(guard.AfterPass(rs, settings).empty());
    // Each pass returns the alarm changes it produced; the count here is that of the one change.
    ASSERT_EQ(guard.AfterPass(rs, settings).size(), 1u);
    rs.sample.T[0] = 6000;
    // Clearing takes as many readings back inside as rising.
    EXPECT_TRUE(guard.AfterPass(rs, settings).empty());
    ASSERT_EQ(guard.AfterPass(rs, settings).size(), 1u);

    // Outlets may deliver on other threads, so the test waits before inspecting the notices, the
    // lines and the log.
    guard.WaitForOutlets();
    const std::vector<tNotificationService::tNotice> notices = service.Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].summary, "CPU: Critical");
    EXPECT_EQ(notices[0].body, "90 °C (limit 85 °C)");
    EXPECT_EQ(notices[0].replaces, 0u);
    EXPECT_EQ(notices[1].summary, "CPU: Back to normal");
    // 41 is the id the fake service gave the first notice, so the cleared notice replaces it in
    // place.
    EXPECT_EQ(notices[1].replaces, 41u) << "the slot's notice is replaced, not stacked";

    std::rewind(lines);
    char buffer[512] = {};
    // Reads at most 511 bytes, leaving the buffer zero-terminated.
    const size_t length = std::fread(buffer, 1, sizeof buffer - 1, lines);
    std::fclose(lines);
    EXPECT_EQ(std::string(buffer, length),
              "Alarm T1 CPU: critical 90 °C (limit 85 °C)\n"
              "Alarm T1 CPU: cleared 60 °C (limit 85 °C)\n");
    const std::string log = ReadAll(dir / "CXEvents.txt");
    // The log line carries the same text as the stream line, preceded by "] ".
    EXPECT_NE(log.find("] Alarm T1 CPU: critical 90 °C (limit 85 °C)"), std::string::npos) << log;
}

TEST(MonitorGuard, WithoutANotificationServiceTheLogsCarryTheAlarm) {
    test::tPrivateBus daemon;
    ASSERT_FALSE(daemon.address.empty()) << "dbus-daemon could not start";
    test::tEnvGuard session("DBUS_SESSION_BUS_ADDRESS", daemon.address);
    test::tTempDir dir;
    bool debug = true;
    tEventLog events(dir / "CXEvents.txt", debug);
    tMessages messages;
    // No Notify handler is registered on this bus, and a null stream means no line output.
    tMonitorGuard guard(events, messages, nullptr);
    tReadingSet rs;
    tSettings settings;
    for (int n = 0; n < 10; ++n) rs.sample.T[n] = rs.sample.F[n] = kNoValue16;
    settings.warnT[0] = 50;
    // With 1, every pass that crosses a limit returns a change at once: 5500 gives warning 55
    // against warnT 50, and 4000 gives cleared 40.
    settings.AlarmReadings = 1;
    rs.sample.T[0] = 5500;
    ASSERT_EQ(guard.AfterPass(rs, settings).size(), 1u);
    rs.sample.T[0] = 4000;
    ASSERT_EQ(guard.AfterPass(rs, settings).size(), 1u);
    guard.WaitForOutlets();
    const std::string log = ReadAll(dir / "CXEvents.txt");
    EXPECT_NE(log.find("Alarm T1: warning 55"), std::string::npos) << log;
    EXPECT_NE(log.find("Alarm T1: cleared 40"), std::string::npos) << log;
    // Said once, not at every change.
    const size_t first = log.find("No desktop notification service");
    ASSERT_NE(first, std::string::npos);
    // Searching again from just past the first hit proves the missing-service message was logged
    // only once.
    EXPECT_EQ(log.find("No desktop notification service", first + 1), std::string::npos);
}

}  // namespace
}  // namespace cx
