/*
 * Serves one reading sample and its statistics charts to the web server's threads. tServedSample
 * copies the reading set and the few settings its formatters need. It builds the JSON once, on
 * first request, and the Prometheus text anew on each call. tChartCache keeps one shared future
 * per view and width of the current sample: the first request draws outside the lock, and later
 * ones wait on that future. The monitor calls NewSample at each sample, which drops every entry
 * and restarts the drawing budget.
 */
#include "monitor/publish/ServedData.h"

#include <algorithm>
#include <cstdlib>

#include "monitor/publish/Metrics.h"
#include "readings/ReadingsReport.h"

namespace cx {

tServedSample::tServedSample(const tReadingSet& rs, const tSettings& settings,
                             std::vector<tAlarm> alarms, std::optional<int> emergencyReady)
    : m_rs(rs),
      m_guard{std::move(alarms), GuardWatches(rs, settings), rs.ignoredChipLimits,
              settings.EmergencyActive, emergencyReady} {
    m_names.nameT = settings.nameT;
    m_names.nameV = settings.nameV;
    m_names.nameF = settings.nameF;
    m_names.nameCPU = settings.nameCPU;
    m_names.nameNet = settings.nameNet;
    m_names.ReadHwmon = settings.ReadHwmon;
    m_names.OrderHwmon = settings.OrderHwmon;
}

const std::string& tServedSample::Json() const {
    // Concurrent first callers wait until one of them has built m_json; should the lambda throw,
    // the flag stays unset and the next call builds it again.
    std::call_once(m_jsonOnce, [this] {
        m_json = FormatReadingsJson(m_rs, m_names);
        // The alarms in force join the object as its last member.
        AddJsonMember(m_json, "alarms", GuardAlarmsJson(m_guard.alarms));
    });
    return m_json;
}

std::string tServedSample::Metrics(tLiveMetrics& live) const {
    return FormatMetrics(m_rs, m_names, &live, &m_guard);
}

int SnapChartWidth(int width) {
    // Clamps, then rounds to the nearest step: 1000 gives (520 + 48) / 96 = 5 steps, so 960;
    // anything above 3072 gives 3072, anything below 480 gives 480.
    if (width == 0) return 0;
    const int steps =
        (std::clamp(width, kChartWidthMin, kChartWidthMax) - kChartWidthMin + kChartWidthStep / 2) /
        kChartWidthStep;
    return std::min(kChartWidthMin + steps * kChartWidthStep, kChartWidthMax);
}

void tChartCache::NewSample(tClock::duration budget, tClock::duration interval) {
    const std::lock_guard lock(m_mutex);
    ++m_sample;
    m_entries.clear();
    m_budget = budget;
    m_spent = {};
    m_interval = interval;
    m_sampleTime = tClock::now();
}

std::optional<tChartAnswer> tChartCache::NearestDrawn(tStatsItem view, int width) {
    std::optional<tChartAnswer> nearest;
    for (const auto& [key, entry] : m_entries) {
        if (key.first != int(view) || entry.sample != m_sample) continue;
        // Only finished drawings with a picture; none is waited for here.
        if (entry.picture.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
        const tPicture picture = entry.picture.get();
        if (!picture) continue;
        // The map runs by width within a view, so of two widths equally far the narrower is kept.
        if (!nearest || std::abs(key.second - width) < std::abs(nearest->width - width)) {
            nearest = tChartAnswer{picture, key.second, 0};
        }
    }
    return nearest;
}

tChartAnswer tChartCache::Get(tStatsItem view, int width, const tDraw& draw) {
    const std::pair<int, int> key{int(view), width};
    std::promise<tPicture> drawing;
    uint64_t sample = 0;
    {
        std::unique_lock lock(m_mutex);
        sample = m_sample;
        if (const auto found = m_entries.find(key);
            found != m_entries.end() && found->second.sample == m_sample) {
            found->second.used = ++m_clock;
            const std::shared_future<tPicture> picture = found->second.picture;
            // The mutex is released before waiting, since the thread drawing this chart must take
            // it again to account its time.
            lock.unlock();
            return {picture.get(), width, 0};
        }
        // Checked only before a drawing starts, so the last drawing begun may run past the budget.
        if (m_spent >= m_budget) {
            if (std::optional<tChartAnswer> nearest = NearestDrawn(view, width)) return *nearest;
            const auto left = m_interval - (tClock::now() - m_sampleTime);
            // A late sample leaves `left` negative, and 0.2 s left rounds up to one second; either
            // way the answer asks for at least one second.
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
            return {nullptr, width, int(std::max<decltype(seconds)>(seconds, 1))};
        }
        // With a capacity of 0 every entry is erased and only the new one stays.
        while (m_entries.size() >= m_capacity && !m_entries.empty()) {
            auto oldest = m_entries.begin();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                if (it->second.used < oldest->second.used) oldest = it;
            }
            // Those who wait for it hold the picture's future themselves.
            m_entries.erase(oldest);
        }
        // The entry goes in before drawing, so requests arriving meanwhile find it and wait on its
        // future instead of drawing again.
        m_entries[key] = tEntry{m_sample, ++m_clock, drawing.get_future().share()};
    }
    const tClock::time_point start = tClock::now();
    // The time counts against this sample's budget; a drawing that ends
    // after the next sample has begun leaves the new budget whole.
    const auto account = [&] {
        const std::lock_guard lock(m_mutex);
        if (m_sample == sample) m_spent += tClock::now() - start;
    };
    tPicture picture;
    try {
        if (std::optional<std::string> png = draw(view, width)) {
            picture = std::make_shared<const std::string>(std::move(*png));
        }
    } catch (...) {
        account();
        // Those who wait get no picture; the caller who drew hears why.
        drawing.set_value(nullptr);
        throw;
    }
    account();
    drawing.set_value(picture);
    return {picture, width, 0};
}

}  // namespace cx
