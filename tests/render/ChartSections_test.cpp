/*
 * Tests the chart's per-section drawing. Each test sets up the fixture's settings and log rows for
 * one section and calls Draw. It then checks the scales written back into settings, the pixel rows
 * a series covers in chosen columns, and the hover bands and entries the drawing reports. The
 * fixture constructor hides every temperature slot, so the section under test is the only one
 * shown and its plot starts at kFirstPlotTop. ChartNetwork adds one adapter on a fixed linear
 * scale and a two-hour traffic log with a break. BrokenRowTime runs four kinds of series against
 * one row whose time is NaN or far out of range.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ChartFixture.h"
#include "monitor/render/ChartSections.h"

namespace cx::test {
namespace {

// Each test shows one section alone, so its plot is the first: its top
// lies at 2 + 4 (time axis) + 7.
constexpr int kFirstPlotTop = 13;

class ChartSections : public ChartTest {
protected:
    // Hiding every temperature slot keeps the temperature section out of the picture, which is
    // what lets kFirstPlotTop hold for whichever section a test turns on.
    ChartSections() { settings.visT.fill(0); }
};

TEST_F(ChartSections, VoltageGetsItsOwnScaleAndLegendRow) {
    settings.visV[0] = 1;
    for (double age : {1.0, 0.0}) AddRow(age).V[0] = 1210;
    Draw();
    // 12.00 .. 12.40 V over 40 pixels: 12.10 V lies 10 pixels up.
    const int bottom = kFirstPlotTop + settings.VHeight;
    // Column 505 is the newest row's column; a bold line covers two adjacent pixel rows, so 1210
    // shows at bottom - 10 and once more just beneath it.
    EXPECT_EQ(RowsOf(settings.colV[0], 505, kFirstPlotTop, bottom + 1),
              (std::vector<int>{bottom - 10, bottom - 9}));  // bold: twice
    ASSERT_EQ(hover.voltages.size(), 1u);
    // The voltage band runs from the top through the plot and on below it to the end of its legend
    // row, so its bottom moves with VHeight.
    EXPECT_EQ(hover.bands[kBandVoltages].bottom, 2 + 4 + settings.VHeight + 8 + 9);
}

TEST_F(ChartSections, FanScaleFollowsTheReadings) {
    settings.visF[0] = true;
    settings.boldF[0] = false;
    for (double age : {1.0, 0.5, 0.0}) AddRow(age).F[0] = 1200;
    Draw();
    // For steady readings of 1200 the automatic scale settles on 750 .. 1500 and writes these
    // bounds back into settings.
    EXPECT_EQ(settings.FMin, 750);
    EXPECT_EQ(settings.FMax, 1500);
    // (1200 - 750) x 40 / 750 = 24 pixels above the bottom; the newest row
    // starts the line, as fans are walked from the newest row.
    const int bottom = kFirstPlotTop + settings.FHeight;
    // Column 505 holds the newest row and column 255 the row an hour older; both give the same row
    // because the readings are flat.
    EXPECT_EQ(RowsOf(settings.colF[0], 505, kFirstPlotTop, bottom + 1),
              std::vector<int>{bottom - 24});
    EXPECT_EQ(RowsOf(settings.colF[0], 255, kFirstPlotTop, bottom + 1),
              std::vector<int>{bottom - 24});
}

TEST_F(ChartSections, FixedFanScaleOfZeroRangeIsWidened) {
    settings.visF[0] = true;
    settings.boldF[0] = false;
    settings.FAuto = false;
    settings.FMin = settings.FMax = 2000;
    for (double age : {1.0, 0.0}) AddRow(age).F[0] = 2000;
    Draw();
    const int bottom = kFirstPlotTop + settings.FHeight;
    // With both limits at 2000 the range is widened upward from the minimum, so a reading of 2000
    // lies on the plot's bottom row rather than in its middle.
    EXPECT_EQ(RowsOf(settings.colF[0], 505, kFirstPlotTop, bottom + 1), std::vector<int>{bottom});
}

TEST_F(ChartSections, MemoryAreaOnItsAutomaticScale) {
    settings.visMem = 1;
    for (double age : {1.0, 0.5, 0.0}) AddRow(age).MemUsed = 40000;
    rs.memTotal = 80000;
    Draw();
    // The automatic memory scale around 40000 comes out as 32768 .. 65536, both powers of two.
    EXPECT_EQ(settings.MemMin, 32768);
    EXPECT_EQ(settings.MemMax, 65536);
    // (40000 - 32768) x 60 / 32768 = 13.2 pixels.
    const int base = kFirstPlotTop + settings.MemHeight;
    const std::vector<int> rows =
        RowsOf(settings.colMem, 300, kFirstPlotTop, kFirstPlotTop + settings.MemHeight + 1);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), base - 13);
    // The area is filled from the line down to the plot's base row, so the column's rows run from
    // base - 13 to base.
    EXPECT_EQ(rows.back(), base);
    // The memory band reaches past the plot's base to take in the legend beneath it.
    EXPECT_GT(hover.bands[kBandMemory].bottom, base);
}

TEST_F(ChartSections, FixedMemoryScaleOfZeroRangeIsWidened) {
    settings.visMem = 1;
    settings.MemAuto = false;
    settings.MemMin = settings.MemMax = 65536;
    for (double age : {1.0, 0.0}) AddRow(age).MemUsed = 65536 + 8192;
    Draw();
    // Half of the widened range: 30 of 60 pixels.
    const int base = kFirstPlotTop + settings.MemHeight;
    // A reading 8192 above the minimum landing 30 of 60 pixels up means the widened range spans
    // 16384, from 65536 to 81920.
    EXPECT_EQ(RowsOf(settings.colMem, 300, kFirstPlotTop, base + 1).front(), base - 30);
}

TEST_F(ChartSections, CPULoadOnAFixedPercentScale) {
    settings.visCPU[0] = true;
    settings.boldCPU[0] = false;
    for (double age : {1.0, 0.0}) AddRow(age).CPU[0] = 5000;
    // The current sample feeds the CPU's hover entry, which is why hover.cpus holds exactly one
    // entry.
    rs.sample.CPU[0] = 5000;
    Draw();
    const int bottom = kFirstPlotTop + settings.CPUHeight;
    EXPECT_EQ(RowsOf(settings.colCPU[0], 400, kFirstPlotTop, bottom + 1),
              std::vector<int>{bottom - 30});
    ASSERT_EQ(hover.cpus.size(), 1u);
    EXPECT_LT(hover.bands[kBandCPU].top, hover.bands[kBandCPU].bottom);
}

class ChartNetwork : public ChartSections {
protected:
    ChartNetwork() {
        settings.visNet[0] = true;
        settings.NetAuto = false;
        settings.NetLog = false;
        settings.NetMin = 0;
        settings.NetMax = 16;
    }
    // Rows every 0.1 hours over two hours, receiving 8 KB/s, with a break at age 1.
    void AddTraffic() {
        // Twenty-one rows from age 2.0 down to 0, oldest first, each a counter that rises by 2880
        // per row; spread over a 0.1-hour step of 360 seconds this is the stated 8 KB/s.
        for (int step = 20; step >= 0; --step) {
            tSample& row = AddRow(step * 0.1);
            // The row at age 1.0 is left without readings, which makes it a break row.
            if (step == 10) continue;
            row.NetIn[0] = (20 - step) * 2880;
            row.NetOut[0] = 0;
        }
        // The current sample continues the counter one step past the newest row, so the latest
        // rate is also 8 KB/s.
        rs.sample.NetIn[0] = 20 * 2880;
        rs.sample.NetOut[0] = 0;
    }
    int Base() const { return kFirstPlotTop + settings.NetHeight; }
};

TEST_F(ChartNetwork, BarsReachTheirRateAndOfflineTimeIsBlanked) {
    AddTraffic();
    Draw();
    const std::vector<int> rows = RowsOf(settings.colRNet[0], 300, kFirstPlotTop, Base() + 2);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), kFirstPlotTop + 41);  // half of the 0..16 KB/s scale
    EXPECT_EQ(rows.back(), Base());
    // The break at age 1 blanks from age 1.1 to age 0.9 (x 231 .. 281).
    // Neighbouring gaps join without a seam.
    for (int x : {231, 256, 280}) {
        // Both a low and a high pixel of each gap column show the chart background, so the whole
        // height of the plot is blanked, not only the bars.
        EXPECT_EQ(canvas.Pixel(x, kFirstPlotTop + 60), settings.cBack) << x;
        EXPECT_EQ(canvas.Pixel(x, kFirstPlotTop + 10), settings.cBack) << x;
    }
    for (int x : {230, 281}) {
        // Just outside the blanked span the bars are drawn again in the receive colour.
        EXPECT_EQ(canvas.Pixel(x, kFirstPlotTop + 60), settings.colRNet[0]) << x;
    }
    ASSERT_EQ(hover.networks.size(), 1u);
}

TEST_F(ChartNetwork, OfflineTimeShowsWhenTheSettingIsOff) {
    settings.ShowOfflineTime = false;
    AddTraffic();
    Draw();
    // With the setting off, the gap keeps the plot's own background, cScBack, instead of the chart
    // background.
    EXPECT_EQ(canvas.Pixel(256, kFirstPlotTop + 60), settings.cScBack);
}

TEST_F(ChartNetwork, LogarithmicScaleOfZeroRangeStillDraws) {
    settings.NetLog = true;
    settings.NetMax = 1;  // raised to 1 .. 1, then widened to 1 .. 8
    AddTraffic();
    Draw();
    const std::vector<int> rows = RowsOf(settings.colRNet[0], 300, kFirstPlotTop, Base() + 2);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), kFirstPlotTop + 1);  // 8 KB/s at the top of the scale
}

TEST_F(ChartNetwork, AdapterWithoutTrafficIsLeftOut) {
    for (double age : {1.0, 0.0}) {
        tSample& row = AddRow(age);
        row.NetIn[0] = row.NetOut[0] = 500;
    }
    rs.sample.NetIn[0] = rs.sample.NetOut[0] = 500;
    Draw();
    // Counters that stay at 500 give a rate of zero, so the adapter gets no hover entry and its
    // band shrinks to zero height.
    EXPECT_TRUE(hover.networks.empty());
    EXPECT_EQ(hover.bands[kBandNetwork].top, hover.bands[kBandNetwork].bottom);
}

TEST_F(ChartSections, ChargeRateFromTheShortLog) {
    tT shortLog;
    // count is kept as the index of the last row, so it starts at -1 for an empty log, and add
    // updates it after each push.
    shortLog.count = -1;
    shortLog.rows.clear();
    shortLog.rows2.clear();
    auto add = [&](double minutesAgo, int32_t remaining) {
        tSample row{};
        // Times are in days, so minutes are turned into days by dividing by 1440.
        row.time = kChartEnd - minutesAgo / 1440;
        row.BatRemaining = remaining;
        row.BatFull = 50000;
        shortLog.rows.push_back(row);
        shortLog.rows2.push_back(tSample2{});
        shortLog.count = int32_t(shortLog.rows.size()) - 1;
    };
    // Rows from 30 minutes ago up to now, in steps of 5; the charge left falls by 250 per step,
    // from 26500 to 25000.
    for (int minutes = 30; minutes >= 0; minutes -= 5) add(minutes, 25000 + minutes * 50);
    tSample current = shortLog.rows.back();
    current.BatRemaining = 25000;
    // The newest row more than 10 minutes old is the reference: 15 minutes
    // ago at 25750, so 750 lost in 15 minutes is 72000 a day.
    EXPECT_NEAR(ChargeRatePerDay(shortLog, current, 2), -72000, 0.01);
    // A default, empty log gives no reference row, and the rate comes back as 0.
    EXPECT_EQ(ChargeRatePerDay(tT{}, current, 2), 0);
}

TEST_F(ChartSections, BatteryStatusTexts) {
    settings.visBat = true;
    rs.sample.BatFull = 50000;
    // Builds a pass by hand on a 550-pixel, two-hour geometry so BatteryStatusText can be called
    // without a full Draw.
    tChartContext context{rs, settings, messages, locale, rules, events};
    const tChartGeometry g = MakeChartGeometry(550, kChartEnd, 2, rules, true);
    tChartPass pass(canvas, log, context, g);
    rs.sample.BatRemaining = 25000;
    // Losing 120000 a day, the 25000 left lasts 25000 / 120000 of a day, which is 5 hours, and a
    // full 50000 lasts 10 hours.
    EXPECT_EQ(BatteryStatusText(pass, -120000),
              "Battery: 50.0 % (25000 of 50000 mWh)   runtime 10:00 h when full, 05:00 h left");
    // A rate of zero leaves out the runtime part entirely.
    EXPECT_EQ(BatteryStatusText(pass, 0), "Battery: 50.0 % (25000 of 50000 mWh)");
    rs.sample.time = kChartEnd;
    // Gaining 100000 a day, the missing 25000 takes 6 hours; the clock time printed is the
    // sample's time plus those 6 hours.
    EXPECT_EQ(BatteryStatusText(pass, 100000),
              "Battery: 50.0 % (25000 of 50000 mWh)   full in 06:00 h (at 06:00)");
    rs.sample.BatRemaining = 50000;
    EXPECT_EQ(BatteryStatusText(pass, 0), "Battery: fully charged (50000 mWh)");
    rs.batRelative = 1;
    rs.sample.BatRemaining = 0;
    EXPECT_EQ(BatteryStatusText(pass, 0), "Battery: empty (capacity ?)");
}

TEST_F(ChartSections, BatteryChargeArea) {
    settings.visBat = true;
    for (double age : {1.0, 0.5, 0.0}) {
        tSample& row = AddRow(age);
        row.BatRemaining = 30000;
        row.BatFull = 40000;
    }
    rs.sample.BatFull = 40000;
    rs.sample.BatRemaining = 30000;
    Draw();
    const int base = kFirstPlotTop + settings.BatHeight;
    const std::vector<int> rows = RowsOf(settings.colBat, 300, kFirstPlotTop, base + 1);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), base - 30);  // 75 % of 40 pixels
    EXPECT_GT(hover.bands[kBandBattery].bottom, base);
}

TEST_F(ChartSections, DiskBarShowsTheUsedShare) {
    rs.diskSlots[0] = {"/data", 4000000, 3000000};
    settings.visDisk[0] = true;
    AddRow(0);
    Draw();
    const tHoverBand band = hover.bands[kBandDisks];
    // The disk band is one bar 16 pixels high plus 4 pixels of spacing.
    EXPECT_EQ(band.bottom - band.top, 16 + 4);
    // A quarter used: the bar ends at 4 + Trunc(535 / 4) = 137, exclusive.
    const int y = band.top + 12;
    EXPECT_EQ(canvas.Pixel(100, y), settings.colDisk[0]);
    EXPECT_EQ(canvas.Pixel(136, band.top + 8), settings.cScBack);  // the rounded corner
    EXPECT_EQ(canvas.Pixel(140, y), settings.cScBack);
}

TEST_F(ChartSections, FooterBorderAndHoverData) {
    settings.visT[0] = 1;
    for (double age : {1.0, 0.0}) AddTemperature(age, 4000);
    // A 168-hour span over 500 plot pixels sets the hover scale checked below.
    Draw(168);
    EXPECT_DOUBLE_EQ(hover.endTime, kChartEnd);
    EXPECT_DOUBLE_EQ(hover.pixelsPerHour, 500.0 / 168);
    // halfPixelHours is half of the hours one pixel covers: 168 / 500 / 2 = 0.168.
    EXPECT_DOUBLE_EQ(hover.halfPixelHours, 168.0 / 500 / 2);
    const tHoverBand below = hover.bands[kBandBelowSections];
    EXPECT_EQ(below.top, hover.bands[kBandTemperatures].bottom);
    EXPECT_EQ(below.bottom, canvas.Height());
    // The footer below the last section is 3 + 14 pixels high and ends the canvas.
    EXPECT_EQ(canvas.Height(), below.top + 3 + 14);
    // The left column and the row above the bottom one take cBorder2, while the right column and
    // the bottom row take cBorder.
    EXPECT_EQ(canvas.Pixel(0, 0), settings.cBorder2);
    EXPECT_EQ(canvas.Pixel(0, canvas.Height() - 2), settings.cBorder2);
    EXPECT_EQ(canvas.Pixel(549, 5), settings.cBorder);
    EXPECT_EQ(canvas.Pixel(200, canvas.Height() - 1), settings.cBorder);
    EXPECT_EQ(hover.temperatures.size(), 1u);
}

// A row time no clock writes, among rows every 0.1 hours over the two hours
// of the chart: each kind of series stays inside its plot and goes on past
// the row.
enum class tSeriesKind { TemperatureLine, MemoryArea, UserActivity, NetworkBars };

// name is turned into the test name by the lambda given to INSTANTIATE_TEST_SUITE_P, so each one
// must be a valid and unique test name.
struct tBrokenTimeCase {
    const char* name;
    tSeriesKind kind;
    TDateTime time;
};

class BrokenRowTime : public ChartSections,
                      public ::testing::WithParamInterface<tBrokenTimeCase> {};

TEST_P(BrokenRowTime, SeriesStaysInsideItsPlot) {
    const tBrokenTimeCase& c = GetParam();
    tColour colour = 0;
    int height = 0;
    switch (c.kind) {
        case tSeriesKind::TemperatureLine:
            settings.visT[0] = 1;
            colour = settings.colT[0];
            height = settings.THeight;
            break;
        case tSeriesKind::MemoryArea:
            settings.visMem = 1;
            rs.memTotal = 80000;
            colour = settings.colMem;
            height = settings.MemHeight;
            break;
        case tSeriesKind::UserActivity:
            settings.visCPU[0] = true;
            settings.visUser = true;
            // A colour of its own lets the user-activity pixels be told apart from the CPU line.
            settings.colUser = 0x00C0FF;
            rs.sample.CPU[0] = 5000;
            colour = settings.colUser;
            height = settings.CPUHeight;
            break;
        case tSeriesKind::NetworkBars:
            settings.visNet[0] = true;
            settings.NetAuto = false;
            settings.NetMin = 0;
            settings.NetMax = 16;
            rs.sample.NetIn[0] = 20 * 2880;
            rs.sample.NetOut[0] = 0;
            colour = settings.colRNet[0];
            height = settings.NetHeight;
            break;
    }
    // Every row fills all the fields, so whichever kind is turned on has data; ActiveSeconds grows
    // by 300 per row, and the row at age 1.0 gets the broken time in both row arrays.
    for (int step = 20; step >= 0; --step) {
        tSample& row = AddRow(step * 0.1);
        row.T[0] = 4000;
        row.MemUsed = 40000;
        row.CPU[0] = 5000;
        row.NetIn[0] = (20 - step) * 2880;
        row.NetOut[0] = 0;
        log.rows2.back().ActiveSeconds = (20 - step) * 300;
        if (step == 10) row.time = log.rows2.back().time = c.time;
    }
    Draw();
    const int top = kFirstPlotTop - 2;
    const int bottom = kFirstPlotTop + height + 2;
    const int width = settings.StatsWidth;
    // Only the margins are scanned: the 5 columns left of the plot and the 42 at the right, from 2
    // rows above the plot to 2 below it, where no pixel of the series may appear.
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x >= 5 && x < width - 42) continue;
            ASSERT_NE(canvas.Pixel(x, y), colour) << x << "," << y;
        }
    }
    // Half an hour before the broken row and half an hour after it.
    for (int x : {131, 381}) EXPECT_FALSE(RowsOf(colour, x, top, bottom).empty()) << x;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenRowTime,
    ::testing::Values(
        tBrokenTimeCase{"temperature_line_nan", tSeriesKind::TemperatureLine,
                        std::numeric_limits<double>::quiet_NaN()},
        tBrokenTimeCase{"temperature_line_plus_1e300", tSeriesKind::TemperatureLine, 1e300},
        tBrokenTimeCase{"temperature_line_minus_1e300", tSeriesKind::TemperatureLine, -1e300},
        tBrokenTimeCase{"memory_area_nan", tSeriesKind::MemoryArea,
                        std::numeric_limits<double>::quiet_NaN()},
        tBrokenTimeCase{"user_activity_nan", tSeriesKind::UserActivity,
                        std::numeric_limits<double>::quiet_NaN()},
        tBrokenTimeCase{"network_bars_plus_1e300", tSeriesKind::NetworkBars, 1e300}),
    [](const auto& info) { return std::string(info.param.name); });

// The canvas is set to 3 x 3 with one marked pixel; each non-date end time must leave both its
// size and that pixel as they were.
TEST_F(ChartSections, EndTimeThatIsNoDateLeavesThePictureAlone) {
    settings.visT[0] = 1;
    for (double age : {1.0, 0.0}) AddTemperature(age, 4000);
    canvas.SetSize(3, 3);
    canvas.SetPixel(1, 1, 0x123456);
    tChartContext context{rs, settings, messages, locale, rules, events};
    for (TDateTime end : {std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300}) {
        DrawStats(canvas, log, end, 2, context);
        EXPECT_EQ(canvas.Width(), 3) << end;
        EXPECT_EQ(canvas.Pixel(1, 1), 0x123456u) << end;
    }
}

}  // namespace
}  // namespace cx::test
