#pragma once
// The peaks file of a log that keeps peaks: stem + "P" in the settings
// folder (with its ".backup" copy), beside the log's own file pair, which
// keeps its format. After an 8-byte header ("CXPEAKS1") it holds one 48-byte
// record per row of the log, in row order: the row's time stamp (a TDateTime,
// 8 bytes) and, for T1..T10, the lowest and then the highest temperature of
// the row's step (16-bit hundredths of a degree, the no-value marker where the
// slot had no reading), all little-endian. A break row's record carries the
// markers. A record belongs to the row with the very same stamp, so a peaks
// file of another save never lends a row peaks it did not have.
#include <filesystem>
#include <string>
#include <string_view>

#include "monitor/core/HistoryFiles.h"
#include "monitor/core/HistoryLog.h"
#include "settings/EventLog.h"

namespace cx {

// The peaks file of the log with file stem `stem`.
std::filesystem::path PeaksFileOf(const std::filesystem::path& dir, const std::string& stem);

// The file's bytes for the log's rows 0..count.
std::string PeakFileBytes(const tT& log);

// Gives each row of the log the record of the file contents that carries its
// time stamp (the record at the row's own place first; elsewhere only a
// stamp that no other record with different peaks shares). A row without a
// record keeps peaks it already carries under its stamp. Records that cannot
// be sound (a wrong header, a cut-off last record, a stamp out of range, a
// lowest above a highest, a row's own reading outside them) are left out, so
// a damaged file means "no peaks" for the rows concerned.
void AttachStepPeaks(tT& log, std::string_view bytes, const tEventLog& events);

// Writes the peaks file of a log that keeps peaks, through a temporary file
// and a rename; with `keepBackup` the previous file becomes its ".backup".
void WriteStepPeaks(const tT& log, const std::filesystem::path& dir, const std::string& stem,
                    bool keepBackup, const tEventLog& events);

// Loads the peaks file of a log that keeps peaks into its rows, after the
// log itself was loaded. A missing file is read from its backup (which a
// maintenance load first copies back into place, removing what killed saves
// left behind); without either, the rows have no peaks.
void ReadStepPeaks(tT& log, const std::filesystem::path& dir, const std::string& stem,
                   const tEventLog& events, tLogLoad mode);

}  // namespace cx
