/*
 * Draws one chart drawing section by section. Every section shares one tChartPass, which holds the
 * canvas, the log, the context, the settings, the geometry and the vertical cursor y. A section
 * calls BeginPlot, which draws the time axis before the first plot only and frames the plot. The
 * section then paints into the plot and writes legend rows, each of which moves y down. Guarded
 * runs each step so that a thrown std::exception is logged under the step's code and the remaining
 * steps still run.
 */
#include "monitor/render/ChartPass.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace cx {

tChartPass::tChartPass(tCanvas& canvas, const tT& log, tChartContext& context,
                       const tChartGeometry& geometry)
    : canvas(canvas), log(log), context(context), settings(context.settings), geometry(geometry) {}

// Placeholders are expanded against the drawing's end time rather than the present moment.
std::string tChartPass::ExpandName(const std::string& name) const {
    const tPlaceholderContext placeholders{context.rs,     settings,          context.messages,
                                           context.locale, context.zoneRules, context.events,
                                           context.system};
    return ExpandPlaceholders(name, geometry.endTime, placeholders);
}

// Only std::exception is caught. The logged event is the code, a space, and what().
void tChartPass::Guarded(std::string_view code, const std::function<void()>& step) const {
    try {
        step();
    } catch (const std::exception& e) {
        context.events.WriteEvent(std::string(code) + " " + e.what());
    }
}

void tChartPass::UseFont(tColour colour, int height, bool bold) {
    tFont& font = canvas.Font();
    font.name = "Arial";
    font.height = height;
    font.bold = bold;
    font.colour = colour;
    SetCrispFont(font);
}

tFrameColours tChartPass::FrameColours() const {
    return {settings.cBack, settings.cScBack, settings.cScBorder, settings.cScBorder2,
            settings.cScGrid};
}

// axisDrawn is set first, so BeginPlot never draws a second axis. Month marks are used from 2400
// hours of span, and those failures are logged as ds3 instead of ds2.
void tChartPass::DrawTimeAxis() {
    axisDrawn = true;
    if (y > 10) y += 4;
    const bool months = geometry.spanHours >= 2400;
    Guarded(months ? "ds3" : "ds2", [&] {
        canvas.Brush() = {settings.cScBack, tBrushStyle::Clear};
        canvas.Pen() = {settings.cScGrid, tPenStyle::Solid, 1};
        UseFont(settings.cScDesc);
        for (const tTimeMark& mark : TimeMarks(geometry, context.locale)) {
            // No label runs past the right edge of the plots.
            if (mark.x + canvas.TextWidth(mark.label) <= geometry.RightEdge()) {
                canvas.TextOut(mark.x, y - 1, mark.label);
            }
        }
    });
    y += 4;
}

int tChartPass::BeginPlot(int height, bool watermark) {
    if (!axisDrawn) DrawTimeAxis();
    // The plot starts 7 px below the cursor. The frame's vertical grid lines share the columns of
    // the axis marks.
    const int top = y + 7;
    tSectionFrame frame = ChartSectionFrame(geometry.width, top, height);
    for (const tTimeMark& mark : TimeMarks(geometry, context.locale)) frame.gridX.push_back(mark.x);
    const int32_t clock = context.rs.sample.Clock;
    const bool clockKnown = clock > 0 && clock != kNoValue32;
    // The watermark needs a positive, known clock, and either a span under a day or static data
    // included.
    if (watermark && clockKnown && (geometry.spanHours < 24 || settings.IncludeStaticData)) {
        tClockWatermark mark = ChartWatermarkSizes(height);
        // Example: a clock of 3,600,000 gives 3600.
        mark.megahertz = RoundToInt(clock / 1000.0);
        mark.cores = context.rs.processorCount;
        mark.centreX = 6 + geometry.width / 2;
        mark.centreY = top + height / 2;
        frame.watermark = mark;
    }
    DrawSectionFrame(canvas, frame, FrameColours());
    return top;
}

void tChartPass::DrawIcon(tChartIcon icon, int plotTop, int height) {
    // Drawn at x 8, 17 px above the plot's bottom, and only when that icon is loaded.
    if (const tAlphaPicture* picture = context.icons[icon])
        canvas.DrawBlended(8, plotTop + height - 17, *picture);
}

std::string tChartPass::Labelled(std::string_view key, const std::string& value) const {
    return Text(key) + " " + value;
}

// Each row moves the cursor down 9 px. The name is clipped to x1..x2 - 5 so it cannot run into the
// current value.
void tChartPass::DrawLegend(const std::vector<tLegendRow>& rows) {
    canvas.Brush().style = tBrushStyle::Clear;
    for (const tLegendRow& row : rows) {
        UseFont(row.colour);
        canvas.TextRect({geometry.x1, y, geometry.x2 - 5, y + 20}, geometry.x1, y, row.name);
        canvas.TextOut(geometry.x2, y, row.current);
        canvas.TextOut(geometry.x3, y, row.min);
        canvas.TextOut(geometry.x4, y, row.max);
        canvas.TextOut(geometry.x5, y, row.avg);
        y += 9;
    }
}

void DrawValueGrid(tChartPass& pass, int plotTop, int height, const tScale& scale,
                   const tValueGrid& grid) {
    // Without a positive step and a non-empty range, the loops would never end and the height
    // would divide by zero.
    if (grid.step <= 0 || !scale.Known() || scale.Range() <= 0) return;
    tCanvas& canvas = pass.canvas;
    const tSettings& settings = pass.settings;
    canvas.Brush().style = tBrushStyle::Clear;
    pass.UseFont(settings.cScDesc);
    const double range = double(scale.Range());
    auto draw = [&](int64_t v) {
        // Example: plotTop 100, height 80, min 0, range 1000 and v 250 give 180 - 20 = 160.
        const double exact = (plotTop + height) - double(v - *scale.min) * height / range;
        const int yv = grid.truncate ? int(std::trunc(exact)) : RoundToInt(exact);
        canvas.Pen() = {settings.cScGrid, tPenStyle::Dot, 1};
        canvas.MoveTo(8, yv);
        canvas.LineTo(pass.geometry.width - 46, yv);
        canvas.TextOutRight(grid.labelRight, yv - 6, grid.label(v));
    };
    // Descending starts its lines at the maximum; ascending starts at the minimum.
    if (grid.descending) {
        for (int64_t v = *scale.max; v >= *scale.min; v -= grid.step) draw(v);
    } else {
        for (int64_t v = *scale.min; v <= *scale.max; v += grid.step) draw(v);
    }
    canvas.Pen().style = tPenStyle::Solid;
}

void FlushPiece(tCanvas& canvas, std::vector<tPoint>& points, tColour colour) {
    // A single point is still drawn as a pixel. The list is cleared in every case, even when it
    // was empty.
    if (points.size() >= 2) {
        canvas.Polyline(points);
        // A polyline leaves out its end point; the reading there must still show.
        canvas.SetPixel(points.back().x, points.back().y, colour);
    } else if (points.size() == 1) {
        canvas.SetPixel(points[0].x, points[0].y, colour);
    }
    points.clear();
}

}  // namespace cx
