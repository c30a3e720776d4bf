/*
 * Turns a reading set and the previous refresh's sample into the viewer's panel texts without
 * touching any widget. RefreshTexts calls the helpers per panel and returns a tSysInfoPanels in
 * which an empty optional means the panel keeps its text; only the clock text is always set.
 * Numbers use the locale's decimal separator and the message table's unit words.
 */
#include "sysinfo/SysInfoTexts.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "readings/DiskSpace.h"
#include "readings/SystemFiles.h"
#include "settings/Formats.h"

namespace cx {

namespace {

// The sample stamps count days, so their difference times this gives seconds.
constexpr double kSecondsPerDay = 86400.0;
constexpr size_t kDiskLabelLength = 68;

// A share of a total in whole percent, rounded half to even.
std::string ShareText(int64_t part, int64_t total, char decimalSeparator) {
    const double percent = static_cast<double>(
        RoundHalfEven(100.0 * static_cast<double>(part) / static_cast<double>(total)));
    return FormatFloat("0.#", percent, decimalSeparator);
}

std::string SizeAndShare(int64_t part, int64_t total, const tValueFormatContext& context) {
    return SizeText(part, context.messages) + " (" +
           ShareText(part, total, context.locale.decimalSeparator) + " %)";
}

std::optional<std::string> NetText(size_t slot, const tSample& previous, const tSample& current,
                                   double seconds, const tValueFormatContext& context) {
    // A hidden slot gets an empty text rather than nothing, so its panel is cleared instead of
    // keeping an old rate.
    if (!context.settings.visNet[slot]) return std::string();
    const int32_t inBefore = previous.NetIn[slot], outBefore = previous.NetOut[slot];
    const int32_t inNow = current.NetIn[slot], outNow = current.NetOut[slot];
    for (int32_t counter : {inBefore, outBefore, inNow, outNow}) {
        if (counter == kNoValue32) return context.messages.Text("SensNotConn");
    }
    if (inNow < inBefore || outNow < outBefore) return context.messages.Text("SensNotConn");
    // The difference is taken in 64 bits so two large 32-bit counters cannot overflow it. Example:
    // 1000 then 103400 over 1 second gives 102400 per second.
    const double received = static_cast<double>(int64_t{inNow} - inBefore) / seconds;
    const double sent = static_cast<double>(int64_t{outNow} - outBefore) / seconds;
    return FormatRate(received, context) + " / " + FormatRate(sent, context);
}

}  // namespace

std::string SizeText(int64_t kilobytes, const tMessages& messages) {
    static constexpr std::array<std::string_view, 4> kUnits = {"KB", "MB", "GB", "TB"};
    // The loop runs at least once, so 0 gives "0 KB "; each part is put in front, and the loop
    // stops as soon as no larger unit is left: 1000 gives just "1000 KB ".
    uint64_t value = kilobytes > 0 ? static_cast<uint64_t>(kilobytes) : 0;
    std::string text;
    for (size_t unit = 0; unit < kUnits.size(); ++unit) {
        const bool last = unit + 1 == kUnits.size();
        const uint64_t part = last ? value : value % 1024;
        text = std::to_string(part) + " " + messages.Text(kUnits[unit]) + " " + text;
        value /= 1024;
        if (value == 0) break;
    }
    return text;
}

std::string ClockText(int32_t clockKHz, char decimalSeparator) {
    if (clockKHz == kNoValue32 || clockKHz <= 0) return "??? MHz";
    return FormatFloat("0.000", clockKHz / 1000.0, decimalSeparator) + " MHz";
}

std::optional<std::string> LoadText(const tSample& sample, int processorCount,
                                    char decimalSeparator) {
    // No value, so the load panel keeps its previous text.
    if (processorCount <= 0) return std::nullopt;
    std::string text;
    const int shown = std::min<int>(processorCount, static_cast<int>(kCpuSlots));
    for (int i = 0; i < shown; ++i) {
        if (i > 0) text += " / ";
        // The slot holds hundredths of a percent: 4550 shows as 45.5 %.
        text += FormatFloat("0.0", sample.CPU[i] / 100.0, decimalSeparator) + " %";
    }
    return text;
}

std::string DiskLabelText(const std::string& identity) {
    const std::string label = DiskSlotLabel(identity);
    const std::string_view rest = label;
    // Counted in characters, so a cut never splits a UTF-8 sequence.
    size_t characters = 0, end = 0;
    // Each pass takes one lead byte and the continuation bytes (10xxxxxx) after it, so end stops
    // after at most 68 whole characters; "Ü" followed by 70 letters is cut after the Ü and 67
    // letters.
    while (end < rest.size() && characters < kDiskLabelLength) {
        ++end;
        while (end < rest.size() && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80) ++end;
        ++characters;
    }
    return std::string(rest.substr(0, end));
}

tSysInfoPanels RefreshTexts(const tSample& previous, const tReadingSet& rs,
                            const tValueFormatContext& context) {
    const tSample& s = rs.sample;
    const char separator = context.locale.decimalSeparator;
    tSysInfoPanels panels;
    panels.freq = ClockText(s.Clock, separator);

    // A total of 0 means it is unknown; its panels then keep their texts, and the shares never
    // divide by zero.
    if (rs.pageTotal > 0) {
        panels.memPageTotal = SizeText(rs.pageTotal, context.messages);
        panels.memPage = SizeAndShare(s.PageUsed, rs.pageTotal, context);
    }
    if (rs.memTotal > 0) {
        panels.memTotal = SizeText(rs.memTotal, context.messages);
        panels.mem = SizeAndShare(s.MemUsed, rs.memTotal, context);
        // The last memory method leaves the cache unknown.
        if (s.Cache != kNoValue32) panels.memCache = SizeAndShare(s.Cache, rs.memTotal, context);
    }

    // The stamps are days in a double, which at today's dates carries about a
    // microsecond of noise: the elapsed time is taken to the millisecond, so
    // that a steady 100 KB/s over one second is exactly 100 KB/s.
    const double seconds = std::round((s.time - previous.time) * kSecondsPerDay * 1000.0) / 1000.0;
    // When no time passed or the clock went back, the network panels keep their texts.
    if (seconds > 0) {
        for (size_t slot = 0; slot < kNetSlots; ++slot) {
            panels.net[slot] = NetText(slot, previous, s, seconds, context);
        }
    }

    for (size_t slot = 0; slot < kViewerDiskSlots; ++slot) {
        // Unlike the network, a hidden disk slot or one with no size keeps its old text.
        if (context.settings.visDisk[slot] && rs.diskSlots[slot].total > 0) {
            panels.disk[slot] = SizeText(rs.diskSlots[slot].free, context.messages);
        }
    }

    panels.load = LoadText(s, rs.processorCount, separator);
    return panels;
}

}  // namespace cx
