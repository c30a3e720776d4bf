/*
 * Paces restarts of one supervised program. Started, Ended and StillRunning record runs and count
 * short ones, Due tells the caller whether the wait since the last start has passed, and each
 * recorder returns true only when that wait changed.
 */
#include "service/RestartPacer.h"

#include <algorithm>

namespace cx {

bool tRestartPacer::Started(bool started) {
    m_lastStartMs = m_clock->MonotonicMilliseconds();
    m_running = started;
    return started ? false : Failed();
}

bool tRestartPacer::Ended(uint64_t endedAtMs) {
    if (!m_running) return false;
    m_running = false;
    // An end stamped before the start counts as a zero-length run, so a failure, instead of
    // wrapping around.
    const uint64_t lasted = endedAtMs > m_lastStartMs ? endedAtMs - m_lastStartMs : 0;
    if (lasted < kFailedRunMs) return Failed();
    if (lasted >= kSteadyRunMs) return Steady();
    return false;
}

bool tRestartPacer::StillRunning() {
    if (!m_running || m_clock->MonotonicMilliseconds() - m_lastStartMs < kSteadyRunMs) {
        return false;
    }
    return Steady();
}

bool tRestartPacer::Due() const {
    return m_waitMs == 0 || m_clock->MonotonicMilliseconds() - m_lastStartMs >= m_waitMs;
}

bool tRestartPacer::Failed() {
    ++m_failedInARow;
    if (m_failedInARow <= kFailedStartsAtNormalPace) return false;
    // The doubling stops at the longest wait long before the shift could overflow.
    const int doublings = std::min(m_failedInARow - kFailedStartsAtNormalPace - 1, 16);
    // After kFailedStartsAtNormalPace failures, the next waits kFirstWaitMs, the one after twice
    // that, then four times, up to kLongestWaitMs.
    const uint64_t wait = std::min(kFirstWaitMs << doublings, kLongestWaitMs);
    const bool changed = wait != m_waitMs;
    m_waitMs = wait;
    return changed;
}

bool tRestartPacer::Steady() {
    m_failedInARow = 0;
    const bool changed = m_waitMs != 0;
    m_waitMs = 0;
    return changed;
}

}  // namespace cx
