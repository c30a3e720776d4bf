// The peaks file reader over arbitrary bytes, and the week chart drawn from
// the peaks it attached. The first byte chooses where the input splits into a
// 7-day log's main file and its peaks file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "monitor/core/HistoryFiles.h"
#include "monitor/core/HistoryPeakFiles.h"
#include "monitor/render/Chart.h"

namespace {

const bool kQuiet = false;
const cx::tEventLog& Events() {
    static const cx::tEventLog events("/dev/null", kQuiet);
    return events;
}

// What the reader promises: one entry per row, and every entry that belongs
// to a row is sound, holds the row's own readings and lies on no break row.
void CheckPeaks(const cx::tT& log) {
    if (log.count >= 0 && log.peaks.size() != size_t(log.count) + 1) std::abort();
    for (int32_t i = 0; i <= log.count; ++i) {
        const cx::tStepPeaks* peaks = cx::PeaksOfRow(log, i);
        if (!peaks) continue;
        const cx::tSample& row = log.rows[size_t(i)];
        if (cx::IsBreakRow(row)) std::abort();
        for (int slot = 0; slot < cx::kTempSlots; ++slot) {
            const int16_t low = peaks->extremes.low[slot];
            const int16_t high = peaks->extremes.high[slot];
            if ((low == cx::kNoValue16) != (high == cx::kNoValue16)) std::abort();
            if (low == cx::kNoValue16) continue;
            if (low > high) std::abort();
            const int16_t v = row.T[slot];
            if (v != cx::kNoValue16 && (v < low || v > high)) std::abort();
        }
    }
}

void DrawWeek(const cx::tT& log) {
    static const auto fonts = std::make_shared<cx::tFontLibrary>();
    static const cx::tMessages messages;
    static const cx::tLocaleFormats locale;
    static const cx::tTimeZoneRules rules;
    cx::tReadingSet rs;
    cx::MakeBreakRow(cx::kFirstRowTime + 13000, rs.sample, rs.sample2);
    if (const std::optional<int32_t> newest = cx::NewestDataRow(log)) {
        rs.sample = log.rows[size_t(*newest)];
        rs.sample2 = log.rows2[size_t(*newest)];
    }
    cx::tSettings settings;
    for (size_t slot = 0; slot < cx::kSensorSlots; ++slot) settings.visT[slot] = 1;
    settings.StatsWidth = 200;
    cx::tChartContext context{rs, settings, messages, locale, rules, Events()};
    cx::tCanvas chart(0, 0, fonts);
    cx::DrawStats(chart, log, rs.sample.time, 168, context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = bytes.size() * data[0] / 255;

    cx::tT log = cx::LogWithPeaks();
    cx::ParseStatsLog(log, bytes.substr(0, split), std::nullopt, Events());
    cx::AttachStepPeaks(log, bytes.substr(split), Events());
    CheckPeaks(log);

    // What was attached writes back and reads again to the same peaks.
    const std::string written = cx::PeakFileBytes(log);
    cx::tT again = log;
    cx::ClearPeaks(again);
    cx::AttachStepPeaks(again, written, Events());
    CheckPeaks(again);
    const cx::tExtremes none = cx::NoExtremes();
    for (int32_t i = 0; i <= log.count; ++i) {
        const cx::tStepPeaks* before = cx::PeaksOfRow(log, i);
        const cx::tStepPeaks* after = cx::PeaksOfRow(again, i);
        const bool anyBefore =
            before && std::memcmp(&before->extremes, &none, sizeof none) != 0;
        if (anyBefore && (!after || std::memcmp(&before->extremes, &after->extremes,
                                                sizeof before->extremes) != 0)) {
            std::abort();
        }
    }

    DrawWeek(log);
    return 0;
}
