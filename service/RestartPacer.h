#pragma once
// How soon a supervised program that keeps ending may be started again. A run
// that ends within ten seconds of its start, or a start that fails outright,
// is a failed start. Up to four failed starts in a row the program is tried
// again at the supervisor's normal pace (a check every 5 s, the start 1 s
// later); from the fifth on, each further try waits twice as long as the one
// before, counted from the last start: 12 s, 24 s, ... up to five minutes. A
// run that lasts a minute brings back the normal pace. Runs between ten
// seconds and a minute keep the pace as it is.
#include <cstdint>

#include "platform/Clock.h"

namespace cx {

class tRestartPacer {
public:
    static constexpr uint64_t kFailedRunMs = 10'000;
    static constexpr uint64_t kSteadyRunMs = 60'000;
    static constexpr int kFailedStartsAtNormalPace = 4;
    static constexpr uint64_t kFirstWaitMs = 12'000;
    static constexpr uint64_t kLongestWaitMs = 300'000;

    explicit tRestartPacer(const IClock& clock) : m_clock(&clock) {}

    // A start was tried now; `started` is false when the program could not be
    // started at all. These three return true when the pace changed, so that
    // the caller logs one line for it.
    bool Started(bool started);
    // A check found the run ended; it had ended at `endedAtMs` on the clock.
    // The run's length counts from its start to that moment, not to the check.
    bool Ended(uint64_t endedAtMs);
    // A check found the run still going.
    bool StillRunning();

    // Whether the next try may be made now.
    bool Due() const;
    // The wait between tries while backing off; 0 at the normal pace.
    uint64_t WaitMs() const { return m_waitMs; }
    int FailedStartsInARow() const { return m_failedInARow; }

private:
    bool Failed();
    bool Steady();

    const IClock* m_clock;
    uint64_t m_lastStartMs = 0;
    uint64_t m_waitMs = 0;
    int m_failedInARow = 0;
    bool m_running = false;
};

}  // namespace cx
