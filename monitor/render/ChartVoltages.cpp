// The voltage section: a small plot of its own for every voltage shown in
// the chart, each on its own scale with its legend row under it, then one
// legend block for the voltages shown in the legend only.
#include "monitor/render/ChartSections.h"
#include "settings/Formats.h"

namespace cx {

namespace {

std::optional<int64_t> Voltage(int16_t value) {
    if (value == kNoValue16) return std::nullopt;
    return value;
}

// Turns hundredths of a volt into at most two decimals with the locale's separator, then adds a
// blank and the unit text for `unitKey`, e.g. 1205 gives "12.05" and the unit.
std::string Volts(const tChartPass& pass, int64_t hundredths, std::string_view unitKey) {
    return FormatFloat("0.##", double(hundredths) / 100, pass.context.locale.decimalSeparator) +
           " " + pass.Text(unitKey);
}

// The current cell stays empty when there is no reading. The minimum and maximum need both limits
// known, while the average is written whenever it exists.
tLegendRow VoltageRow(tChartPass& pass, int slot, const tSeriesStats& stats) {
    tLegendRow row;
    row.colour = pass.settings.colV[slot];
    row.name = pass.ExpandName(pass.settings.nameV[slot]);
    if (const std::optional<int64_t> current = Voltage(pass.context.rs.sample.V[slot])) {
        row.current = Volts(pass, *current, "Volt");
    }
    if (stats.Known()) {
        row.min = pass.Labelled("Min", Volts(pass, *stats.min, "V"));
        row.max = pass.Labelled("Max", Volts(pass, *stats.max, "V"));
    }
    if (stats.avg) row.avg = pass.Labelled("Avg", Volts(pass, *stats.avg, "V"));
    return row;
}

}  // namespace

// A `visV` of 1 gives the voltage its own plot with its legend row under it; 2 puts it only in the
// shared block at the end; 0 skips it.
void DrawVoltageSection(tChartPass& pass) {
    const tSettings& settings = pass.settings;
    const int top = pass.y;
    std::vector<tLegendRow> legendOnly;
    for (int slot = 0; slot < kVoltSlots; ++slot) {
        if (settings.visV[slot] == 0) continue;
        tSeriesStats stats;
        // When this step throws, `stats` keeps its empty default, and the plot and legend row then
        // depend on what `VoltageScale` makes of that.
        pass.Guarded("ds7", [&] {
            stats = SeriesStats(
                pass, Voltage(pass.context.rs.sample.V[slot]),
                [slot](const tSample& row, const tSample2&) { return Voltage(row.V[slot]); });
        });
        tScale scale = VoltageScale(stats);
        if (settings.visV[slot] == 1 && scale.Known()) {
            // The granularity is chosen from the size of the maximum, taken as absolute so that a
            // negative rail is measured like a positive one.
            WidenZeroRange(scale, VoltageGranularity(std::llabs(*scale.max)));
            const int height = settings.VHeight;
            const int plotTop = pass.BeginPlot(height);
            pass.Guarded("ds8", [&] {
                tValueGrid grid;
                grid.step = VoltageGridStep(scale, height);
                grid.labelRight = settings.StatsWidth - 7;
                grid.label = [&](int64_t v) { return Volts(pass, v, "V"); };
                DrawValueGrid(pass, plotTop, height, scale, grid);
                tSeriesLine line;
                line.colour = settings.colV[slot];
                line.bold = settings.boldV[slot];
                DrawSeriesLine(
                    pass, plotTop, height, scale, line,
                    [slot](const tSample& row, const tSample2&) { return Voltage(row.V[slot]); });
            });
            pass.DrawIcon(kIconVoltages, plotTop, height);
            pass.EndPlot(height);
            // Drawn after `EndPlot`, so the row sits under its plot. The hover entry is added only
            // once the row has been built without throwing.
            pass.Guarded("ds10", [&] {
                std::vector<tLegendRow> row{VoltageRow(pass, slot, stats)};
                pass.hover.voltages.push_back({slot, row.front().name});
                pass.DrawLegend(row);
            });
        } else if (settings.visV[slot] == 2 && stats.Known()) {
            pass.Guarded("ds10", [&] {
                legendOnly.push_back(VoltageRow(pass, slot, stats));
                pass.hover.voltages.push_back({slot, legendOnly.back().name});
            });
        }
    }
    if (!legendOnly.empty()) {
        // A 4-pixel gap separates the block from whatever was drawn above; near the top of the
        // picture no gap is added.
        if (pass.y > 10) pass.y += 4;
        pass.DrawLegend(legendOnly);
    }
    // The hover band runs from where the section started to where it ended; both are equal when
    // nothing was drawn.
    pass.hover.bands[kBandVoltages] = {top, pass.y};
}

}  // namespace cx
