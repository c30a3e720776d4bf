/*
 * Saves, loads and empties the three history logs (8 h, 7 d, 1 a) together by handing each log to
 * the per-file helpers. WriteLogs and ReadLogs handle the logs in the same order: each stats log
 * comes before the peaks file of the same log.
 */
#include "monitor/core/HistoryStore.h"

#include "monitor/core/HistoryFiles.h"
#include "monitor/core/HistoryPeakFiles.h"
#include "monitor/core/ReadingCycle.h"
#include "platform/Clock.h"

namespace cx {

void WriteLogs(tCoreContext& context, bool keepBackup) {
    context.events.WriteEvent("Writing log");
    if (context.readValues) context.readValues(true);
    AddSampleToAllLogs(context, true);
    tHistories& h = context.histories;
    // The results are joined with &= and not &&, so a failed log does not stop the two after it
    // from being written; `written` stays true only when all three succeed.
    bool written = WriteStatsLog(h.log8h, context.settingsDir, kLog8h.stem, keepBackup,
                                 context.events);
    written &= WriteStatsLog(h.log7d, context.settingsDir, kLog7d.stem, keepBackup, context.events);
    written &= WriteStatsLog(h.log1a, context.settingsDir, kLog1a.stem, keepBackup, context.events);
    // The fleet's alarm for a monitor that stopped saving watches this time.
    if (written) {
        // CurrentUTC is in days, as a TDateTime; taking away the epoch's day number and
        // multiplying by 86400 gives Unix seconds, so a time one day after the epoch is stored as
        // 86400.
        context.rs.historySaveTime = (CurrentUTC(context) - kUnixEpochDays) * 86400.0;
    }
    // The peaks after the rows they belong to.
    WriteStepPeaks(h.log7d, context.settingsDir, kLog7d.stem, keepBackup, context.events);
    WriteStepPeaks(h.log1a, context.settingsDir, kLog1a.stem, keepBackup, context.events);
}

void ReadLogs(tCoreContext& context, tLogLoad mode) {
    tHistories& h = context.histories;
    ReadStatsLog(h.log8h, context.settingsDir, kLog8h.stem, context.events, mode);
    ReadStatsLog(h.log7d, context.settingsDir, kLog7d.stem, context.events, mode);
    // Each peaks file is read right after the stats log of the same log, which is the order the
    // rows and their peaks are written in.
    ReadStepPeaks(h.log7d, context.settingsDir, kLog7d.stem, context.events, mode);
    ReadStatsLog(h.log1a, context.settingsDir, kLog1a.stem, context.events, mode);
    ReadStepPeaks(h.log1a, context.settingsDir, kLog1a.stem, context.events, mode);
    // The break row goes in after the load, so the stored rows end before the first fresh sample.
    InsertValue(context, true);
}

void ResetLogs(tHistories& histories) {
    ResetLog(histories.log8h);
    ResetLog(histories.log7d);
    ResetLog(histories.log1a);
}

}  // namespace cx
