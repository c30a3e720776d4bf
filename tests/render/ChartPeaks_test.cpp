// The peaks of the coarse logs in the chart: the legend's minimum and maximum
// and the light band behind each temperature line.
#include <gtest/gtest.h>

#include "ChartFixture.h"
#include "monitor/core/HistoryPeakFiles.h"
#include "monitor/render/ChartPeaks.h"

namespace cx::test {
namespace {

constexpr tColour kT1 = 0x0000FF;
constexpr int16_t kCalm = 7000;
constexpr int16_t kHot = 8800;
constexpr double kSecond = 1.0 / 86400;

class ChartPeaks : public ChartTest {
protected:
    ChartPeaks() {
        settings.colT[0] = kT1;
        log = LogWithPeaks();
        ResetLog(log);
        FeedDayWithOverheat();
    }

    // A day of readings every 20 s through the 7-day log's own add, ending at
    // the chart's end: 70 degrees, but for 4 minutes at 88 inside one step,
    // whose row keeps the step's last reading (70 again).
    void FeedDayWithOverheat() {
        tSample sample;
        tSample2 sample2;
        const tLocaleFormats formats;
        int hotLeft = -1;  // readings of the overheat still to come; -1 before it
        int32_t rows = 0;
        for (int tick = 4320; tick >= 0; --tick) {
            const TDateTime t = kChartEnd - tick * 20 * kSecond;
            MakeNoValue(sample, sample2, t);
            sample.T[0] = hotLeft > 0 ? kHot : kCalm;
            if (hotLeft > 0) --hotLeft;
            const tHistoryInput input{sample, sample2, t, true, events, formats};
            AddToStats(log, input, false, kLog7d.gapLimit, kLog7d.step, kLog7d.span);
            // Twelve hours in, the overheat starts with the second reading of a new row.
            if (hotLeft < 0 && tick < 2160 && log.count != rows) hotLeft = 12;
            rows = log.count;
        }
        rs.sample = sample;
        rs.sample2 = sample2;
    }

    // Whether the legend cell at column `x` of T1's row has the text pixels of
    // `text` drawn there (the cell's top row is the plot frame's shading).
    bool CellShows(int x, const std::string& text) {
        const int rowTop = TemperaturePlotTop() + settings.THeight + 1;
        tCanvas reference(canvas.Width(), canvas.Height());
        reference.Reset(canvas.Width(), canvas.Height(), settings.cBack);
        tFont& font = reference.Font();
        font.name = "Arial";
        font.height = 12;
        font.colour = kT1;
        SetCrispFont(font);
        reference.Brush().style = tBrushStyle::Clear;
        reference.TextOut(x, rowTop, text);
        for (int y = rowTop; y < rowTop + 12; ++y) {
            for (int cx = x; cx < x + 99; ++cx) {
                if ((reference.Pixel(cx, y) == kT1) != (canvas.Pixel(cx, y) == kT1)) return false;
            }
        }
        return true;
    }
    std::string Labelled(const char* key, int16_t value) const {
        const tValueFormatContext formats{settings, messages, locale};
        return messages.Text(key) + " " + FormatTemperature(value, formats);
    }
};

TEST_F(ChartPeaks, WeekChartShowsTheStepPeakInItsFiguresAndItsBand) {
    // A copy of the packed field: a reference to it may be misaligned.
    for (int32_t i = 0; i <= log.count; ++i)
        ASSERT_NE(int16_t{log.rows[size_t(i)].T[0]}, kHot) << i;
    Draw(168);
    // The scale reaches up to the peak, the legend shows it.
    EXPECT_EQ(settings.TMaxStats, 9000);
    EXPECT_TRUE(CellShows(352, Labelled("Max", kHot)));
    EXPECT_TRUE(CellShows(253, Labelled("Min", kCalm)));

    // The band in T1's light colour reaches from the line up to 88 degrees:
    // 18 of the scale's 20 degrees over 120 pixels above the line at 70.
    const tColour band = PeakBandColour(kT1, settings.cScBack);
    ASSERT_NE(band, kT1);
    const int top = TemperaturePlotTop();
    const int lineY = top + settings.THeight;
    int highest = lineY;
    int bandColumns = 0;
    for (int x = 6; x < 506; ++x) {
        const std::vector<int> rows = RowsOf(band, x, top - 2, lineY);
        if (rows.empty()) continue;
        ++bandColumns;
        highest = std::min(highest, rows.front());
        // Behind the line: the line's own pixel stays in its colour.
        EXPECT_EQ(canvas.Pixel(x, lineY), kT1) << x;
    }
    EXPECT_EQ(highest, top + 12);
    // Four minutes in a week of 500 columns: the band rises in one column,
    // its edges reaching into the neighbours.
    EXPECT_GE(bandColumns, 1);
    EXPECT_LE(bandColumns, 3);
}

TEST_F(ChartPeaks, DayChartDrawsTheBandAcrossTheStep) {
    Draw(24);
    EXPECT_TRUE(CellShows(352, Labelled("Max", kHot)));
    // A 5-minute step is about two columns at 24 hours over 500 pixels.
    const int top = TemperaturePlotTop();
    const std::set<int> columns =
        ColumnsOf(PeakBandColour(kT1, settings.cScBack), top + 12, top + 13);
    EXPECT_GE(columns.size(), 1u);
    EXPECT_LE(columns.size(), 3u);
}

// A day before the overheat, and a week of no data at all further back: their
// figures and scale are those of their own span, not of the hotter rows after
// it, nor of a hot reading now.
TEST_F(ChartPeaks, PastSpansTakeNeitherLaterPeaksNorTheCurrentReading) {
    rs.sample.T[0] = kHot + 500;
    tChartContext context{rs, settings, messages, locale, rules, events};
    DrawStats(canvas, log, kChartEnd - 13.0 / 24, 24, context, &hover);
    EXPECT_EQ(settings.TMaxStats, kCalm);
    EXPECT_TRUE(CellShows(352, Labelled("Max", kCalm)));
    EXPECT_TRUE(CellShows(253, Labelled("Min", kCalm)));

    DrawStats(canvas, log, kChartEnd - 8, 168, context, &hover);
    EXPECT_EQ(settings.TMaxStats, kNoValue16);
    EXPECT_TRUE(ColumnsOf(kT1, 0, canvas.Height()).empty());

    // The live day still takes both in.
    Draw(24);
    EXPECT_TRUE(CellShows(352, Labelled("Max", kHot + 500)));
}

// A log without peaks, or whose peaks belong to no row, draws exactly the
// picture of its rows alone.
TEST_F(ChartPeaks, WithoutPeaksThePictureIsTheRowsAlone) {
    tT plain;
    plain.count = log.count;
    plain.rows = log.rows;
    plain.rows2 = log.rows2;
    const tT withPeaks = log;

    log = plain;
    Draw(168);
    const std::vector<tColour> rowsAlone = canvas.Pixels();
    const int16_t maxAlone = settings.TMaxStats;
    EXPECT_TRUE(CellShows(352, Labelled("Max", kCalm)));
    EXPECT_EQ(maxAlone, kCalm);

    // Peaks stamped for other rows: a peaks file of another history.
    log = withPeaks;
    for (tStepPeaks& peaks : log.peaks) peaks.time += 1;
    Draw(168);
    EXPECT_EQ(canvas.Pixels(), rowsAlone);

    log = withPeaks;
    ClearPeaks(log);
    Draw(168);
    EXPECT_EQ(canvas.Pixels(), rowsAlone);

    log = withPeaks;
    Draw(168);
    EXPECT_NE(canvas.Pixels(), rowsAlone);
}

// A scale the user fixed below the peak holds the band inside the plot.
TEST_F(ChartPeaks, FixedScaleHoldsTheBandInsideThePlot) {
    settings.TAutoStats = false;
    settings.TMinStats = 6000;
    settings.TMaxStats = 8000;
    Draw(24);
    const int top = TemperaturePlotTop();
    const tColour band = PeakBandColour(kT1, settings.cScBack);
    EXPECT_FALSE(ColumnsOf(band, top, top + 1).empty());
    EXPECT_TRUE(ColumnsOf(band, 0, top - 2).empty());
    EXPECT_TRUE(CellShows(352, Labelled("Max", kHot)));
}

}  // namespace
}  // namespace cx::test
