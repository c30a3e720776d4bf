#pragma once
// The series of a chart section: their statistics over the span, and their
// rows drawn as lines or filled areas. A series is given as a function of a
// log row, `std::optional<int64_t>(const tSample&, const tSample2&)`, that
// answers nullopt for the no-value marker. These walk every row of the log
// for every series, so they are templates: the row function is inlined into
// the walk instead of being called through a pointer for each row.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "monitor/render/ChartPass.h"

namespace cx {

// The statistics of a series over the span: minimum and maximum start from
// the current value where the chart ends at it; rows are walked from the
// newest, skipping those after the end time, until one lies beyond the span. `skipZeroInLimits`
// leaves zero readings out of minimum and maximum (fans), though they still count in the average.
template <typename tValueOf>
tSeriesStats SeriesStats(const tChartPass& pass, std::optional<int64_t> current,
                         const tValueOf& value, bool skipZeroInLimits = false) {
    int64_t low = 0;
    int64_t high = 0;
    bool any = false;
    auto widen = [&](int64_t v) {
        if (skipZeroInLimits && v == 0) return;
        if (!any || v < low) low = v;
        if (!any || v > high) high = v;
        any = true;
    };
    if (current && pass.EndsAtCurrentSample()) widen(*current);
    double sum = 0;
    int64_t n = 0;
    const tT& log = pass.log;
    for (int i = log.count; i >= 0; --i) {
        const double age = pass.geometry.AgeHours(log.rows[i].time);
        if (tChartGeometry::AfterEnd(age)) continue;
        if (pass.geometry.BeyondSpan(age)) break;
        const std::optional<int64_t> v = value(log.rows[i], log.rows2[i]);
        if (!v) continue;
        widen(*v);
        sum += double(*v);
        ++n;
    }
    tSeriesStats stats;
    if (any) {
        stats.min = low;
        stats.max = high;
    }
    if (n > 0) stats.avg = int64_t(std::nearbyint(sum / double(n)));
    return stats;
}

// How a series line is drawn: once, and once more a pixel lower when bold;
// rows walked from the oldest, or from the newest (fans).
struct tSeriesLine {
    tColour colour = 0;
    bool bold = false;
    bool newestFirst = false;
};

// A row's value in the scale's units, as most series have it.
struct tValueAsIs {
    double operator()(int64_t v) const { return double(v); }
};

// Draws one series as a line over a plot. Rows outside the scale or the span
// break the line; a lone point between breaks is one pixel. `toScale` turns
// a row's value into the scale's units (fans draw flow as litres per hour).
template <typename tValueOf, typename tToScale = tValueAsIs>
void DrawSeriesLine(tChartPass& pass, int plotTop, int height, const tScale& scale,
                    const tSeriesLine& line, const tValueOf& valueOf,
                    const tToScale& toScale = {}) {
    const tT& log = pass.log;
    if (log.count < 1 || !scale.Known() || scale.Range() <= 0) return;
    const tChartGeometry& g = pass.geometry;
    const double alpha =
        pass.settings.Alpha >= 0 && pass.settings.Alpha < 1 ? pass.settings.Alpha : 0;
    const double range = double(scale.Range());
    const double low = double(*scale.min);
    const double high = double(*scale.max);
    tCanvas& canvas = pass.canvas;
    canvas.Pen() = {line.colour, tPenStyle::Solid, 1};
    std::vector<tPoint>& points = pass.scratch.points;
    // The pieces of the first drawing, kept for the bold one, which walks
    // the same rows to the same points a pixel lower.
    std::vector<tPoint>& drawn = pass.scratch.drawn;
    std::vector<size_t>& pieceEnds = pass.scratch.pieceEnds;
    points.clear();
    drawn.clear();
    pieceEnds.clear();
    auto endPiece = [&] {
        if (line.bold && !points.empty()) {
            drawn.insert(drawn.end(), points.begin(), points.end());
            pieceEnds.push_back(drawn.size());
        }
        FlushPiece(canvas, points, line.colour);
    };
    const int offset = 7;
    double smoothed = 0;
    std::optional<double> lastAge;
    for (int k = 0; k <= log.count; ++k) {
        const int i = line.newestFirst ? log.count - k : k;
        const double age = g.AgeHours(log.rows[i].time);
        // Rows after the end time, and a time that is not a number, lie
        // nowhere on the plot.
        if (!(age >= 0)) continue;
        const std::optional<int64_t> raw = valueOf(log.rows[i], log.rows2[i]);
        std::optional<double> value;
        if (raw) value = toScale(*raw);
        if (alpha != 0) {
            if (!value) {
                smoothed = 0;
            } else {
                smoothed = smoothed == 0 ? *value : *value * alpha + (1 - alpha) * smoothed;
                value = double(RoundToInt(smoothed));
            }
        }
        if (!value || *value < low || *value > high || g.BeyondSpan(age)) {
            endPiece();
            lastAge = age;
            continue;
        }
        // At most one point per half pixel; rows may be walked either way.
        if (lastAge && !points.empty() && std::fabs(*lastAge - age) < g.halfPixelHours) continue;
        const int x = g.LineX(age);
        const int y = RoundToInt((plotTop - 7) + height - (*value - low) * height / range) + offset;
        points.push_back({x, y});
        lastAge = age;
    }
    endPiece();
    if (!line.bold) return;
    size_t begin = 0;
    for (size_t end : pieceEnds) {
        for (size_t i = begin; i < end; ++i) points.push_back({drawn[i].x, drawn[i].y + 1});
        FlushPiece(canvas, points, line.colour);
        begin = end;
    }
}

// How a series area is drawn: a polygon per continuous piece of valid rows
// standing on the plot's base line. Rows above the scale are drawn at its
// maximum when `clampToMax` is set and end the piece otherwise.
struct tSeriesArea {
    tColour colour = 0;
    bool clampToMax = true;
};

template <typename tValueOf>
void DrawSeriesArea(tChartPass& pass, int plotTop, int height, const tScale& scale,
                    const tSeriesArea& area, const tValueOf& valueOf) {
    const tT& log = pass.log;
    if (log.count < 0 || !scale.Known() || scale.Range() <= 0) return;
    const tChartGeometry& g = pass.geometry;
    const double range = double(scale.Range());
    const int base = plotTop + height;
    tCanvas& canvas = pass.canvas;
    canvas.Pen() = {area.colour, tPenStyle::Solid, 1};
    canvas.Brush() = {area.colour, tBrushStyle::Solid};
    std::vector<tPoint>& points = pass.scratch.points;
    points.clear();
    auto close = [&] {
        if (!points.empty()) {
            points.push_back({points.back().x, base});
            canvas.Polygon(points);
        }
        points.clear();
    };
    std::optional<double> lastAge;
    for (int i = log.count; i >= 0; --i) {
        const double age = g.AgeHours(log.rows[i].time);
        if (g.BeyondSpan(age)) break;
        std::optional<int64_t> value = valueOf(log.rows[i], log.rows2[i]);
        if (value && *value > *scale.max && area.clampToMax) value = *scale.max;
        if (!value || !(age >= 0) || *value > *scale.max) {
            close();
            continue;
        }
        if (!points.empty() && lastAge && age - *lastAge < g.halfPixelHours) continue;
        const int x = g.AreaX(age);
        const int y =
            RoundToInt(base - double(std::max(*value, *scale.min) - *scale.min) * height / range);
        if (points.empty()) points.push_back({x, base});
        points.push_back({x, y});
        lastAge = age;
    }
    close();
    canvas.Brush().style = tBrushStyle::Clear;
}

}  // namespace cx
