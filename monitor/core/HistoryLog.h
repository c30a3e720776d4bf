#pragma once
// One rolling history of samples (the 8-hour, 7-day or 1-year log) and the
// routines that add rows to it: the open row, thinning by step, break rows
// across gaps, cleaning of implausible values and cropping to the span.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "monitor/core/HistoryPeaks.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "readings/Sample.h"
#include "settings/EventLog.h"

namespace cx {

// What the cleaning of one family of ten slots (temperatures, voltages or
// fans) remembers from one reading to the next.
struct tSlotWatch {
    // The values of the last reading added, the marker before the first.
    std::array<int16_t, 10> last = Filled<int16_t>(kNoValue16);
    // The row of a value that jumped away from the row before it and waits
    // for the next reading to confirm it; -1 when none waits.
    std::array<int32_t, 10> suspectRow = Filled<int32_t>(-1);
    // The value of the row before it, which the event-log line names.
    std::array<int16_t, 10> reference = Filled<int16_t>(kNoValue16);

private:
    template <typename tValue>
    static constexpr std::array<tValue, 10> Filled(tValue value) {
        std::array<tValue, 10> values{};
        values.fill(value);
        return values;
    }
};

// The cleaning's memory of one log. It lives in memory only: the files hold
// the rows alone, and a log read from disk starts with a fresh watch.
struct tJumpWatch {
    TDateTime readingTime = -1;  // the time of the last reading added
    tSlotWatch T, V, F;
    int32_t suspects = 0;  // how many values wait for confirmation
};

// A history log. The arrays always hold count + 1 rows (indices 0..count);
// count -1 is an empty log. The row at index count is the open row, which
// each sample overwrites until the log's step has passed.
struct tT {
    int32_t count = 0;
    int32_t cropLimit = 0;
    // A fresh log has count 0, so its first insertion leaves this all-zero
    // row (time 0) at index 0, outside every chart span.
    std::vector<tSample> rows = std::vector<tSample>(1);
    std::vector<tSample2> rows2 = std::vector<tSample2>(1);
    tJumpWatch watch;
    // The logs that thin many readings into one row keep the temperature
    // peaks of each row's step beside it (HistoryPeaks.h).
    bool keepsPeaks = false;
    std::vector<tStepPeaks> peaks;
    tPeakTracker peakTracker;
};

// An empty log that keeps the peaks of its rows' steps.
inline tT LogWithPeaks() {
    tT log;
    log.keepsPeaks = true;
    return log;
}

// Step, gap limit and span of one log, as day fractions, and its file stem.
struct tLogParams {
    double step;
    double gapLimit;
    double span;
    const char* stem;
};

inline constexpr tLogParams kLog8h{1.0 / 4320, 1.0 / 864, 1.0 / 3, "Calorix8h.log"};
inline constexpr tLogParams kLog7d{1.0 / 288, 1.0 / 57.6, 7.0, "Calorix7d.log"};
inline constexpr tLogParams kLog1a{1.0 / 6, 5.0 / 6, 366.0, "Calorix1a.log"};

// The three logs of a program, owned by it and passed by reference.
struct tHistories {
    tT log8h;
    tT log7d = LogWithPeaks();
    tT log1a = LogWithPeaks();
};

// What adding a sample to a log needs from the program.
struct tHistoryInput {
    const tSample& sample;
    const tSample2& sample2;
    TDateTime nowUTC;     // the time a break row gets
    bool ignoreNonsense;  // clean faulty values and spikes
    const tEventLog& events;
    const tLocaleFormats& locale;  // for the time in "Deleting data up to "
};

// The times a stored row may carry: from the start of 1990 up to the end of
// 2200. A time outside them, or one that is not a number, was never written
// by a working clock, and a row with it is read as a break row.
inline constexpr TDateTime kFirstRowTime = 32874;   // 1990-01-01
inline constexpr TDateTime kRowTimeLimit = 109940;  // 2201-01-01
inline bool IsPlausibleRowTime(TDateTime time) {
    return time >= kFirstRowTime && time < kRowTimeLimit;
}

// Whether a time lies within the dates a TDateTime can name, the years 1 to
// 9999, over which every date conversion is defined: the pictures place and
// label nothing by a time outside them. A time that is not a number lies
// outside.
inline bool IsDrawableTime(TDateTime time) {
    return time >= -693593.0 && time < 2958466.0;
}

// A break row pair stamped `time`: every value the no-value marker, no battery.
void MakeBreakRow(TDateTime time, tSample& row, tSample2& row2);

// Whether the row is a break row (as MakeBreakRow makes them, whatever its time).
bool IsBreakRow(const tSample& row);

// The index of the newest row that holds readings at a plausible time: not a
// break row, and not the all-zero row of time 0 that a fresh log starts with.
// Nothing when the log holds no such row.
std::optional<int32_t> NewestDataRow(const tT& log);

// Appends a break row pair stamped `nowUTC`.
void AddBreakValue(tT& log, TDateTime nowUTC, const tEventLog& events);

// Adds the current sample to the log: overwrites the open row or, when the
// step has passed (or `force` is set), opens a new one, with a break row first
// when the previous rows lie more than `gapLimit` apart; then cleans the
// newest rows, folds the reading as kept into the peaks of its row (in a log
// that keeps peaks) and crops the log to `span` when its count exceeds the
// crop limit.
// A value that jumps beyond the tolerance from the row before it stays until
// the next reading decides: a next reading within the tolerance of it (and
// still beyond the tolerance from that row) shows a real step, which is kept;
// any other next reading shows a one-reading spike, which becomes the marker
// and is logged once as "Removed faulty".
void AddToStats(tT& log, const tHistoryInput& input, bool force, double gapLimit, double step,
                double span);

// Empties a log: no rows, count -1, crop limit 100.
void ResetLog(tT& log);

}  // namespace cx
