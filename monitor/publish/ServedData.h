#pragma once
// What the web server hands out beside files, made on the monitor's main
// thread and read by the server's threads: the current sample (for /metrics
// and the JSON view) and the statistics charts drawn on request.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "monitor/core/Guard.h"
#include "monitor/core/StatsView.h"
#include "monitor/publish/Metrics.h"
#include "readings/ReadingSet.h"
#include "settings/Settings.h"

namespace cx {

// One sample as the server serves it. Immutable once made; its two texts are
// made on first use, once, whichever thread asks first.
class tServedSample {
public:
    // Copies the reading set and the slot names and hwmon choices of the
    // settings, with the guard's alarms in force, the limits it watches and
    // the emergency power-off's state (`emergencyReady`: 1, 0 or not known).
    tServedSample(const tReadingSet& rs, const tSettings& settings, std::vector<tAlarm> alarms = {},
                  std::optional<int> emergencyReady = std::nullopt);

    const std::string& Json() const;  // as cxread --json prints it
    // The Prometheus text of this sample with what `live` reads at the
    // scrape; made anew on every call, since the counters move.
    std::string Metrics(tLiveMetrics& live) const;

private:
    tReadingSet m_rs;
    // Only the slot names, ReadHwmon and OrderHwmon are copied; the rest is default.
    tSettings m_names;
    tServedGuard m_guard;
    mutable std::once_flag m_jsonOnce;
    mutable std::string m_json;
};

// Chart widths asked for are snapped to this step from the narrowest (480,
// 576, ... 3072), so three views make 84 charts, not thousands.
inline constexpr int kChartWidthStep = 96;
inline constexpr int kChartWidthMin = 480;
inline constexpr int kChartWidthMax = 3072;
// The share of each reading interval that drawing charts on request may take
// of the monitor's main thread.
inline constexpr int kChartDrawingShareDivisor = 20;

// The width drawn for a width asked for: 0 (the settings' width) stays 0,
// any other is the nearest step inside 480..3072.
int SnapChartWidth(int width);

// The answer to one chart request.
struct tChartAnswer {
    std::shared_ptr<const std::string> png;  // null: no picture
    int width = 0;                           // the width of `png`
    // With no picture because the drawing budget of this sample is spent:
    // the seconds until the next sample brings a new one (else 0).
    int retryAfterSeconds = 0;
};

// The chart pictures of the current sample, kept until the next one. Requests
// for a chart that is being drawn wait for that drawing, so any number of
// requests between two samples costs one drawing per view and width. The
// drawings of one sample share a budget of time: once it is spent, a chart
// not drawn yet is answered with the nearest width drawn of its view, or with
// nothing and the time until the next sample. So no client, asking for
// whatever widths, keeps the monitor drawing.
class tChartCache {
public:
    // Draws one chart as PNG bytes; nothing when it cannot be drawn.
    using tDraw = std::function<std::optional<std::string>(tStatsItem view, int width)>;
    using tClock = std::chrono::steady_clock;

    // At most `capacity` charts are kept; the one used longest ago goes first.
    explicit tChartCache(size_t capacity = 24) : m_capacity(capacity) {}

    // A new sample was taken: every chart kept is stale. The drawings until
    // the next one may take `budget` in all; the next is due after `interval`.
    void NewSample(tClock::duration budget = std::chrono::seconds(1),
                   tClock::duration interval = std::chrono::seconds(20));

    // The chart of this sample for `view` and `width`, drawn by `draw` unless
    // it was drawn (or is being drawn) already, or the budget is spent. No
    // picture when drawing failed; a failure is kept until the next sample
    // too, so a failing host is not asked again on every request. What
    // `draw` throws reaches the caller who drew; the others waiting get null.
    tChartAnswer Get(tStatsItem view, int width, const tDraw& draw);

private:
    using tPicture = std::shared_ptr<const std::string>;
    struct tEntry {
        uint64_t sample = 0;
        uint64_t used = 0;
        std::shared_future<tPicture> picture;
    };
    // The nearest width of `view` drawn with a picture; lock held.
    std::optional<tChartAnswer> NearestDrawn(tStatsItem view, int width);

    std::mutex m_mutex;
    size_t m_capacity;
    uint64_t m_sample = 0;
    uint64_t m_clock = 0;
    std::map<std::pair<int, int>, tEntry> m_entries;
    tClock::duration m_budget = std::chrono::seconds(1);
    tClock::duration m_spent{};
    tClock::duration m_interval = std::chrono::seconds(20);
    tClock::time_point m_sampleTime = tClock::now();
};

}  // namespace cx
