/*
 * Draws the banner picture: a strip chart of the temperature slots over the last SpanBanner hours
 * of the eight-hour log, with time and value grids, a legend of slot names and current values, and
 * a footer with the time, uptime, product line and web address. DrawBanner works out one
 * tBannerGeometry from the settings and the sample's time, then runs the steps in a fixed order on
 * the shared canvas. FitScale writes the scale limits into the settings, so it must run before
 * DrawChartPart reads them. Most steps catch exceptions and log them with a code, so one failing
 * part leaves the others drawn.
 */
#include "monitor/render/Banner.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "monitor/render/ContrastColours.h"
#include "monitor/render/SectionFrame.h"
#include "readings/TimeFunctions.h"
#include "settings/Formats.h"
#include "settings/ValueFormats.h"

namespace cx {
namespace {

// The value scale maps the range from TMinBanner to TMaxBanner onto these 53 pixel rows.
constexpr int kPlotHeight = 53;
// A span outside this range (hours) falls back to the default six hours: a
// year is the longest history any log keeps.
constexpr double kMaxSpanHours = 8784;
constexpr double kDefaultSpanHours = 6;

int RoundHalfEven(double value) {
    return int(std::nearbyint(value));
}

void LogFailure(const tPictureContext& context, const char* code, const std::exception& e) {
    context.events.WriteEvent(std::string(code) + e.what());
}

// The spacing of time labels: a 6-hour span gets a label each hour, 12 hours one every 4, 48 hours
// one a day.
double GridStepHours(double span) {
    if (span <= 2) return 0.25;
    if (span <= 4) return 0.5;
    if (span <= 8) return 1;
    if (span <= 24) return 4;
    return 24;
}

// Each threshold is 53 pixels times step/12, so grid lines stay at least about 12 pixels apart
// until the last tier: a range of 1000 exceeds 883.5 but not 2208.5, so it gets a line every 500.
int ValueGridStep(int range) {
    if (range <= kPlotHeight * 16.67) return 200;
    if (range <= kPlotHeight * 41.67) return 500;
    if (range <= kPlotHeight * 83.33) return 1000;
    return 2000;
}

// The locale's long time without its seconds, for the time labels.
std::string LabelTimeFormat(const tLocaleFormats& locale) {
    std::string pattern = locale.longTimeFormat;
    // Only the first "ss" pair, in either case, is removed.
    for (size_t at = 0; at + 1 < pattern.size(); ++at) {
        if (std::tolower(static_cast<unsigned char>(pattern[at])) != 's' ||
            std::tolower(static_cast<unsigned char>(pattern[at + 1])) != 's') {
            continue;
        }
        // The seconds go together with the separator in front of them.
        size_t from = at;
        // For "hh:nn:ss" the pair is found at 6 and the ':' before it is not a letter, so
        // positions 5 to 7 go and "hh:nn" remains.
        if (from > 0 && !std::isalpha(static_cast<unsigned char>(pattern[from - 1]))) --from;
        pattern.erase(from, at + 2 - from);
        break;
    }
    // A pattern left empty or all spaces falls back to hours and minutes.
    return pattern.find_first_not_of(' ') == std::string::npos ? std::string("hh:nn") : pattern;
}

bool IsMidnight(TDateTime t) {
    // The day's fraction is rounded to whole minutes, so 1440 catches times just before midnight:
    // 23:59:45 is 1439.75 minutes and rounds to 1440.
    const double minutes = std::nearbyint((t - std::floor(t)) * 1440);
    return minutes == 0 || minutes == 1440;
}

// The first day of the month that holds `t`.
TDateTime MonthStart(TDateTime t) {
    using namespace std::chrono;
    // Shifts the TDateTime day count to days since the Unix epoch and floors it to the day, which
    // std::chrono then splits into year, month and day.
    const sys_days day{days{int64_t(std::floor(t - kUnixEpochDays))}};
    const year_month_day date{day};
    return double(sys_days{date.year() / date.month() / 1}.time_since_epoch().count()) +
           kUnixEpochDays;
}

// The first day of the month before the one that starts at `monthStart`.
TDateTime PreviousMonthStart(TDateTime monthStart) {
    // One day before a month's first day always lies in the previous month.
    return MonthStart(monthStart - 1);
}

// Everything the steps share.
struct tBannerGeometry {
    int width = 0;
    double span = 0;  // hours
    double grid = 0;  // hours between time labels
    double pixelsPerHour = 0;
    // The hours one half pixel covers; DrawSeries skips rows closer than this to the last row it
    // kept.
    double halfPixelHours = 0;
    TDateTime displayEnd = 0;  // the sample's time as the user sees it
};

std::vector<int> TimeGridColumns(const tBannerGeometry& g) {
    std::vector<int> columns;
    // From 2400 hours (100 days) up, grid columns fall on month starts, walking back one month at
    // a time until a column would lie left of x 8.
    if (g.span >= 2400) {
        for (TDateTime t = MonthStart(g.displayEnd);; t = PreviousMonthStart(t)) {
            double x = (g.width - 24) - (g.displayEnd - t) * 24 * g.pixelsPerHour;
            if (x < 8) break;
            columns.push_back(int(x));
        }
        return columns;
    }
    // The index of the last grid step at or before displayEnd; with a 1-hour grid and 14:37 as the
    // end, the first column is at 14:00 and the rest follow an hour apart leftwards.
    const double first = std::floor(g.displayEnd * 24 / g.grid);
    for (int i = 0;; ++i) {
        const TDateTime t = (first - i) * g.grid / 24;
        const double x = (g.width - 22) - (g.displayEnd - t) * 24 * g.pixelsPerHour;
        if (x < 8) break;
        columns.push_back(int(x));
    }
    return columns;
}

void DrawFrame(tCanvas& image, const tBannerGeometry& g, const tPictureContext& context) {
    const tSettings& s = context.settings;
    tSectionFrame frame;
    // The frame's rectangle and the rows between which its grid lines run.
    frame.frame = {7, 10, g.width - 20, 67};
    frame.gridTop = 14;
    frame.gridBottom = 64;
    frame.gridX = TimeGridColumns(g);
    const int32_t clock = context.rs.sample.Clock;
    if (clock != kNoValue32) {
        // The chart's watermark sizes scaled to the banner's 53-pixel plot.
        tClockWatermark watermark;
        watermark.megahertz = RoundHalfEven(clock / 1000.0);
        watermark.cores = context.rs.processorCount;
        watermark.length = 22;
        watermark.thickness = 1;
        watermark.gap = 6;
        watermark.textHeight = 16;
        // Horizontally centred on the plot.
        watermark.centreX = 8 + (g.width + 20) / 2;
        watermark.centreY = 38;
        frame.watermark = watermark;
    }
    DrawSectionFrame(image, frame, {s.cBack, s.cScBack, s.cScBorder, s.cScBorder2, s.cScGrid});
}

void DrawTimeLabels(tCanvas& image, const tBannerGeometry& g, const tPictureContext& context) {
    const tSettings& s = context.settings;
    image.Brush() = {s.cScBack, tBrushStyle::Clear};
    image.Font().colour = s.cScDesc;
    image.Pen() = {s.cScGrid, tPenStyle::Solid, 1};
    const std::string timeFormat = LabelTimeFormat(context.locale);
    const double first = std::floor(g.displayEnd * 24 / g.grid);
    for (int i = 0;; ++i) {
        const TDateTime t = (first - i) * g.grid / 24;
        const double x = (g.width - 22) - (g.displayEnd - t) * 24 * g.pixelsPerHour;
        // Labels stop at 10, two pixels short of the columns, and each is written only when it
        // ends at least 22 pixels inside the right edge; at midnight the short date takes the
        // place of the time.
        if (x < 10) break;
        const std::string text = FormatDateTime(
            IsMidnight(t) ? context.locale.shortDateFormat : timeFormat, t, context.locale);
        if (g.width - image.TextWidth(text) - 22 >= x) image.TextOut(int(x), 11, text);
    }
}

// The automatic scale: both limits reach at least 2 degrees beyond what the
// charted slots showed during the span, on even degrees.
void FitScale(const tBannerGeometry& g, tPictureContext& context) {
    tSettings& s = context.settings;
    const tSample& sample = context.rs.sample;
    const tT& log = context.log8h;
    // In automatic mode both limits start unset and each charted slot can only widen them;
    // otherwise the user's limits stay and are only clamped below.
    if (s.TAutoBanner) {
        s.TMinBanner = kNoValue16;
        s.TMaxBanner = kNoValue16;
    }
    for (int slot = 0; slot < kTempSlots; ++slot) {
        try {
            const int16_t current = sample.T[slot];
            if (s.visT[slot] == 1 && current != kNoValue16) {
                int minimum = current;
                int maximum = current;
                // Walks the log back from its end, skipping gaps, and stops at the first row older
                // than the span.
                for (int32_t row = log.count; row >= 0; --row) {
                    const tSample& past = log.rows[size_t(row)];
                    if (past.T[slot] == kNoValue16) continue;
                    if ((sample.time - past.time) * 24 > g.span) break;
                    minimum = std::min<int>(minimum, past.T[slot]);
                    maximum = std::max<int>(maximum, past.T[slot]);
                }
                if (s.TAutoBanner) {
                    if (s.TMinBanner == kNoValue16 || minimum < s.TMinBanner) {
                        // Limits land on multiples of 200 with room to spare: a minimum of 1234
                        // gives floor(6.17 - 1) * 200 = 1000, a maximum of 2345 gives ceil(11.725
                        // + 1) * 200 = 2600.
                        s.TMinBanner =
                            int16_t(std::max(std::floor(minimum / 200.0 - 1) * 200, -32768.0));
                    }
                    if (s.TMaxBanner == kNoValue16 || maximum > s.TMaxBanner) {
                        s.TMaxBanner =
                            int16_t(std::min(std::ceil(maximum / 200.0 + 1) * 200, 32766.0));
                    }
                }
            }
            // Limits are kept within -5000 and 15000; the upper clamp leaves the no-value marker
            // alone.
            if (s.TMinBanner < -5000) s.TMinBanner = -5000;
            if (s.TMaxBanner > 15000 && s.TMaxBanner != kNoValue16) s.TMaxBanner = 15000;
        } catch (const std::exception& e) {
            LogFailure(context, "db13 ", e);
        }
    }
}

void DrawValueGrid(tCanvas& image, const tBannerGeometry& g, const tPictureContext& context,
                   double scale) {
    const tSettings& s = context.settings;
    try {
        const tValueFormatContext formats{s, context.messages, context.locale};
        const int step = ValueGridStep(s.TMaxBanner - s.TMinBanner);
        image.Pen().style = tPenStyle::Dot;
        for (int v = s.TMinBanner; v <= s.TMaxBanner; v += step) {
            // The lowest limit lies on row 65 and the highest 53 rows above it, on row 12.
            const int y = RoundHalfEven(65 - (v - s.TMinBanner) * scale);
            image.MoveTo(10, y);
            image.LineTo(g.width - 24, y);
            image.TextOut(
                g.width - 20, y - 6,
                FormatFloat("0", ConvertTemperature(v, formats), context.locale.decimalSeparator));
        }
    } catch (const std::exception& e) {
        LogFailure(context, "db14 ", e);
    }
    // The solid style is restored even after a failure, since the series lines are drawn next with
    // the same pen.
    image.Pen().style = tPenStyle::Solid;
}

// A piece with one point is set as a pixel, since a polyline needs two.
void EndPiece(tCanvas& image, std::vector<tPoint>& points, tColour colour) {
    if (points.size() >= 2) {
        image.Polyline(points);
    } else if (points.size() == 1) {
        image.SetPixel(points[0].x, points[0].y, colour);
    }
    points.clear();
}

// One slot's line, thinned to a point per half pixel and broken at gaps and
// at values outside the scale.
void DrawSeries(tCanvas& image, const tBannerGeometry& g, const tPictureContext& context, int slot,
                int offset, double scale) {
    const tSettings& s = context.settings;
    const tSample& sample = context.rs.sample;
    const tT& log = context.log8h;
    const tColour colour = s.colT[size_t(slot)];
    image.Pen() = {colour, tPenStyle::Solid, 1};
    std::vector<tPoint> points;
    double smoothed = 0;
    // Infinity lets the first row pass the half-pixel thinning.
    double rememberedAge = std::numeric_limits<double>::infinity();
    for (int32_t row = 0; row <= log.count; ++row) {
        const tSample& past = log.rows[size_t(row)];
        const double age = (sample.time - past.time) * 24;
        // A row stamped after the sample (the clock was set back) lies right
        // of the plot, and a time that is not a number lies nowhere: neither
        // is drawn, nor does it count as the age last drawn.
        if (!(age >= 0)) continue;
        int value = past.T[slot];
        // Rows outside the scale or older than the span end the current piece, so the line has a
        // break there instead of running across.
        if (value < s.TMinBanner || value > s.TMaxBanner || age > g.span) {
            EndPiece(image, points, colour);
            // Remembered like a drawn row: a break row after a clock step
            // sets the age that the fresh rows after it are thinned against.
            rememberedAge = age;
            continue;
        }
        // A row whose age is less than half a pixel from the last kept age is skipped.
        if (rememberedAge - age < g.halfPixelHours) continue;
        if (s.Alpha != 0) {
            // Exponential smoothing that starts from the first drawn value and carries on across
            // breaks; with Alpha 0.5, values 100 then 200 become 100 then 150.
            smoothed = smoothed == 0 ? value : smoothed * (1 - s.Alpha) + s.Alpha * value;
            value = RoundHalfEven(smoothed);
        }
        // Age 0 lies at width - 23, and each hour moves pixelsPerHour to the left; offset 6 draws
        // a second copy one row lower.
        points.push_back(
            {g.width - 23 - int(age * g.pixelsPerHour),
             RoundHalfEven(7 + offset + kPlotHeight - (value - s.TMinBanner) * scale)});
        rememberedAge = age;
    }
    EndPiece(image, points, colour);
}

void DrawLegend(tCanvas& image, const tPictureContext& context) {
    const tSettings& s = context.settings;
    try {
        const tValueFormatContext formats{s, context.messages, context.locale};
        const tPlaceholderContext placeholders = context.Placeholders();
        image.Font().name = s.FontStandard;
        image.Font().height = 12;
        image.Font().bold = false;
        SetCrispFont(image.Font());
        image.Brush().style = tBrushStyle::Clear;
        int x = 8;
        for (size_t slot = 0; slot < kSensorSlots; ++slot) {
            if (s.visT[slot] == 0) continue;
            image.Font().colour = s.colT[slot];
            std::string text =
                ExpandPlaceholders(s.nameT[slot], context.rs.sample.time, placeholders);
            const int16_t value = context.rs.sample.T[slot];
            if (value != kNoValue16) text += " " + FormatTemperature(value, formats);
            image.TextOut(x, 0, text);
            x += image.TextWidth(text) + 10;
        }
    } catch (const std::exception& e) {
        LogFailure(context, "db17 ", e);
    }
}

void DrawChartPart(tCanvas& image, const tBannerGeometry& g, tPictureContext& context) {
    const tSettings& s = context.settings;
    // Without a charted slot or with unset or equal limits, no value grid, series or legend is
    // drawn.
    const bool anyCharted = std::any_of(s.visT.begin(), s.visT.end(), [](int v) { return v == 1; });
    if (s.TMaxBanner == s.TMinBanner || !anyCharted || s.TMinBanner == kNoValue16 ||
        s.TMaxBanner == kNoValue16) {
        return;
    }
    try {
        const double scale = double(kPlotHeight) / (s.TMaxBanner - s.TMinBanner);
        DrawValueGrid(image, g, context, scale);
        // Slots are drawn from last to first, so lower-numbered slots end up on top.
        for (int slot = kTempSlots - 1; slot >= 0; --slot) {
            if (s.visT[size_t(slot)] != 1 || context.rs.sample.T[slot] == kNoValue16) continue;
            for (int offset : {5, 6}) {
                // Only bold slots get the second, one-pixel-lower line.
                if (offset == 6 && !s.boldT[size_t(slot)]) break;
                try {
                    DrawSeries(image, g, context, slot, offset, scale);
                } catch (const std::exception& e) {
                    LogFailure(context, "db16 ", e);
                }
            }
        }
        DrawLegend(image, context);
    } catch (const std::exception& e) {
        LogFailure(context, "db18 ", e);
    }
}

void DrawFooter(tCanvas& image, const tBannerGeometry& g, const tPictureContext& context) {
    const tSettings& s = context.settings;
    const tReadingSet& rs = context.rs;
    image.Brush().style = tBrushStyle::Clear;
    image.Font().name = s.FontSmall;
    image.Font().height = 10;
    image.Font().bold = false;
    SetCrispFont(image.Font());
    // The footer's text colours are chosen for this point of the drawn picture.
    const tContrastColours colours = PickContrastColours(image, g.width - 102, 70);
    if (s.DisplayDateTime) {
        image.Font().colour = colours.second;
        image.TextOut(8, 68,
                      Format(context.messages.Text("Time"),
                             FormatDateTime(context.locale.shortDateFormat + " " +
                                                context.locale.longTimeFormat,
                                            g.displayEnd, context.locale)));
    }
    if (s.ReadUpTime) {
        try {
            image.Font().colour = colours.third;
            image.TextOut(145, 68,
                          context.messages.Text("Uptime") + " " +
                              Format("%d d %.2d:%.2d:%.2d h", rs.uptimeDays, rs.uptimeHours,
                                     rs.uptimeMinutes, rs.uptimeSeconds));
        } catch (const std::exception& e) {
            LogFailure(context, "db20 ", e);
        }
    }
    // A shadow one pixel lower is drawn first, then the text in the first colour over it.
    image.Font().colour = colours.shadow;
    image.TextOut(g.width - 102, 69, ProductLine());
    image.Font().colour = colours.first;
    image.TextOut(g.width - 102, 68, ProductLine());
    image.Font().name = s.FontStandard;
    image.Font().height = 14;
    image.Font().bold = true;
    SetCrispFont(image.Font());
    const std::string address = WebAddressText();
    // The address runs up to the program line; on a narrow banner it takes a
    // smaller height instead of writing over it.
    const int addressRoom = g.width - 102 - 271 - 2;
    while (image.Font().height > 9 && image.TextWidth(address) > addressRoom) {
        --image.Font().height;
        SetCrispFont(image.Font());
    }
    image.Font().colour = colours.shadow;
    image.TextOut(271, 66, address);
    image.Font().colour = colours.first;
    image.TextOut(270, 65, address);
    image.Font().bold = false;
}

void DrawEdge(tCanvas& image, const tSettings& s, int width, int height) {
    image.Pen() = {s.cBorder2, tPenStyle::Solid, 1};
    image.MoveTo(0, height - 1);
    image.LineTo(0, 0);
    image.LineTo(width - 1, 0);
    image.Pen().colour = s.cBorder;
    image.LineTo(width - 1, height - 1);
    image.LineTo(-1, height - 1);
}

}  // namespace

void DrawBanner(tCanvas& image, tPictureContext& context) {
    // Returns before the image is sized or painted when the log holds no rows.
    if (context.log8h.count <= 0) return;
    try {
        tSettings& s = context.settings;
        context.events.WriteEvent("Drawing banner");
        // Every position on the banner is worked out from the sample's time.
        if (!IsDrawableTime(context.rs.sample.time)) {
            context.events.WriteEvent("db21 The sample time is no date");
            return;
        }
        tBannerGeometry g;
        // A span of 0 or over 8784 hours, e.g. 9000, becomes 6.
        g.width = std::clamp<int>(s.BannerWidth, 480, 3072);
        g.span =
            s.SpanBanner > 0 && s.SpanBanner <= kMaxSpanHours ? s.SpanBanner : kDefaultSpanHours;
        g.grid = GridStepHours(g.span);
        // At width 480 and 6 hours, 450 pixels give 75 pixels per hour, and half a pixel is 6 /
        // 450 / 2, about 0.0067 hours (24 seconds).
        g.pixelsPerHour = (g.width - 30) / g.span;
        g.halfPixelHours = g.span / (g.width - 30) / 2;
        // Ages in FitScale and DrawSeries come from sample.time, while the grids and labels use
        // this display time.
        g.displayEnd = UTCToDisplay(context.rs.sample.time, context.zoneRules, s.TimeInUTC);

        image.SetSize(g.width, kBannerHeight);
        image.Pen() = {s.cBorder, tPenStyle::Solid, 1};
        image.Brush() = {s.cBack, tBrushStyle::Solid};
        image.Rectangle(0, 0, g.width, kBannerHeight);
        image.Brush().style = tBrushStyle::Clear;
        image.Font().name = s.FontStandard;
        image.Font().height = 12;
        image.Font().bold = false;
        SetCrispFont(image.Font());

        DrawFrame(image, g, context);
        DrawTimeLabels(image, g, context);
        // Must come before DrawChartPart, whose scale, grid and early return read the limits this
        // writes; in automatic mode they are worked out again on every draw.
        FitScale(g, context);
        DrawChartPart(image, g, context);
        DrawFooter(image, g, context);
        DrawEdge(image, s, g.width, kBannerHeight);
    } catch (const std::exception& e) {
        LogFailure(context, "db21 ", e);
    }
}

}  // namespace cx
