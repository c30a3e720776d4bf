#include "monitor/publish/ServedData.h"

#include "monitor/publish/Metrics.h"
#include "readings/ReadingsReport.h"

namespace cx {

tServedSample::tServedSample(const tReadingSet& rs, const tSettings& settings) : m_rs(rs) {
    m_names.nameT = settings.nameT;
    m_names.nameV = settings.nameV;
    m_names.nameF = settings.nameF;
    m_names.nameCPU = settings.nameCPU;
    m_names.nameNet = settings.nameNet;
    m_names.ReadHwmon = settings.ReadHwmon;
    m_names.OrderHwmon = settings.OrderHwmon;
}

const std::string& tServedSample::Json() const {
    std::call_once(m_jsonOnce, [this] { m_json = FormatReadingsJson(m_rs, m_names); });
    return m_json;
}

std::string tServedSample::Metrics(tLiveMetrics& live) const {
    return FormatMetrics(m_rs, m_names, &live);
}

void tChartCache::NewSample() {
    const std::lock_guard lock(m_mutex);
    ++m_sample;
    m_entries.clear();
}

std::shared_ptr<const std::string> tChartCache::Get(tStatsItem view, int width,
                                                    const tDraw& draw) {
    const std::pair<int, int> key{int(view), width};
    std::promise<tPicture> drawing;
    {
        std::unique_lock lock(m_mutex);
        if (const auto found = m_entries.find(key);
            found != m_entries.end() && found->second.sample == m_sample) {
            found->second.used = ++m_clock;
            const std::shared_future<tPicture> picture = found->second.picture;
            lock.unlock();
            return picture.get();
        }
        while (m_entries.size() >= m_capacity && !m_entries.empty()) {
            auto oldest = m_entries.begin();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                if (it->second.used < oldest->second.used) oldest = it;
            }
            // Those who wait for it hold the picture's future themselves.
            m_entries.erase(oldest);
        }
        m_entries[key] = tEntry{m_sample, ++m_clock, drawing.get_future().share()};
    }
    tPicture picture;
    try {
        if (std::optional<std::string> png = draw(view, width)) {
            picture = std::make_shared<const std::string>(std::move(*png));
        }
    } catch (...) {
        // Those who wait get no picture; the caller who drew hears why.
        drawing.set_value(nullptr);
        throw;
    }
    drawing.set_value(picture);
    return picture;
}

}  // namespace cx
