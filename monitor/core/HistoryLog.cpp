#include "monitor/core/HistoryLog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "settings/Formats.h"

namespace cx {

namespace {

// Tolerances of one family: how far the newest value may lie from the previous
// one, and how far the previous one may stick out of its neighbours.
template <char kFamily>
int JumpTolerance(int previous) {
    if constexpr (kFamily == 'T') {
        return 2000;
    } else {
        return std::abs(previous) / 4;
    }
}
template <char kFamily>
int SpikeMargin(int beforePrevious) {
    if constexpr (kFamily == 'T') {
        return 500;
    } else {
        return std::abs(beforePrevious) / 16;
    }
}

template <char kFamily>
bool IsJump(int newest, int previous) {
    const int tolerance = JumpTolerance<kFamily>(previous);
    return newest < previous - tolerance || newest > previous + tolerance;
}
template <char kFamily>
bool IsSpike(int newest, int previous, int before) {
    const int margin = SpikeMargin<kFamily>(before);
    return previous < std::min(newest, before) - margin ||
           previous > std::max(newest, before) + margin;
}

// Whether any slot of the family needs a look. This runs for every row
// added, nearly always finds nothing and is written without branches so the
// compiler can test all ten slots at once.
template <char kFamily>
bool AnyToClean(const int16_t* n, const int16_t* p, const int16_t* q) {
    bool any = false;
    for (int slot = 0; slot < 10; ++slot) {
        const int newest = n[slot], previous = p[slot], before = q[slot];
        const bool skip = (newest == kNoValue16) | (previous == kNoValue16);
        const bool spike = (before != kNoValue16) & IsSpike<kFamily>(newest, previous, before);
        const bool check = !skip;
        any |= check & (IsJump<kFamily>(newest, previous) | spike);
    }
    return any;
}

std::string FaultyLine(char family, int slot, int value, int reference) {
    return std::string("Removed faulty ") + family + std::to_string(slot + 1) + ": " +
           std::to_string(value) + " (" + std::to_string(reference) + ")";
}

// The slots of one family in a packed row, read and written through copies:
// the rows' 16-bit fields sit at odd addresses.
int16_t SlotValue(const tSample& row, int16_t (tSample::*family)[10], int slot) {
    int16_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(&(row.*family)) + slot * sizeof value,
                sizeof value);
    return value;
}
void SetSlotValue(tSample& row, int16_t (tSample::*family)[10], int slot, int16_t value) {
    std::memcpy(reinterpret_cast<char*>(&(row.*family)) + slot * sizeof value, &value,
                sizeof value);
}

// Whether a neighbouring reading confirms a value that jumped away from the
// row before it: the step is still there when the neighbour lies within the
// tolerance of the value and itself beyond the tolerance from that row.
template <char kFamily>
bool ConfirmsJump(int neighbour, int value, int previous) {
    return neighbour != kNoValue16 && !IsJump<kFamily>(neighbour, value) &&
           IsJump<kFamily>(neighbour, previous);
}

// Decides the values of the family that wait for confirmation, now that the
// next reading is in the log. A reading that confirms a waiting value shows a
// real step, which stays. Any other reading, or one without a value, shows
// the waiting value to have been a one-reading spike: where it froze in a row
// of its own that row's slot becomes the marker; where this reading overwrote
// it in the open row it is gone already. Either way it is logged once.
template <char kFamily>
void DecideSuspects(tT& log, int16_t (tSample::*family)[10], tSlotWatch& watch,
                    const int16_t* reading, const tEventLog& events) {
    for (int slot = 0; slot < 10; ++slot) {
        const int32_t row = watch.suspectRow[slot];
        if (row < 0) continue;
        watch.suspectRow[slot] = -1;
        --log.watch.suspects;
        const int suspect = watch.last[slot];
        if (ConfirmsJump<kFamily>(reading[slot], suspect, watch.reference[slot])) continue;
        if (row < log.count && SlotValue(log.rows[row], family, slot) == suspect) {
            SetSlotValue(log.rows[row], family, slot, kNoValue16);
        }
        events.WriteEvent(FaultyLine(kFamily, slot, suspect, watch.reference[slot]));
    }
}

// Cleans one family of ten slots in the rows N (newest), P and Q (the two
// before it). A value of N that jumps too far from P is real when the reading
// before it confirms it (a step that reading began in the open row);
// otherwise it waits for the next reading.
// A P that sticks out of both neighbours is a one-row spike and takes Q's value.
template <char kFamily>
void CleanFamily(int16_t* n, int16_t* p, const int16_t* q, tT& log, tSlotWatch& watch,
                 bool repeat, const tEventLog& events) {
    for (int slot = 0; slot < 10; ++slot) {
        if (n[slot] == kNoValue16 || p[slot] == kNoValue16) continue;
        const int newest = n[slot];
        const int previous = p[slot];
        if (IsJump<kFamily>(newest, previous)) {
            const bool confirmed =
                !repeat && ConfirmsJump<kFamily>(watch.last[slot], newest, previous);
            if (!confirmed && watch.suspectRow[slot] < 0) {
                watch.suspectRow[slot] = log.count;
                watch.reference[slot] = static_cast<int16_t>(previous);
                ++log.watch.suspects;
            }
            continue;
        }
        if (q[slot] == kNoValue16) continue;
        if (IsSpike<kFamily>(newest, previous, q[slot])) {
            p[slot] = q[slot];
            events.WriteEvent(std::string("Removed gap ") + kFamily + std::to_string(slot + 1) +
                              ": " + std::to_string(previous));
        }
    }
}

// Cleans one family of the newest rows through aligned copies of its slots,
// then remembers the reading for the next one. A repeat of the last reading
// (the same sample added again) neither decides nor confirms anything.
template <char kFamily>
void CleanFamilyOf(tT& log, int16_t (tSample::*family)[10], tSlotWatch& watch, bool clean,
                   bool repeat, const tEventLog& events) {
    tSample& newest = log.rows[log.count];
    int16_t reading[10];
    std::memcpy(reading, &(newest.*family), sizeof reading);
    if (clean) {
        if (log.watch.suspects > 0 && !repeat) {
            DecideSuspects<kFamily>(log, family, watch, reading, events);
        }
        tSample& previous = log.rows[log.count - 1];
        const tSample& before = log.rows[log.count - 2];
        int16_t n[10], p[10], q[10];
        std::memcpy(n, reading, sizeof n);
        std::memcpy(p, &(previous.*family), sizeof p);
        std::memcpy(q, &(before.*family), sizeof q);
        if (AnyToClean<kFamily>(n, p, q)) {
            CleanFamily<kFamily>(n, p, q, log, watch, repeat, events);
            std::memcpy(&(previous.*family), p, sizeof p);
        }
    }
    if (!repeat) std::memcpy(watch.last.data(), reading, sizeof reading);
}

// Forgets every value waiting for confirmation: they stay as they are.
void ForgetSuspects(tJumpWatch& watch) {
    for (tSlotWatch* family : {&watch.T, &watch.V, &watch.F}) family->suspectRow.fill(-1);
    watch.suspects = 0;
}

void CleanNewestRows(tT& log, bool ignoreNonsense, const tEventLog& events) {
    const bool clean = ignoreNonsense && log.count > 1;
    if (!clean && log.watch.suspects > 0) ForgetSuspects(log.watch);
    const TDateTime time = log.rows[log.count].time;
    const bool repeat = time == log.watch.readingTime;
    CleanFamilyOf<'T'>(log, &tSample::T, log.watch.T, clean, repeat, events);
    CleanFamilyOf<'V'>(log, &tSample::V, log.watch.V, clean, repeat, events);
    CleanFamilyOf<'F'>(log, &tSample::F, log.watch.F, clean, repeat, events);
    log.watch.readingTime = time;
}

// Moves the rows of the waiting values down by `dropped` rows cut from the
// front of the log; a value whose row was cut waits no more.
void ShiftSuspects(tJumpWatch& watch, int32_t dropped) {
    for (tSlotWatch* family : {&watch.T, &watch.V, &watch.F}) {
        for (int32_t& row : family->suspectRow) {
            if (row < 0) continue;
            row -= dropped;
            if (row < 0) {
                row = -1;
                --watch.suspects;
            }
        }
    }
}

// Drops the rows that have left the span, keeping the first two rows older
// than the span in front of it so that a chart of the whole span starts its
// lines at the left edge. Everything that can fail happens before the arrays
// change, so a failure leaves the log as it was.
void Crop(tT& log, TDateTime now, double span, const tHistoryInput& input) {
    input.events.WriteEvent("Cropping log");
    int32_t i = log.count;
    while (i > 1 && !(now - log.rows[i].time > span)) --i;
    if (now - log.rows[i].time > span) {
        input.events.WriteEvent("Deleting data up to " +
                                FormatDateTime("c", log.rows[i].time, input.locale));
    }
    if (i > 1) {
        log.rows.erase(log.rows.begin(), log.rows.begin() + (i - 1));
        log.rows2.erase(log.rows2.begin(), log.rows2.begin() + (i - 1));
        ShiftSuspects(log.watch, i - 1);
        DropFrontPeaks(log, size_t(i - 1));
    }
    log.count = log.count - i + 1;
    log.cropLimit = log.count + 100;
}

// Grows both arrays by one row; when the second cannot grow the first is
// shrunk back, so the arrays never differ in length.
void AppendRow(tT& log) {
    log.rows.emplace_back();
    try {
        log.rows2.emplace_back();
    } catch (...) {
        log.rows.pop_back();
        throw;
    }
    ++log.count;
}

}  // namespace

void MakeBreakRow(TDateTime time, tSample& row, tSample2& row2) {
    // Built in aligned locals and copied whole: the rows are packed.
    tSample r{};
    r.time = time;
    for (int i = 0; i < 10; ++i) r.T[i] = r.V[i] = r.F[i] = kNoValue16;
    for (int i = 0; i < 4; ++i) {
        r.CPU[i] = kNoValue16;
        r.NetIn[i] = r.NetOut[i] = kNoValue32;
    }
    r.MemUsed = r.MemFree = r.PageUsed = r.PageFree = kNoValue32;
    r.Cache = r.Clock = r.BatRemaining = kNoValue32;
    r.BatFull = 0;
    r.OnMains = 0;
    std::memcpy(&row, &r, sizeof r);

    tSample2 r2{};
    r2.time = time;
    r2.ActiveSeconds = kNoValue32;
    for (int i = 0; i < 10; ++i) {
        r2.Reserved1[i] = r2.Reserved2[i] = r2.Reserved3[i] = r2.Reserved4[i] = kNoValue32;
    }
    std::memcpy(&row2, &r2, sizeof r2);
}

bool IsBreakRow(const tSample& row) {
    tSample breakRow;
    tSample2 breakRow2;
    MakeBreakRow(row.time, breakRow, breakRow2);
    return std::memcmp(&breakRow, &row, sizeof breakRow) == 0;
}

std::optional<int32_t> NewestDataRow(const tT& log) {
    for (int32_t i = log.count; i >= 0; --i) {
        const tSample& row = log.rows[size_t(i)];
        if (IsPlausibleRowTime(row.time) && !IsBreakRow(row)) return i;
    }
    return std::nullopt;
}

void AddBreakValue(tT& log, TDateTime nowUTC, const tEventLog& events) {
    try {
        AppendRow(log);
        MakeBreakRow(nowUTC, log.rows[log.count], log.rows2[log.count]);
    } catch (const std::exception& e) {
        events.WriteEvent(std::string("abv1 ") + e.what());
    }
}

void AddToStats(tT& log, const tHistoryInput& input, bool force, double gapLimit, double step,
                double span) {
    const TDateTime now = input.sample.time;
    try {
        const bool openRow = force || log.count < 1 || now - log.rows[log.count - 1].time > step;
        if (openRow) {
            if (log.count > 0 &&
                log.rows[log.count].time - log.rows[log.count - 1].time > gapLimit) {
                AddBreakValue(log, input.nowUTC, input.events);
                input.events.WriteEvent("Discarding too old value.");
            }
            AppendRow(log);
        }
        log.rows[log.count] = input.sample;
        log.rows2[log.count] = input.sample2;
        CleanNewestRows(log, input.ignoreNonsense, input.events);
        FoldIntoPeaks(log, openRow);
    } catch (const std::exception& e) {
        input.events.WriteEvent(std::string("ats1 ") + e.what());
    }

    // A log of fewer than two rows has nothing to crop.
    if (log.count <= log.cropLimit || log.count < 1) return;
    try {
        Crop(log, now, span, input);
    } catch (const std::exception& e) {
        input.events.WriteEvent(std::string("ats2 ") + e.what());
    }
}

void ResetLog(tT& log) {
    log.rows.clear();
    log.rows2.clear();
    ClearPeaks(log);
    log.count = -1;
    log.cropLimit = 100;
    log.watch = tJumpWatch{};
}

}  // namespace cx
