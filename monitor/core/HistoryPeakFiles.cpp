/*
 * Turns the per-row extremes of a log that keeps peaks into the bytes of its peaks file and back,
 * and saves or loads that file. PeakFileBytes writes the header and then one record per row
 * 0..count. AttachStepPeaks reads those bytes, sets aside the records that fail their checks, and
 * gives each non-break row the record with exactly its stamp. WriteStepPeaks and ReadStepPeaks
 * wrap these in the atomic-file routines and report every failure as an event line instead of
 * letting it escape. ReadStepPeaks must run after the log's rows are loaded, because records are
 * matched by row stamps.
 */
#include "monitor/core/HistoryPeakFiles.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/AtomicFile.h"

namespace cx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "CXPEAKS1";
constexpr const char* kPeaksSuffix = "P";

// One record as it lies in the file.
struct tPeakRecord {
    double time;
    int16_t low[kTempSlots];
    int16_t high[kTempSlots];
};
// The file layout relies on this: an 8-byte time followed by the lows and then the highs of ten
// 16-bit slots, with no padding between them.
static_assert(sizeof(tPeakRecord) == 48, "a record is 48 bytes without padding");

// Each slot either has no reading (both markers) or a lowest not above its highest.
bool SoundExtremes(const tExtremes& extremes) {
    for (int slot = 0; slot < kTempSlots; ++slot) {
        const bool noLow = extremes.low[slot] == kNoValue16;
        const bool noHigh = extremes.high[slot] == kNoValue16;
        // A slot where only one side is the marker is damaged. For example, a low of the marker
        // with a high of 2150 rejects the whole record.
        if (noLow != noHigh) return false;
        if (!noLow && extremes.low[slot] > extremes.high[slot]) return false;
    }
    return true;
}

// The peaks of a step hold the last reading of the step, which its row
// keeps: peaks that leave out the row's own reading are not its peaks.
bool HoldsReadingsOf(const tExtremes& extremes, const tSample& row) {
    int16_t reading[kTempSlots];
    // The temperatures are copied out of the packed row rather than read from it in place.
    std::memcpy(reading, &row.T, sizeof reading);
    for (int slot = 0; slot < kTempSlots; ++slot) {
        const int16_t v = reading[slot];
        // A slot with no reading on either side cannot contradict the peaks, so it is skipped.
        if (v == kNoValue16 || extremes.low[slot] == kNoValue16) continue;
        if (v < extremes.low[slot] || v > extremes.high[slot]) return false;
    }
    return true;
}

bool AnyReading(const tExtremes& extremes) {
    for (int slot = 0; slot < kTempSlots; ++slot) {
        if (extremes.low[slot] != kNoValue16) return true;
    }
    return false;
}

bool SameExtremes(const tExtremes& a, const tExtremes& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

fs::path PeaksFileOf(const fs::path& dir, const std::string& stem) {
    return dir / (stem + kPeaksSuffix);
}

std::string PeakFileBytes(const tT& log) {
    std::string out(kMagic);
    // An empty log (count -1) gives a file that holds only the header.
    if (log.count < 0) return out;
    out.reserve(out.size() + sizeof(tPeakRecord) * (size_t(log.count) + 1));
    for (int32_t i = 0; i <= log.count; ++i) {
        const tSample& row = log.rows[size_t(i)];
        const tStepPeaks* peaks = PeaksOfRow(log, i);
        // Break rows, and rows without an entry stamped like them, are written as markers, so they
        // lend no peaks when the file is read back.
        const tExtremes extremes = peaks && !IsBreakRow(row) ? peaks->extremes : NoExtremes();
        tPeakRecord record;
        record.time = row.time;
        std::memcpy(record.low, extremes.low, sizeof record.low);
        std::memcpy(record.high, extremes.high, sizeof record.high);
        out.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    return out;
}

void AttachStepPeaks(tT& log, std::string_view bytes, const tEventLog& events) {
    if (log.count < 0) return;
    const size_t rowCount = size_t(log.count) + 1;
    // Growing or shrinking to one entry per row keeps the entries already there. A row that no
    // record replaces keeps its earlier peaks only while that entry's stamp still matches the row.
    log.peaks.resize(rowCount);
    if (bytes.substr(0, kMagic.size()) != kMagic) {
        events.WriteEvent("rsp1 Not a peaks file");
        return;
    }
    const std::string_view body = bytes.substr(kMagic.size());
    // Integer division then drops the partial tail. For example, a 100-byte body gives 2 records,
    // and its last 4 bytes are ignored.
    if (body.size() % sizeof(tPeakRecord) != 0) events.WriteEvent("rsp1 Incomplete last record");

    const size_t recordCount = body.size() / sizeof(tPeakRecord);
    std::vector<tStepPeaks> records(recordCount);
    std::vector<bool> sound(recordCount, false);
    // The sound records that hold readings, by stamp, for the rows whose
    // record lies elsewhere (a break row's record has nothing to lend).
    std::vector<size_t> byTime;
    size_t damaged = 0;
    for (size_t i = 0; i < recordCount; ++i) {
        tPeakRecord record;
        // The record is copied out because the string's data may not be aligned for a double.
        std::memcpy(&record, body.data() + i * sizeof record, sizeof record);
        records[i].time = record.time;
        std::memcpy(records[i].extremes.low, record.low, sizeof record.low);
        std::memcpy(records[i].extremes.high, record.high, sizeof record.high);
        if (IsPlausibleRowTime(record.time) && SoundExtremes(records[i].extremes)) {
            sound[i] = true;
            if (AnyReading(records[i].extremes)) byTime.push_back(i);
        } else {
            ++damaged;
        }
    }
    if (damaged > 0) events.WriteEvent("rsp1 Damaged records: " + std::to_string(damaged));
    // lower_bound in recordFor needs this order by stamp; the stable sort keeps records with equal
    // stamps in their file order.
    std::stable_sort(byTime.begin(), byTime.end(),
                     [&](size_t a, size_t b) { return records[a].time < records[b].time; });

    // The record with the row's stamp: at the row's own place, else the one
    // stamp elsewhere, as long as every record with it tells the same.
    auto recordFor = [&](size_t row, TDateTime time) -> const tStepPeaks* {
        // Usual case: the record at the row's own index is sound and carries exactly the row's
        // stamp.
        if (row < recordCount && sound[row] && records[row].time == time) return &records[row];
        const auto first = std::lower_bound(byTime.begin(), byTime.end(), time,
                                            [&](size_t i, TDateTime t) { return records[i].time < t; });
        if (first == byTime.end() || records[*first].time != time) return nullptr;
        for (auto it = first + 1; it != byTime.end() && records[*it].time == time; ++it) {
            // When records with the same stamp disagree, none of them can be said to belong to the
            // row, so it gets nothing.
            if (!SameExtremes(records[*it].extremes, records[*first].extremes)) return nullptr;
        }
        return &records[*first];
    };
    for (size_t i = 0; i < rowCount; ++i) {
        const tSample& row = log.rows[i];
        if (IsBreakRow(row)) continue;
        const tStepPeaks* record = recordFor(i, row.time);
        // A record that excludes the row's own last reading is not that row's peaks, so the row's
        // entry stays as it was.
        if (record && HoldsReadingsOf(record->extremes, row)) log.peaks[i] = *record;
    }
}

void WriteStepPeaks(const tT& log, const fs::path& dir, const std::string& stem, bool keepBackup,
                    const tEventLog& events) {
    if (!log.keepsPeaks || log.count < 0) return;
    const fs::path file = PeaksFileOf(dir, stem);
    try {
        std::string error;
        std::error_code ec;
        // A failed backup is only logged; the new file is still written.
        if (keepBackup && fs::exists(file, ec) && !KeepBackup(file, &error)) {
            events.WriteEvent("wsp1 " + error);
        }
        events.WriteEvent("Writing " + file.string());
        if (!WriteFileAtomically(file, PeakFileBytes(log), 0644, false, &error)) {
            events.WriteEvent("wsp1 " + error);
        }
    } catch (const std::exception& e) {
        events.WriteEvent(std::string("wsp1 ") + e.what());
    }
}

void ReadStepPeaks(tT& log, const fs::path& dir, const std::string& stem,
                   const tEventLog& events, tLogLoad mode) {
    if (!log.keepsPeaks) return;
    const fs::path file = PeaksFileOf(dir, stem);
    try {
        if (mode == tLogLoad::Maintenance) {
            // Maintenance first clears what interrupted saves left behind and restores a missing
            // file from its backup, so SourceOf below sees the repaired state.
            RemoveLeftoverTemporaryFiles(file);
            RemoveLeftoverTemporaryFiles(BackupOf(file));
            RestoreFromBackup(file, events, "rsp2");
        }
        const std::optional<fs::path> source = SourceOf(file);
        // With neither a file nor a backup the peaks stay untouched and nothing is resized.
        if (!source) return;
        events.WriteEvent("Loading " + source->string());
        const std::optional<std::string> bytes = ReadWholeFile(*source);
        if (!bytes) {
            events.WriteEvent("rsp2 cannot read " + source->string());
            return;
        }
        AttachStepPeaks(log, *bytes, events);
    } catch (const std::exception& e) {
        events.WriteEvent(std::string("rsp2 ") + e.what());
    }
}

}  // namespace cx
