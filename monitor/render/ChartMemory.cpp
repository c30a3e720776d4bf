// The memory section: the page file, the physical memory and the cache as
// filled areas on one scale in 16 MB steps, in use or free as the user
// chose, with a legend of each amount against its total.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "monitor/render/ChartSections.h"
#include "settings/Formats.h"

namespace cx {

namespace {

// Turns a raw 32-bit reading into a 64-bit amount, or into no value when it holds the kNoValue32
// marker or is negative, so that missing readings drop out of the statistics, the areas and the
// legend.
std::optional<int64_t> Kilobytes(int32_t value) {
    if (value == kNoValue32 || value < 0) return std::nullopt;
    return value;
}

// A 32-bit field of a packed row by its offset; the rows' fields are not
// aligned, so they are copied rather than read through a pointer.
std::optional<int64_t> KilobytesAt(const tSample& row, size_t offset) {
    // The offset must name an int32_t field of tSample; exactly four bytes are copied from there.
    int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const char*>(&row) + offset, sizeof value);
    return Kilobytes(value);
}

// The order of the series matters. Index 0 is always the page file and index 1 the physical
// memory. The cache is index 2 and exists only when amounts in use are shown. The page-file line
// step indexes them on that basis.
struct tMemorySeries {
    const char* textKey;  // PageMem, PhysMem or Cache
    bool shown;           // display state not 0
    bool charted;         // display state 1
    tColour colour;
    int64_t total;
    size_t field;      // offset of the amount in a row
    bool lowerByStep;  // the cache starts the scale one step lower
    tSeriesStats stats;
};

}  // namespace

// Nothing is drawn and no hover band is set when all three display states are 0. Otherwise the
// steps run in this order: statistics, scale, plot, legend, and then the hover band.
void DrawMemorySection(tChartPass& pass) {
    tSettings& settings = pass.settings;
    const tReadingSet& rs = pass.context.rs;
    const int top = pass.y;
    if (settings.Page == 0 && settings.visMem == 0 && settings.visCache == 0) return;
    // With free amounts the free fields are read and the cache series is left out altogether.
    const bool free = settings.MemFree;
    std::vector<tMemorySeries> series{
        {"PageMem",
         settings.Page != 0,
         settings.Page == 1,
         settings.colMemPage,
         rs.pageTotal,
         free ? offsetof(tSample, PageFree) : offsetof(tSample, PageUsed),
         false,
         {}},
        {"PhysMem",
         settings.visMem != 0,
         settings.visMem == 1,
         settings.colMem,
         rs.memTotal,
         free ? offsetof(tSample, MemFree) : offsetof(tSample, MemUsed),
         false,
         {}},
    };
    if (!free) {
        series.push_back({"Cache",
                          settings.visCache != 0,
                          settings.visCache == 1,
                          settings.colMemCache,
                          rs.memTotal,
                          offsetof(tSample, Cache),
                          true,
                          {}});
    }
    // Statistics are gathered for every shown series, including those listed in the legend but not
    // charted. If the step throws, it is logged as ds29, and series left without known statistics
    // are skipped by the legend.
    pass.Guarded("ds29", [&] {
        for (tMemorySeries& s : series) {
            if (!s.shown) continue;
            const auto field = s.field;
            s.stats = SeriesStats(
                pass, KilobytesAt(rs.sample, field),
                [field](const tSample& row, const tSample2&) { return KilobytesAt(row, field); });
        }
    });
    tScale scale;
    if (settings.MemAuto) {
        for (const tMemorySeries& s : series) {
            if (!s.charted || !s.stats.Known()) continue;
            // Worked example: a minimum of 1,000,000 KB is 1000000/16/1024 = 61.04 steps, which
            // floors to 61 × kMemoryStep. For the cache it is 60.04, which floors to 60. A maximum
            // of 2,000,000 KB gives ceil(122.07 + 1) = 124 steps.
            const double steps = double(*s.stats.min) / 16 / 1024 - (s.lowerByStep ? 1 : 0);
            const int64_t low = int64_t(std::floor(steps)) * kMemoryStep;
            const int64_t high =
                int64_t(std::ceil(double(*s.stats.max) / 16 / 1024 + 1)) * kMemoryStep;
            // The scale becomes the union of the ranges of all charted series with known
            // statistics.
            if (!scale.min || low < *scale.min) scale.min = low;
            if (!scale.max || high > *scale.max) scale.max = high;
        }
        // The automatic limits are held between 0 and 1073741824.
        if (scale.min) scale.min = std::max<int64_t>(*scale.min, 0);
        if (scale.max) scale.max = std::min<int64_t>(*scale.max, 1073741824);
        // The settings are overwritten only when both automatic limits are known.
        if (scale.Known()) {
            settings.MemMin = *scale.min;
            settings.MemMax = *scale.max;
        }
    } else {
        scale = {settings.MemMin, settings.MemMax};
    }
    WidenZeroRange(scale, kMemoryStep);
    const tValueFormatContext formats = pass.Formats();
    const bool anyCharted =
        std::any_of(series.begin(), series.end(), [](const auto& s) { return s.charted; });
    // The plot needs at least one charted series and a known scale. The legend below is drawn
    // either way.
    if (anyCharted && scale.Known()) {
        const int height = settings.MemHeight;
        const int plotTop = pass.BeginPlot(height);
        pass.Guarded("ds30", [&] {
            tValueGrid grid;
            grid.step = MemoryGridStep(scale, height);
            grid.labelRight = settings.StatsWidth - 3;
            grid.label = [&](int64_t v) { return FormatKilobytes(double(v), formats); };
            DrawValueGrid(pass, plotTop, height, scale, grid);
        });
        // Areas are painted in series order, so the cache covers the physical memory, which covers
        // the page file.
        pass.Guarded("ds33", [&] {
            for (const tMemorySeries& s : series) {
                if (!s.charted) continue;
                const auto field = s.field;
                tSeriesArea area;
                area.colour = s.colour;
                DrawSeriesArea(pass, plotTop, height, scale, area,
                               [field](const tSample& row, const tSample2&) {
                                   return KilobytesAt(row, field);
                               });
            }
        });
        // The page file lies behind the others; its line keeps it visible.
        pass.Guarded("ds33a", [&] {
            // series[1] always exists; series[2] exists only in the in-use mode.
            const bool othersCharted =
                series[1].charted || (series.size() > 2 && series[2].charted);
            // The line is skipped when the page file is the only charted series, because then no
            // other area covers it.
            if (!series[0].charted || !othersCharted) return;
            const auto field = series[0].field;
            tSeriesLine line;
            line.colour = series[0].colour;
            DrawSeriesLine(
                pass, plotTop, height, scale, line,
                [field](const tSample& row, const tSample2&) { return KilobytesAt(row, field); });
        });
        pass.DrawIcon(kIconMemory, plotTop, height);
        pass.EndPlot(height);
    }
    pass.Guarded("ds36", [&] {
        std::vector<tLegendRow> rows;
        // A header row that carries only the caption for the free or in-use mode.
        rows.push_back({settings.cInfo, pass.Text(free ? "FreeMem" : "AllocMem"), "", "", "", ""});
        const char separator = pass.context.locale.decimalSeparator;
        for (const tMemorySeries& s : series) {
            if (!s.shown || !s.stats.Known()) continue;
            tLegendRow row;
            row.colour = s.colour;
            row.name = Format(pass.Text(s.textKey), FormatKilobytes(double(s.total), formats));
            if (const std::optional<int64_t> current = KilobytesAt(rs.sample, s.field)) {
                row.current = FormatKilobytes(double(*current), formats);
                // Example: 2,097,152 of 8,388,608 KB gives " (25 %)". The "0.#" format shows at
                // most one decimal, and a total of 0 gets no percentage.
                if (s.total > 0) {
                    row.current +=
                        " (" +
                        FormatFloat("0.#", double(*current) * 100 / double(s.total), separator) +
                        " %)";
                }
            } else {
                // When the current amount is unreadable, the row still shows the minimum and
                // maximum of the span.
                row.current = pass.Text("SensNotConn");
            }
            row.min = pass.Labelled("Min", FormatKilobytes(double(*s.stats.min), formats));
            row.max = pass.Labelled("Max", FormatKilobytes(double(*s.stats.max), formats));
            if (s.stats.avg) {
                row.avg = pass.Labelled("Avg", FormatKilobytes(double(*s.stats.avg), formats));
            }
            rows.push_back(std::move(row));
        }
        pass.DrawLegend(rows);
    });
    // The hover band runs from the section's top to below its legend.
    pass.hover.bands[kBandMemory] = {top, pass.y};
}

}  // namespace cx
