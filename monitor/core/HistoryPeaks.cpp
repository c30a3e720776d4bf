#include "monitor/core/HistoryPeaks.h"

#include <algorithm>
#include <cstring>

#include "monitor/core/HistoryLog.h"

namespace cx {

namespace {

// Widens the extremes of every slot by one reading per slot; a slot without
// a reading (the marker) changes nothing.
void Widen(tExtremes& extremes, const int16_t (&reading)[kTempSlots]) {
    for (int slot = 0; slot < kTempSlots; ++slot) {
        const int16_t v = reading[slot];
        if (v == kNoValue16) continue;
        if (extremes.low[slot] == kNoValue16 || v < extremes.low[slot]) extremes.low[slot] = v;
        if (extremes.high[slot] == kNoValue16 || v > extremes.high[slot]) extremes.high[slot] = v;
    }
}

// Widens the extremes by the last reading of a row, leaving out the slots
// whose reading the filter doubted.
void WidenByTrusted(tExtremes& extremes, const tPeakTracker::tRowState& state) {
    int16_t trusted[kTempSlots];
    for (int slot = 0; slot < kTempSlots; ++slot) {
        trusted[slot] = state.suspect[slot] ? kNoValue16 : state.last[slot];
    }
    Widen(extremes, trusted);
}

// The temperatures of a row, copied out of the packed record.
void TemperaturesOf(const tSample& row, int16_t (&out)[kTempSlots]) {
    std::memcpy(out, &row.T, sizeof out);
}

// The peaks of a row: its earlier readings and its last one.
tStepPeaks PeaksOf(TDateTime time, const tPeakTracker::tRowState& state) {
    tStepPeaks peaks;
    peaks.time = time;
    peaks.extremes = state.earlier;
    Widen(peaks.extremes, state.last);
    return peaks;
}

}  // namespace

tExtremes NoExtremes() {
    tExtremes extremes;
    std::fill(std::begin(extremes.low), std::end(extremes.low), kNoValue16);
    std::fill(std::begin(extremes.high), std::end(extremes.high), kNoValue16);
    return extremes;
}

const tStepPeaks* PeaksOfRow(const tT& log, int32_t index) {
    if (index < 0 || index > log.count || size_t(index) >= log.peaks.size()) return nullptr;
    const tStepPeaks& peaks = log.peaks[size_t(index)];
    // Exact comparison: an entry carries a byte copy of its row's stamp.
    if (peaks.time != log.rows[size_t(index)].time) return nullptr;
    return &peaks;
}

void FoldIntoPeaks(tT& log, bool openedRow) {
    if (!log.keepsPeaks || log.count < 0) return;
    // Rows added since the last fold (the new row, a break row before it)
    // get unstamped entries, which belong to no row.
    log.peaks.resize(size_t(log.count) + 1);
    tPeakTracker& tracker = log.peakTracker;
    const tSample& open = log.rows[size_t(log.count)];
    // The open row is known by the stamp of the row before it, which no
    // longer changes: its own stamp moves with every reading.
    const bool rowBefore = log.count >= 1;
    const TDateTime before = rowBefore ? TDateTime(log.rows[size_t(log.count) - 1].time) : 0;
    if (openedRow) {
        tracker.previous = tracker.open;
        tracker.open = {};
    } else if (tracker.open.tracked && rowBefore && tracker.open.rowBefore == before) {
        // The reading this one replaced is final: the filter never looks at
        // an overwritten reading again.
        WidenByTrusted(tracker.open.earlier, tracker.open);
    } else {
        // The open row came from elsewhere (a file, a break row added on its
        // own): its peaks start with this reading.
        tracker.open = {};
    }
    TemperaturesOf(open, tracker.open.last);
    for (int slot = 0; slot < kTempSlots; ++slot) {
        tracker.open.suspect[slot] = log.watch.T.suspectRow[size_t(slot)] == log.count;
    }
    tracker.open.tracked = true;
    tracker.open.time = open.time;
    tracker.open.rowBefore = before;
    log.peaks[size_t(log.count)] = PeaksOf(open.time, tracker.open);

    // The row before keeps its earlier readings; its last one is read again,
    // as the filter may have repaired it since. Nearly always it has not,
    // and its peaks stand as they were when it was open.
    if (!rowBefore || !tracker.previous.tracked) return;
    const tSample& previous = log.rows[size_t(log.count) - 1];
    if (previous.time != tracker.previous.time) return;
    int16_t kept[kTempSlots];
    TemperaturesOf(previous, kept);
    if (std::memcmp(kept, tracker.previous.last, sizeof kept) == 0 || IsBreakRow(previous)) return;
    std::memcpy(tracker.previous.last, kept, sizeof kept);
    log.peaks[size_t(log.count) - 1] = PeaksOf(previous.time, tracker.previous);
}

void DropFrontPeaks(tT& log, size_t rows) {
    log.peaks.erase(log.peaks.begin(), log.peaks.begin() + std::min(rows, log.peaks.size()));
}

void ClearPeaks(tT& log) {
    log.peaks.clear();
    log.peakTracker = {};
}

}  // namespace cx
