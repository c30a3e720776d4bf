#include "monitor/app/SystemEvents.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "AppFixture.h"
#include "support/PrivateBus.h"

namespace cx {
namespace {

using test::ProcessEventsUntil;

TEST(SystemEvents, EndSignalsArriveThroughTheEventLoop) {
    test::TestApplication();
    std::vector<int> received;
    {
        tTerminationSignals watcher([&](int signal) { received.push_back(signal); });
        ASSERT_TRUE(watcher.IsWatching());
        // A second watcher in the same process watches nothing.
        tTerminationSignals second([](int) {});
        EXPECT_FALSE(second.IsWatching());
        ::raise(SIGHUP);
        ::raise(SIGINT);
        ::raise(SIGTERM);
        ASSERT_TRUE(ProcessEventsUntil([&] { return received.size() == 3; }));
        EXPECT_EQ(received, (std::vector<int>{SIGHUP, SIGINT, SIGTERM}));
    }
    // Gone with the watcher: the default action is back.
    struct sigaction action {};
    ::sigaction(SIGTERM, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
}

// `systemctl reload calorix` sends SIGHUP to the service's monitor: with a
// reload callback a SIGHUP that a process sent reads the settings again
// instead of ending the monitor; the other signals still end it.
TEST(SystemEvents, SigHupFromAProcessAsksForAReload) {
    test::TestApplication();
    std::vector<int> ended;
    int reloads = 0;
    tTerminationSignals watcher([&](int signal) { ended.push_back(signal); }, [&] { ++reloads; });
    ASSERT_TRUE(watcher.IsWatching());
    ::kill(::getpid(), SIGHUP);
    ::raise(SIGINT);
    ASSERT_TRUE(ProcessEventsUntil([&] { return reloads == 1 && ended.size() == 1; }));
    EXPECT_EQ(ended, std::vector<int>{SIGINT});
}

// `nohup calorix &` died of the SIGHUP it was meant to survive: the watcher
// replaced an inherited SIG_IGN. Ignored hang-ups and interrupts stay
// ignored; SIGTERM is watched whatever it was.
TEST(SystemEvents, NohupDiesOfSigHup) {
    test::TestApplication();
    for (const int ignored : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(ignored);
        ::signal(ignored, SIG_IGN);
        std::vector<int> received;
        {
            tTerminationSignals watcher([&](int signal) { received.push_back(signal); });
            ASSERT_TRUE(watcher.IsWatching());
            struct sigaction action {};
            ::sigaction(ignored, nullptr, &action);
            EXPECT_EQ(action.sa_handler, SIG_IGN);
            ::raise(ignored);
            ::raise(SIGTERM);
            ASSERT_TRUE(ProcessEventsUntil([&] { return !received.empty(); }));
            EXPECT_EQ(received, std::vector<int>{SIGTERM});
        }
        struct sigaction action {};
        ::sigaction(ignored, nullptr, &action);
        EXPECT_EQ(action.sa_handler, SIG_IGN);
        ::signal(ignored, SIG_DFL);
    }
}

// Sets DBUS_SYSTEM_BUS_ADDRESS for the test and puts it back afterwards.
class tSystemBusAddress {
public:
    explicit tSystemBusAddress(const std::string& address) {
        if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) m_old = old;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~tSystemBusAddress() {
        if (m_old) {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_old->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }

private:
    std::optional<std::string> m_old;
};

TEST(SystemEvents, SleepAndWakeComeFromLogindsSignal) {
    test::TestApplication();
    test::tPrivateBus daemon;
    if (daemon.address.empty()) GTEST_SKIP() << "dbus-daemon could not start";
    tSystemBusAddress address(daemon.address);

    std::vector<bool> received;
    tSleepWatcher watcher([&](bool goingToSleep) { received.push_back(goingToSleep); });
    ASSERT_TRUE(watcher.IsWatching());

    // Plays logind: owns its name and says the system goes to sleep and woke.
    sd_bus* logind = nullptr;
    ASSERT_GE(::sd_bus_open_system(&logind), 0);
    ASSERT_GE(::sd_bus_request_name(logind, "org.freedesktop.login1", 0), 0);
    const auto sendSignal = [&](int goingToSleep) {
        ::sd_bus_emit_signal(logind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                             "PrepareForSleep", "b", goingToSleep);
        ::sd_bus_flush(logind);
    };
    // The watcher's match is installed without waiting for it: the first
    // signal is sent until it is heard.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        if (received.empty()) sendSignal(1);
        return !received.empty();
    }));
    sendSignal(0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return received.size() >= 2 && !received.back(); }));
    EXPECT_TRUE(received.front());
    ::sd_bus_flush_close_unref(logind);
}

TEST(SystemEvents, NoSystemBusMeansNothingIsWatched) {
    test::TestApplication();
    tSystemBusAddress address("unix:path=/nonexistent/calorix-test-bus");
    tSleepWatcher watcher([](bool) {});
    EXPECT_FALSE(watcher.IsWatching());
}

}  // namespace
}  // namespace cx
