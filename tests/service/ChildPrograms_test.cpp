// The supervised programs as real processes.
#include "service/ChildPrograms.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/AtomicFile.h"
#include "service/ServiceProcess.h"

namespace cx {
namespace {

using namespace std::chrono_literals;

// Whether the process has ended and waits to be reaped.
bool IsZombie(pid_t pid) {
    const std::string stat =
        ReadWholeFile("/proc/" + std::to_string(pid) + "/stat").value_or(std::string());
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close, 4, ") Z ") == 0;
}

// The supervisor finds an ended program only at its next check; the end
// itself is noted when it happens, so the run's length is its own.
TEST(ChildPrograms, TheEndOfARunIsNotedWhenItHappensNotWhenItIsFound) {
    const IClock& clock = SystemClock();
    tChildPrograms programs(clock);
    const uint64_t startMs = clock.MonotonicMilliseconds();
    const pid_t pid = programs.Start("true");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return IsZombie(pid); }, 10s));
    const uint64_t zombieSeenMs = clock.MonotonicMilliseconds();
    // The check comes well after the end.
    std::this_thread::sleep_for(2500ms);
    ASSERT_FALSE(programs.IsRunning(pid));
    const uint64_t endedMs = programs.EndedAtMs(pid);
    EXPECT_GE(endedMs, startMs);
    EXPECT_LE(endedMs, zombieSeenMs + 1000) << "the end was taken at the check";
}

}  // namespace
}  // namespace cx
