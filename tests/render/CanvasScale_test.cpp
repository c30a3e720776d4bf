// The canvas at a device scale: the shapes of the picture in units, mapped to
// the pixels of a screen with 1.25, 1.5 or 2 pixels per unit, with text set in
// the font scaled to the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ChartFixture.h"
#include "monitor/render/Canvas.h"

namespace cx::test {
namespace {

constexpr tColour kBack = 0xE0E0E0;
constexpr tColour kInk = 0x0000C0;
constexpr tColour kFill = 0x40FF40;

tCanvas BlankAt(double scale, int width, int height) {
    tCanvas canvas(width, height);
    canvas.SetScale(scale);
    canvas.Brush() = {kBack, tBrushStyle::Solid};
    canvas.FillRect({0, 0, width, height});
    canvas.Brush().style = tBrushStyle::Clear;
    canvas.Pen() = {kInk, tPenStyle::Solid, 1};
    return canvas;
}

tColour PixelAt(const tCanvas& canvas, int x, int y) {
    return canvas.Pixels()[size_t(y) * size_t(canvas.PixelWidth()) + size_t(x)];
}

// The lengths of the runs of ink and of the rest along a row of pixels (or a
// column), from its first ink pixel to its last.
struct tRuns {
    std::vector<int> on, off;
};
tRuns RunsAlong(const tCanvas& canvas, int fixed, bool alongRow) {
    const int length = alongRow ? canvas.PixelWidth() : canvas.PixelHeight();
    std::vector<bool> ink;
    for (int i = 0; i < length; ++i)
        ink.push_back(PixelAt(canvas, alongRow ? i : fixed, alongRow ? fixed : i) == kInk);
    tRuns runs;
    int i = 0;
    while (i < length && !ink[size_t(i)]) ++i;
    int last = length - 1;
    while (last >= 0 && !ink[size_t(last)]) --last;
    while (i <= last) {
        const bool on = ink[size_t(i)];
        int end = i;
        while (end <= last && ink[size_t(end)] == on) ++end;
        (on ? runs.on : runs.off).push_back(end - i);
        i = end;
    }
    return runs;
}

TEST(CanvasScale, SizesAndUnitsMapToPixelsSoThatShapesMeet) {
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        tCanvas canvas = BlankAt(scale, 41, 23);
        EXPECT_EQ(canvas.Width(), 41);
        EXPECT_EQ(canvas.PixelWidth(), int(std::lround(41 * scale)));
        EXPECT_EQ(canvas.PixelHeight(), int(std::lround(23 * scale)));
        // Rectangles side by side and one below, in units: every pixel of the
        // area they cover is painted, by exactly the last one over it.
        canvas.Brush() = {kFill, tBrushStyle::Solid};
        canvas.FillRect({0, 0, 7, 5});
        canvas.Brush().colour = kInk;
        canvas.FillRect({7, 0, 13, 5});
        canvas.FillRect({0, 5, 13, 9});
        const int right = canvas.ToPixels(13);
        const int bottom = canvas.ToPixels(9);
        for (int y = 0; y < canvas.PixelHeight(); ++y) {
            for (int x = 0; x < canvas.PixelWidth(); ++x) {
                const tColour want = x >= right || y >= bottom                          ? kBack
                                     : x < canvas.ToPixels(7) && y < canvas.ToPixels(5) ? kFill
                                                                                        : kInk;
                ASSERT_EQ(PixelAt(canvas, x, y), want) << x << "," << y;
            }
        }
        // A line leaves out its end point: the unit, all of its pixels.
        tCanvas line = BlankAt(scale, 20, 4);
        line.MoveTo(2, 1);
        line.LineTo(15, 1);
        EXPECT_EQ(RunsAlong(line, line.ToPixels(1), true).on,
                  std::vector<int>{line.ToPixels(15) - line.ToPixels(2)});
        EXPECT_EQ(line.Pixel(14, 1), kInk);
        EXPECT_EQ(line.Pixel(15, 1), kBack);
    }
}

// The dashed limit lines and the dotted grid, across and down: at any scale
// the dashes are one length and the gaps one length, give or take a pixel
// where the scale is no whole number, and twice the units' at scale 2.
TEST(CanvasScale, DashesAndDotsStayEvenAtEveryScale) {
    struct tCase {
        tPenStyle style;
        int on, off;  // in units
    };
    for (const tCase c : {tCase{tPenStyle::Dash, 6, 4}, tCase{tPenStyle::Dot, 3, 3}}) {
        for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
            for (const bool across : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << int(c.style) << " at " << scale << (across ? " across" : " down"));
                tCanvas canvas = BlankAt(scale, 300, 300);
                canvas.Pen().style = c.style;
                if (across) {
                    canvas.MoveTo(8, 37);
                    canvas.LineTo(254, 37);
                } else {
                    canvas.MoveTo(37, 8);
                    canvas.LineTo(37, 254);
                }
                const int fixed = canvas.ToPixels(37);
                for (const int row : {fixed, canvas.ToPixels(38) - 1}) {
                    const tRuns runs = RunsAlong(canvas, row, across);
                    ASSERT_GE(runs.on.size(), 20u);
                    const auto [shortOn, longOn] =
                        std::minmax_element(runs.on.begin(), runs.on.end());
                    const auto [shortOff, longOff] =
                        std::minmax_element(runs.off.begin(), runs.off.end());
                    EXPECT_LE(*longOn - *shortOn, 1);
                    EXPECT_LE(*longOff - *shortOff, 1);
                    EXPECT_NEAR(*shortOn, c.on * scale, 1.0);
                    EXPECT_NEAR(*shortOff, c.off * scale, 1.0);
                    if (scale == 1.0 || scale == 2.0) {
                        EXPECT_EQ(*shortOn, int(c.on * scale));
                        EXPECT_EQ(*longOff, int(c.off * scale));
                    }
                }
            }
        }
    }
}

// Text at scale 2 is the text of the font twice as high, not the glyphs of
// the font enlarged: pixel for pixel what that font draws, with the baseline
// where twice the units put it. Its measures stay those of the font in units.
TEST(CanvasScale, TextIsSetInTheFontScaledToThePixels) {
    for (const int height : {12, -11, 14}) {
        SCOPED_TRACE(height);
        const std::string text =
            "Tccd1 84.9 \xC2\xB0"
            "C Wg";
        tCanvas scaled = BlankAt(2.0, 120, 24);
        scaled.Font().height = height;
        SetCrispFont(scaled.Font());
        scaled.Font().colour = kInk;
        scaled.TextOut(3, 4, text);

        tCanvas plain = BlankAt(1.0, 120, 24);
        plain.Font() = scaled.Font();
        EXPECT_EQ(scaled.TextWidth(text), plain.TextWidth(text));
        EXPECT_EQ(scaled.TextHeight(text), plain.TextHeight(text));
        const int ascent = plain.Fonts().Get(plain.Font()).Ascent();

        tCanvas twice = BlankAt(1.0, 240, 48);
        twice.Font() = scaled.Font();
        twice.Font().height = 2 * height;
        const int twiceAscent = twice.Fonts().Get(twice.Font()).Ascent();
        twice.TextOut(6, 8 + 2 * ascent - twiceAscent, text);
        EXPECT_EQ(scaled.Pixels(), twice.Pixels());

        // Not the glyphs in units made twice as big: some 2 x 2 block of
        // pixels is not one colour.
        bool finer = false;
        for (int y = 0; y + 1 < scaled.PixelHeight() && !finer; y += 2) {
            for (int x = 0; x + 1 < scaled.PixelWidth() && !finer; x += 2) {
                const tColour c = PixelAt(scaled, x, y);
                finer = PixelAt(scaled, x + 1, y) != c || PixelAt(scaled, x, y + 1) != c ||
                        PixelAt(scaled, x + 1, y + 1) != c;
            }
        }
        EXPECT_TRUE(finer);
    }
}

TEST(CanvasScale, ScalesBelowOneOrNotNumbersDrawOnePixelPerUnit) {
    for (const double scale : {0.0, 0.5, -2.0, std::nan("")}) {
        tCanvas canvas(30, 10);
        canvas.SetScale(scale);
        EXPECT_EQ(canvas.Scale(), 1.0);
        EXPECT_EQ(canvas.PixelWidth(), 30);
    }
}

// The chart at device pixel ratio 2 against the fair reference: the chart
// drawn in units (as it is saved) with each pixel made a 2 x 2 block. Every
// shape (the curves, the peak band, the grid, the dashed limit lines, frames
// and bars) lands on exactly those blocks; only the text differs, as it is set
// in the font twice as high rather than enlarged. The layout, and so the
// hover's bands, stays in units.
class ChartAtScale : public ChartTest {
protected:
    ChartAtScale() {
        settings.visT[1] = 1;
        settings.colT[0] = 0x0000FF;
        settings.colT[1] = 0x00A000;
        settings.critT[0] = 55;
        // Two sensors swinging up and down over the two hours, so the curves
        // run at every slope.
        for (int minute = 120; minute >= 0; minute -= 3) {
            tSample& row = AddRow(minute / 60.0);
            row.T[0] = int16_t(4000 + (minute % 24) * 120);
            row.T[1] = int16_t(3500 + ((minute * 7) % 40) * 60);
        }
    }
};

TEST_F(ChartAtScale, TwiceTheScaleIsTheChartInUnitsMadeTwiceAsBigExceptItsText) {
    Draw();
    const tHoverData unitHover = hover;
    tCanvas scaled(0, 0, canvas.SharedFonts());
    scaled.SetScale(2.0);
    tChartContext context{rs, settings, messages, locale, rules, events};
    DrawStats(scaled, log, kChartEnd, 2, context, &hover);

    ASSERT_EQ(scaled.Width(), canvas.Width());
    ASSERT_EQ(scaled.Height(), canvas.Height());
    ASSERT_EQ(scaled.PixelWidth(), 2 * canvas.Width());
    ASSERT_EQ(scaled.PixelHeight(), 2 * canvas.Height());
    for (int band = 0; band < kBandCount; ++band) {
        EXPECT_EQ(hover.bands[size_t(band)].top, unitHover.bands[size_t(band)].top);
        EXPECT_EQ(hover.bands[size_t(band)].bottom, unitHover.bands[size_t(band)].bottom);
    }

    // The units whose block is not their pixel in units.
    std::vector<std::vector<bool>> differs(size_t(canvas.Height()),
                                           std::vector<bool>(size_t(canvas.Width())));
    int differing = 0;
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            const tColour want = canvas.Pixel(x, y);
            const bool same = PixelAt(scaled, 2 * x, 2 * y) == want &&
                              PixelAt(scaled, 2 * x + 1, 2 * y) == want &&
                              PixelAt(scaled, 2 * x, 2 * y + 1) == want &&
                              PixelAt(scaled, 2 * x + 1, 2 * y + 1) == want;
            differs[size_t(y)][size_t(x)] = !same;
            differing += !same;
        }
    }
    // The temperature plot holds no text: its curves, band, grid and dashed
    // limit are the reference's blocks, every one.
    const int plotTop = TemperaturePlotTop();
    int plotDiffering = 0;
    for (int y = plotTop; y < plotTop + settings.THeight; ++y) {
        for (int x = 0; x < settings.StatsWidth - 46; ++x)
            plotDiffering += differs[size_t(y)][size_t(x)];
    }
    EXPECT_EQ(plotDiffering, 0);
    // The text is set anew (the legend's lines differ), and nothing else
    // does: what differs lies in the text rows, a small part of the picture.
    EXPECT_GT(differing, 0);
    EXPECT_LT(differing, canvas.Width() * canvas.Height() / 5);
    int legendDiffering = 0;
    for (int y = plotTop + settings.THeight; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) legendDiffering += differs[size_t(y)][size_t(x)];
    }
    EXPECT_GT(legendDiffering, 0);
}

}  // namespace
}  // namespace cx::test
