/*
 * Turns a width, an end time in UTC and a span into the chart's x layout: pixels per hour, the
 * half-pixel time, a grid step and five text columns. TDateTime counts days from kDayZero, with
 * the time of day as the fraction. Month and year spans are resolved to real hours through
 * calendar arithmetic, falling back to fixed day counts when the earlier date does not exist.
 * TimeMarks walks back from the display end, step by step, until a mark would fall left of column
 * 6.
 */
#include "monitor/render/ChartGeometry.h"

#include <chrono>
#include <cmath>

#include "readings/TimeFunctions.h"
#include "settings/Formats.h"

namespace cx {

namespace {

constexpr std::chrono::sys_days kDayZero{std::chrono::year{1899} / 12 / 30};

// The day is the floor of the time, and the fraction is the time of day.
std::chrono::year_month_day DateOf(TDateTime t) {
    return std::chrono::year_month_day{kDayZero + std::chrono::days{int64_t(std::floor(t))}};
}

TDateTime DaysOf(const std::chrono::year_month_day& date) {
    return double((std::chrono::sys_days{date} - kDayZero).count());
}

// The same time of day on the date `months` months before t's date, or
// `fallbackDays` before t when that date does not exist.
TDateTime MonthsBack(TDateTime end, int months, double fallbackDays) {
    // Back one month from 31 March gives 31 February, which is not a valid date, so the result is
    // the end minus 30 days.
    const std::chrono::year_month_day date = DateOf(end);
    const double timeOfDay = end - std::floor(end);
    const std::chrono::year_month month =
        std::chrono::year_month{date.year(), date.month()} - std::chrono::months{months};
    const std::chrono::year_month_day earlier = month / date.day();
    if (!earlier.ok()) return end - fallbackDays;
    return DaysOf(earlier) + timeOfDay;
}

}  // namespace

// The allowance snaps values a hair below a whole number: FloorPixels(4.9999996) gives 5, not 4.
int FloorPixels(double value) {
    return int(std::floor(value + 1e-6));
}

int CeilPixels(double value) {
    return int(std::ceil(value - 1e-6));
}

// Spans up to 2, 4, 8, 24 and 240 hours get steps of 0.25, 0.5, 1, 4 and 24 hours; longer spans
// get 120 hours.
double GridStepHours(double spanHours) {
    if (spanHours <= 2) return 0.25;
    if (spanHours <= 4) return 0.5;
    if (spanHours <= 8) return 1;
    if (spanHours <= 24) return 4;
    if (spanHours <= 240) return 24;
    return 120;
}

TDateTime MonthSpanStart(TDateTime end) {
    return MonthsBack(end, 1, 30);
}

TDateTime YearSpanStart(TDateTime end) {
    return MonthsBack(end, 12, 365);
}

tChartGeometry MakeChartGeometry(int width, TDateTime endTime, double spanHours,
                                 const tTimeZoneRules& rules, bool timeInUTC) {
    tChartGeometry g;
    g.width = width;
    g.endTime = endTime;
    g.displayEnd = timeInUTC ? endTime : UTCToLocal(endTime, rules);
    // The month and year span values are replaced by the real hours back to the same calendar
    // date: ending on 15 March with a 28-day February gives 672 hours.
    if (spanHours == kSpanMonth) spanHours = (endTime - MonthSpanStart(endTime)) * 24;
    if (spanHours == kSpanYear) spanHours = (endTime - YearSpanStart(endTime)) * 24;
    // A span that is not positive would turn every x position upside down.
    if (!(spanHours > 0)) spanHours = 2;
    g.spanHours = spanHours;
    g.gridStepHours = GridStepHours(spanHours);
    // Fifty pixels are kept off the plotted width: at width 650 and a 24-hour span that is 25
    // pixels per hour, and halfPixelHours is 1/50 hour.
    g.pixelsPerHour = (width - 50) / spanHours;
    g.halfPixelHours = spanHours / (width - 50) / 2;
    // At width 655 the column is 120, so x2 = 175, x3 = 295, x4 = 415 and x5 = 535.
    const int column = (width - 55) / 5;
    g.x1 = 10;
    g.x2 = column + 55;
    g.x3 = g.x2 + column;
    g.x4 = g.x3 + column;
    g.x5 = g.x4 + column;
    return g;
}

std::string ShortTimeFormat(const tLocaleFormats& locale) {
    std::string format = locale.longTimeFormat;
    // Only the first seconds pattern found, in this order, is removed: "hh:nn:ss" becomes "hh:nn".
    for (const char* seconds : {":ss", ".ss", ":s"}) {
        if (size_t at = format.find(seconds); at != std::string::npos) {
            format.erase(at, std::string(seconds).size());
            break;
        }
    }
    return format;
}

std::vector<tTimeMark> TimeMarks(const tChartGeometry& g, const tLocaleFormats& locale) {
    std::vector<tTimeMark> marks;
    const double right = g.RightEdge();
    auto columnOf = [&](TDateTime t) {
        return RoundToInt(right - g.pixelsPerHour * (g.displayEnd - t) * 24);
    };
    // Spans of 2400 hours or more mark the first of each month, labelled with the month name.
    if (g.spanHours >= 2400) {
        std::chrono::year_month_day date = DateOf(g.displayEnd);
        std::chrono::year_month month{date.year(), date.month()};
        for (;;) {
            const TDateTime start = DaysOf(std::chrono::year_month_day{month / 1});
            const int x = columnOf(start);
            if (x < 6) break;
            marks.push_back({x, FormatDateTime("mmm", start, locale)});
            month -= std::chrono::months{1};
        }
        return marks;
    }
    const std::string timeFormat = ShortTimeFormat(locale);
    const double stepDays = g.gridStepHours / 24;
    // The last grid time not after the end; an end on a grid time counts as on it.
    double first = std::trunc(g.displayEnd * 24 / g.gridStepHours + 1e-9) * stepDays;
    for (int i = 0;; ++i) {
        // Whole seconds, so that a mark at midnight formats as that day.
        const TDateTime t = std::nearbyint((first - i * stepDays) * 86400) / 86400;
        const int x = columnOf(t);
        if (x < 6) break;
        const bool midnight = t == std::floor(t);
        // Marks take the short date format when the step is 72 hours or more, or when the mark
        // falls on midnight.
        const bool dateLabel = g.gridStepHours >= 72 || midnight;
        marks.push_back(
            {x, FormatDateTime(dateLabel ? locale.shortDateFormat : timeFormat, t, locale)});
    }
    return marks;
}

}  // namespace cx
