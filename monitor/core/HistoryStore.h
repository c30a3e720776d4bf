#pragma once
// Saving and loading the three history logs as a whole.
#include "monitor/core/CoreContext.h"
#include "monitor/core/HistoryFiles.h"

namespace cx {

// Takes a fresh sample, adds it to the three logs as a new row and writes the
// three file pairs, then the peaks files of the 7-day and the 1-year log; with
// `keepBackup` the previous files are kept as ".backup".
void WriteLogs(tCoreContext& context, bool keepBackup);

// Loads the three logs from their files (the 7-day and the 1-year log with
// their peaks), then inserts a break value so that
// the charts do not join the stored rows to the fresh ones. The monitor
// passes tLogLoad::Maintenance once, at its start, while it holds its
// instance lock; every other load is tLogLoad::ReadOnly.
void ReadLogs(tCoreContext& context, tLogLoad mode);

// Empties the three logs (no rows, count -1, crop limit 100).
void ResetLogs(tHistories& histories);

}  // namespace cx
