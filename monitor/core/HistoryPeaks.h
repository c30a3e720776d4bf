#pragma once
// The peaks of the coarse histories. The 7-day and the 1-year log keep one
// row per step (5 minutes, 4 hours), the last reading of the step, so a short
// overheat between two rows would leave no trace in them. Beside their rows
// they keep, per row, the lowest and the highest temperature of every slot
// among the readings the row took in during its step.
//
// An entry belongs to its row only while both carry the same time stamp: the
// open row's entry follows its row's stamp, and wherever rows and entries
// could fall out of step (a file of another save, rows changed by hand) a
// stamp that differs means "no peaks" for the row, never a peak of another.
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/Clock.h"
#include "readings/Sample.h"

namespace cx {

struct tT;

// The lowest and highest temperature of each slot, in hundredths of a
// degree; the no-value marker in both where the slot had no reading.
struct tExtremes {
    int16_t low[kTempSlots];
    int16_t high[kTempSlots];
};

// Extremes with no reading in any slot.
tExtremes NoExtremes();

// The peaks of one row's step, stamped with the row's time. A new entry is
// stamped with no time at all (not a number), which no row carries.
struct tStepPeaks {
    TDateTime time = std::numeric_limits<double>::quiet_NaN();
    tExtremes extremes = NoExtremes();
};

// What the adding of samples remembers to build the peaks of the two newest
// rows. The filter that cleans the logs may still change a row's last
// reading when the next one comes (a one-reading spike), so each of the two
// rows keeps the extremes of its readings without the last one, which is
// read from the row itself every time. A reading the filter still doubts
// when the next one overwrites it in the open row never joins the earlier
// ones: a spike is gone with it, and a real step shows in the readings that
// confirm it.
struct tPeakTracker {
    struct tRowState {
        bool tracked = false;  // the readings of this row went through the tracker
        TDateTime time = 0;    // the row's stamp when its last reading was folded in
        TDateTime rowBefore = 0;  // the stamp of the row before it, which names the open row
        tExtremes earlier = NoExtremes();
        int16_t last[kTempSlots] = {};
        // The slots whose last reading jumped and waits for the next one to
        // confirm it (the filter's suspects).
        bool suspect[kTempSlots] = {};
    };
    tRowState open;
    tRowState previous;
};

// The peaks of row `index` of the log, or nothing when the row has none
// (no entry, an entry with another stamp, a break row).
const tStepPeaks* PeaksOfRow(const tT& log, int32_t index);

// Folds the reading that adding a sample just wrote into the log's open row
// (as the filter kept it) into that row's peaks, and brings the peaks of the
// row before it up to date with what the filter left of its last reading.
// `openedRow` tells whether the add opened a new row. Entries are added for
// rows added since (break rows among them), so the peaks stay one per row.
void FoldIntoPeaks(tT& log, bool openedRow);

// The log dropped its first `rows` rows: the peaks drop theirs.
void DropFrontPeaks(tT& log, size_t rows);

// The log's rows were replaced or emptied: no row has peaks any more and the
// tracker starts afresh.
void ClearPeaks(tT& log);

}  // namespace cx
