#include "monitor/render/ChartPeaks.h"

#include <algorithm>
#include <cmath>

namespace cx {

void WidenByStepPeaks(const tChartPass& pass, std::array<tSeriesStats, kTempSlots>& stats) {
    const tT& log = pass.log;
    if (log.peaks.empty()) return;
    const tSettings& settings = pass.settings;
    for (int32_t i = log.count; i >= 0; --i) {
        const double age = pass.geometry.AgeHours(log.rows[size_t(i)].time);
        // Rows after the end time belong to later days than the one shown.
        if (tChartGeometry::AfterEnd(age)) continue;
        if (pass.geometry.BeyondSpan(age)) break;
        const tStepPeaks* peaks = PeaksOfRow(log, i);
        if (!peaks) continue;
        for (int slot = 0; slot < kTempSlots; ++slot) {
            const int16_t low = peaks->extremes.low[slot];
            const int16_t high = peaks->extremes.high[slot];
            if (settings.visT[slot] == 0 || low == kNoValue16) continue;
            tSeriesStats& s = stats[size_t(slot)];
            if (!s.min || low < *s.min) s.min = low;
            if (!s.max || high > *s.max) s.max = high;
        }
    }
}

tColour PeakBandColour(tColour line, tColour background) {
    auto mix = [](uint8_t a, uint8_t b) { return uint8_t((a + 3 * b) / 4); };
    return MakeColour(mix(RedOf(line), RedOf(background)), mix(GreenOf(line), GreenOf(background)),
                      mix(BlueOf(line), BlueOf(background)));
}

void DrawPeakBand(tChartPass& pass, int plotTop, int height, const tScale& scale, int slot,
                  tColour colour) {
    const tT& log = pass.log;
    if (log.count < 0 || log.peaks.empty() || !scale.Known() || scale.Range() <= 0) return;
    const tChartGeometry& g = pass.geometry;
    const double low = double(*scale.min);
    const double high = double(*scale.max);
    const double range = double(scale.Range());
    // The rows the line's points take for a value, held inside the plot.
    auto yOf = [&](int16_t value) {
        const double v = std::clamp(double(value), low, high);
        return RoundToInt((plotTop - 7) + height - (v - low) * height / range) + 7;
    };
    tCanvas& canvas = pass.canvas;
    canvas.Pen() = {colour, tPenStyle::Solid, 1};
    canvas.Brush() = {colour, tBrushStyle::Solid};
    // The upper edge of the piece left to right, and its lower edge, which
    // closes the polygon right to left.
    std::vector<tPoint>& upper = pass.scratch.points;
    std::vector<tPoint>& lower = pass.scratch.drawn;
    upper.clear();
    lower.clear();
    auto endPiece = [&] {
        if (upper.empty()) return;
        upper.insert(upper.end(), lower.rbegin(), lower.rend());
        canvas.Polygon(upper);
        upper.clear();
        lower.clear();
    };
    for (int32_t i = 0; i <= log.count; ++i) {
        const double age = g.AgeHours(log.rows[size_t(i)].time);
        // Rows after the end time, and a time that is not a number, lie
        // nowhere on the plot, as for the line.
        if (!(age >= 0)) continue;
        const tStepPeaks* peaks = PeaksOfRow(log, i);
        if (g.BeyondSpan(age) || !peaks || peaks->extremes.low[slot] == kNoValue16) {
            endPiece();
            continue;
        }
        const int x = g.LineX(age);
        const int top = yOf(peaks->extremes.high[slot]);
        const int bottom = yOf(peaks->extremes.low[slot]);
        // Rows that share a column widen it; a row that steps back in time
        // (a clock set back) starts a piece of its own.
        if (!upper.empty() && x < upper.back().x) endPiece();
        if (!upper.empty() && x == upper.back().x) {
            upper.back().y = std::min(upper.back().y, top);
            lower.back().y = std::max(lower.back().y, bottom);
        } else {
            upper.push_back({x, top});
            lower.push_back({x, bottom});
        }
    }
    endPiece();
    canvas.Brush().style = tBrushStyle::Clear;
}

}  // namespace cx
