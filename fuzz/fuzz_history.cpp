// The history file parser over arbitrary bytes, and the pictures drawn from
// what it loaded. The first byte chooses whether a second file exists and
// where the input splits into the two files; the last byte also chooses the
// picture options.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "monitor/core/HistoryFiles.h"
#include "monitor/render/Banner.h"
#include "monitor/render/Chart.h"
#include "monitor/render/Light.h"

namespace {

const bool kQuiet = false;
const cx::tEventLog& Events() {
    static const cx::tEventLog events("/dev/null", kQuiet);
    return events;
}

// Central European rules, so that every time shown goes through the
// daylight-saving arithmetic.
cx::tTimeZoneRules CentralEurope() {
    cx::tTimeZoneRules rules;
    rules.bias = -60;
    rules.daylightBias = -60;
    rules.daylightDate = {3, 0, 5, 2, 0, 0, 0};
    rules.standardDate = {10, 0, 5, 3, 0, 0, 0};
    return rules;
}

// The main rows as they lie in the file, without the reader's repairs, so
// that the drawing meets every time and value a row can hold.
cx::tT RawLog(std::string_view mainRows) {
    cx::tT log;
    cx::ResetLog(log);
    for (size_t at = 0; at + sizeof(cx::tSample) <= mainRows.size(); at += sizeof(cx::tSample)) {
        cx::tSample row;
        std::memcpy(&row, mainRows.data() + at, sizeof row);
        cx::tSample2 row2{};
        row2.time = row.time;
        log.rows.push_back(row);
        log.rows2.push_back(row2);
        ++log.count;
    }
    return log;
}

// The banner, the light and a chart drawn from `log` as the 8-hour log, the
// way cxrender draws them: the current sample is the loaded log's newest row
// with readings. The picture options follow the bits of `options`.
void DrawPictures(const cx::tT& loaded, const cx::tT& log, uint8_t options) {
    static const auto fonts = std::make_shared<cx::tFontLibrary>();
    static const cx::tMessages messages;
    static const cx::tLocaleFormats locale;
    static const cx::tTimeZoneRules rules = CentralEurope();
    static cx::tSystemFacts facts = [] {
        cx::tSystemFacts f;
        f.userName = [] { return std::optional<std::string>("ada"); };
        f.hostName = [] { return std::string("heater"); };
        f.localIPAddresses = [] { return std::vector<std::string>{"10.0.0.7"}; };
        f.environmentValue = [](const std::string&) { return std::string(); };
        return f;
    }();

    cx::tReadingSet rs;
    cx::MakeBreakRow(cx::kFirstRowTime + 13000, rs.sample, rs.sample2);
    if (const std::optional<int32_t> newest = cx::NewestDataRow(loaded)) {
        rs.sample = loaded.rows[size_t(*newest)];
        rs.sample2 = loaded.rows2[size_t(*newest)];
    }
    rs.processorCount = 4;

    cx::tSettings settings;
    for (size_t slot = 0; slot < cx::kSensorSlots; ++slot) {
        settings.visT[slot] = 1 + int32_t(slot & options & 1);
        settings.visF[slot] = true;
        settings.boldT[slot] = (options & 2) != 0;
    }
    settings.Alpha = (options & 4) ? 0.3 : 0;
    settings.MiniLight = (options & 8) != 0;
    settings.TAutoBanner = settings.TAutoStats = settings.FAuto = (options & 16) == 0;
    settings.DisplayDateTime = true;
    // A narrow chart: every section and row still drawn, fewer pixels to fill.
    settings.StatsWidth = 200;

    cx::tPictureContext picture{rs,     settings, log,    messages, locale,
                                rules,  Events(), "/nonexistent/", facts, fonts};
    cx::tCanvas light(0, 0, fonts);
    cx::DrawLight(light, picture);
    cx::tCanvas banner(0, 0, fonts);
    cx::DrawBanner(banner, picture);

    cx::tChartContext chartContext{rs, settings, messages, locale, rules, Events(), facts};
    chartContext.log8h = &log;
    cx::tCanvas chart(0, 0, fonts);
    const double span = (options & 32) ? cx::kSpanMonth : 8;
    cx::DrawStats(chart, log, rs.sample.time, span, chartContext);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = bytes.size() * (data[0] & 0x7F) / 127;
    std::optional<std::string_view> second;
    if (data[0] & 0x80) second = bytes.substr(split);

    cx::tT log;
    cx::ParseStatsLog(log, bytes.substr(0, split), second, Events());
    const size_t rows = static_cast<size_t>(log.count + 1);
    if (log.rows.size() != rows || log.rows2.size() != rows) std::abort();
    if (rows != split / sizeof(cx::tSample) || log.cropLimit != log.count + 3) std::abort();
    // What was read writes back as whole rows, every one at a plausible time
    // or a break row.
    if (cx::MainRowBytes(log).size() != rows * sizeof(cx::tSample)) std::abort();
    for (size_t i = 0; i < rows; ++i) {
        if (!cx::IsPlausibleRowTime(log.rows[i].time) && !cx::IsBreakRow(log.rows[i])) std::abort();
    }

    // The pictures of what was loaded, or of the rows as they lie in the file.
    const uint8_t options = data[size - 1];
    if (options & 64) {
        DrawPictures(log, RawLog(bytes.substr(0, split)), options);
    } else {
        DrawPictures(log, log, options);
    }
    return 0;
}
