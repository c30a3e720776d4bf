#pragma once
// One drawing of the statistics chart: what it reads, where it has got to,
// and the parts every section is built from (the plot frame with the time
// axis, the value grid, the series statistics and lines, the legend rows).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/core/HistoryLog.h"
#include "monitor/core/StatsHover.h"
#include "monitor/render/Canvas.h"
#include "monitor/render/ChartGeometry.h"
#include "monitor/render/ChartScales.h"
#include "monitor/render/Placeholders.h"
#include "monitor/render/SectionFrame.h"
#include "platform/ProgramInfo.h"
#include "settings/ValueFormats.h"

namespace cx {

// The section icons the program loaded at start-up (LoadChartIcons), laid in
// the lower left corner of their plots over what is drawn there, their
// transparent pixels leaving it as it is; a missing one is simply not drawn.
enum tChartIcon {
    kIconTemperatures,
    kIconVoltages,
    kIconFans,
    kIconMemory,
    kIconCPU,
    kIconNetwork,
    kIconBattery,
    kIconCount
};

// What a drawing reads besides the log. The automatic scale limits are
// written back into `settings`, where they stay until the next drawing.
struct tChartContext {
    const tReadingSet& rs;
    tSettings& settings;
    const tMessages& messages;
    const tLocaleFormats& locale;
    const tTimeZoneRules& zoneRules;
    const tEventLog& events;
    tSystemFacts system = PlatformSystemFacts();
    std::array<const tAlphaPicture*, kIconCount> icons{};
    // The 8-hour log, for the current network rates and the charge rate; the
    // drawn log itself when absent.
    const tT* log8h = nullptr;
    std::string programLine = ProductLine();
};

// One row of a legend: five cells in the row's colour.
struct tLegendRow {
    tColour colour = 0;
    std::string name, current, min, max, avg;
};

class tChartPass {
public:
    static constexpr TDateTime kHalfSecond = 0.5 / 86400;
    tChartPass(tCanvas& canvas, const tT& log, tChartContext& context,
               const tChartGeometry& geometry);

    tCanvas& canvas;
    const tT& log;
    tChartContext& context;
    tSettings& settings;
    tChartGeometry geometry;
    int y = 2;  // the top of the next section
    bool axisDrawn = false;
    tHoverData hover;
    // Point lists reused by every series of the drawing.
    struct {
        std::vector<tPoint> points, drawn;
        std::vector<size_t> pieceEnds;
    } scratch;

    tValueFormatContext Formats() const { return {settings, context.messages, context.locale}; }
    const std::string& Text(std::string_view key) const { return context.messages.Text(key); }
    // Whether the chart ends at the current sample (the live, 24-hour and
    // 7-day views); a past day's or week's ends before it, and the current
    // readings then lie outside the span shown.
    bool EndsAtCurrentSample() const {
        return !(geometry.endTime < context.rs.sample.time - kHalfSecond);
    }
    // A sensor name with its placeholders expanded at the end time.
    std::string ExpandName(const std::string& name) const;
    // Writes "<code> <message>" to the event log when `step` throws.
    void Guarded(std::string_view code, const std::function<void()>& step) const;

    // Arial 12 in `colour`, rendered crisp so text pixels keep the colour.
    void UseFont(tColour colour, int height = 12, bool bold = false);
    tFrameColours FrameColours() const;

    // The time axis (once per picture) and the frame of a plot `height` high
    // whose top, y + 7, is returned; the frame carries the vertical grid.
    int BeginPlot(int height, bool watermark = false);
    // The icon in the lower left corner of the plot.
    void DrawIcon(tChartIcon icon, int plotTop, int height);
    // y moves past the plot.
    void EndPlot(int height) { y += height + 8; }

    // Writes the rows from y down, 9 pixels apart, and moves y past them.
    void DrawLegend(const std::vector<tLegendRow>& rows);
    // "Min 25 °C" and the like: the language text, a blank and the value.
    std::string Labelled(std::string_view key, const std::string& value) const;

private:
    void DrawTimeAxis();
};

// How a section's value grid is laid out.
struct tValueGrid {
    int64_t step = 0;         // no grid when not positive
    bool descending = false;  // from the maximum down (fans)
    bool truncate = false;    // y truncated rather than rounded (temperatures)
    int labelRight = 0;       // the labels end here
    std::function<std::string(int64_t)> label;
};

void DrawValueGrid(tChartPass& pass, int plotTop, int height, const tScale& scale,
                   const tValueGrid& grid);

// The points of one piece of a line; drawn as a polyline, or as one pixel
// when it has only one.
void FlushPiece(tCanvas& canvas, std::vector<tPoint>& points, tColour colour);

}  // namespace cx
