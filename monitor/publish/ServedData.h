#pragma once
// What the web server hands out beside files, made on the monitor's main
// thread and read by the server's threads: the current sample (for /metrics
// and the JSON view) and the statistics charts drawn on request.
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "monitor/core/StatsView.h"
#include "monitor/publish/Metrics.h"
#include "readings/ReadingSet.h"
#include "settings/Settings.h"

namespace cx {

// One sample as the server serves it. Immutable once made; its two texts are
// made on first use, once, whichever thread asks first.
class tServedSample {
public:
    // Copies the reading set and the slot names and hwmon choices of the settings.
    tServedSample(const tReadingSet& rs, const tSettings& settings);

    const std::string& Json() const;  // as cxread --json prints it
    // The Prometheus text of this sample with what `live` reads at the
    // scrape; made anew on every call, since the counters move.
    std::string Metrics(tLiveMetrics& live) const;

private:
    tReadingSet m_rs;
    // Only the slot names, ReadHwmon and OrderHwmon are copied; the rest is default.
    tSettings m_names;
    mutable std::once_flag m_jsonOnce;
    mutable std::string m_json;
};

// The chart pictures of the current sample, kept until the next one. Requests
// for a chart that is being drawn wait for that drawing, so any number of
// requests between two samples costs one drawing per view and width.
class tChartCache {
public:
    // Draws one chart as PNG bytes; nothing when it cannot be drawn.
    using tDraw = std::function<std::optional<std::string>(tStatsItem view, int width)>;

    // At most `capacity` charts are kept; the one used longest ago goes first.
    explicit tChartCache(size_t capacity = 12) : m_capacity(capacity) {}

    // A new sample was taken: every chart kept is stale.
    void NewSample();

    // The chart of this sample for `view` and `width`, drawn by `draw` unless
    // it was drawn (or is being drawn) already. Null when drawing failed; a
    // failure is kept until the next sample too, so a failing host is not
    // asked again on every request. What `draw` throws reaches the caller
    // who drew; the others waiting get null.
    std::shared_ptr<const std::string> Get(tStatsItem view, int width, const tDraw& draw);

private:
    using tPicture = std::shared_ptr<const std::string>;
    struct tEntry {
        uint64_t sample = 0;
        uint64_t used = 0;
        std::shared_future<tPicture> picture;
    };

    std::mutex m_mutex;
    size_t m_capacity;
    uint64_t m_sample = 0;
    uint64_t m_clock = 0;
    std::map<std::pair<int, int>, tEntry> m_entries;
};

}  // namespace cx
