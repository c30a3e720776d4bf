#pragma once
// The history files: each log is a pair of record files in the settings
// folder, stem + "6" with the 141-byte main rows and stem + "7" with the
// 172-byte second rows, plain sequences in row order without a header.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/core/HistoryLog.h"
#include "settings/EventLog.h"

namespace cx {

// Writes the log to its file pair in `dir`. Older generations of the files
// are deleted first. With `keepBackup` the previous files are copied to their
// ".backup" names before they are replaced. Each file is replaced whole
// through a temporary file, so a reader always finds either the old or the
// new complete file; when the main file cannot be written the second file is
// left alone too, so the pair stays consistent. False when a file could not
// be written (the reason is logged); a log that was never loaded writes
// nothing and counts as written.
bool WriteStatsLog(const tT& log, const std::filesystem::path& dir, const std::string& stem,
                   bool keepBackup, const tEventLog& events);

// How a load may treat the settings folder. Readers (cxrender, any program
// beside the monitor) leave it exactly as they found it: a save of the
// running monitor may have its temporary file there at any moment. Only the
// monitor holding its instance lock, once at its start, loads for
// maintenance: it removes what saves killed before their rename left behind
// and puts lost files back from their backups.
enum class tLogLoad { ReadOnly, Maintenance };

// Loads the log from its file pair in `dir`. A missing file is read from its
// ".backup" copy, which a maintenance load first copies back into place. A
// main file missing with its backup leaves the log as it is.
void ReadStatsLog(tT& log, const std::filesystem::path& dir, const std::string& stem,
                  const tEventLog& events, tLogLoad mode);

// Replaces the log's rows by those of the file contents: `mainRows` is the main
// file, `secondRows` the second file or nothing when it is missing. A trailing
// partial main row is dropped with its second row; a second row that is
// missing or whose time differs from its main row becomes a no-value row. A
// main row whose time is not plausible (IsPlausibleRowTime) becomes a break
// row, with its second row, stamped with the time of the last plausible row
// before it (0 when there is none), so the logs stay in time order.
void ParseStatsLog(tT& log, std::string_view mainRows, std::optional<std::string_view> secondRows,
                   const tEventLog& events);

// What every history file shares: each is replaced whole through a temporary
// file and a rename, and may keep the previous content as its ".backup".

// The name of the backup copy of `file`.
std::filesystem::path BackupOf(const std::filesystem::path& file);

// Makes the backup of `file` a copy of it as it is now; false with `error`
// when that fails.
bool KeepBackup(const std::filesystem::path& file, std::string* error);

// Puts back a missing file from its backup copy; a failure is logged as
// `errorCode` and the reason.
void RestoreFromBackup(const std::filesystem::path& file, const tEventLog& events,
                       const char* errorCode);

// The file to read for `file`: itself, or its backup copy when it is missing
// (a reader loads the backup where it lies), or nothing.
std::optional<std::filesystem::path> SourceOf(const std::filesystem::path& file);

// The bytes of the two files for the log's rows 0..count.
std::string MainRowBytes(const tT& log);
std::string SecondRowBytes(const tT& log);

}  // namespace cx
