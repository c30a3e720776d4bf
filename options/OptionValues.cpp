/*
 * Converts between stored option values and what the options dialog's controls show, with no
 * widgets involved. Table lookups and arithmetic map opacities and temperature, fan and memory
 * limits to combo indexes and bar positions. The parse functions return an empty optional for
 * rejected text. ParseNetMax builds on ParseTypedDecimal, and ClampDimension and ReadPortField
 * build on ParseTypedInteger. The only state is the constant tables.
 */
#include "options/OptionValues.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "readings/Sample.h"
#include "readings/SystemFiles.h"

namespace cx {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char keeps tolower defined for bytes above 127; the length is
    // unchanged, so positions found in the lowered copy hold for the original.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// `text` without the first occurrence of `unit` (any case); nothing when the
// unit is empty or not there.
std::optional<std::string> WithoutUnit(std::string_view text, std::string_view unit) {
    if (unit.empty()) return std::nullopt;
    // Both sides are lowered, so the match ignores case, and the erase at that position removes
    // the unit's own length from the original text.
    const size_t at = Lower(text).find(Lower(unit));
    if (at == std::string::npos) return std::nullopt;
    std::string rest(text);
    rest.erase(at, unit.size());
    return rest;
}

}  // namespace

int LightAlphaIndex(int lightAlpha) {
    // 204, like 0 or 200, falls to the default and gives index 3.
    switch (lightAlpha) {
        case 51:
            return 0;
        case 102:
            return 1;
        case 153:
            return 2;
        case 255:
            return 4;
        default:
            return 3;
    }
}

uint8_t LightAlphaFromIndex(int index) {
    // Index 4 and negative indexes both end at 255; for index 4 that equals the table's last
    // entry.
    if (index >= 0 && index < 4) return kLightAlphaChoices[static_cast<size_t>(index)];
    return 255;
}

int TemperatureBarPosition(int limitHundredths) {
    // For example, 3250 hundredths give 6.5 and position 6, and 3750 give 7.5 and position 8.
    return static_cast<int>(RoundHalfEven(static_cast<double>(limitHundredths) / kTemperatureStep));
}

int FanBarPosition(int limitRpm) {
    // The scan finds the first step not below the limit: 120 rpm passes 100 and stops at 150,
    // position 9; a limit of 0 or below gives 0.
    for (size_t i = 0; i < kFanSteps.size(); ++i) {
        if (kFanSteps[i] >= limitRpm) return static_cast<int>(i);
    }
    return kFanBarMax;
}

std::pair<int, int> ShownScaleRange(int low, int high, const std::vector<int>& readings,
                                    std::pair<int, int> fallback) {
    const auto isValue = [](int v) { return v != kNoValue16; };
    if (isValue(low) && isValue(high) && low < high) return {low, high};
    std::optional<std::pair<int, int>> seen;
    for (const int v : readings) {
        if (!isValue(v)) continue;
        // The first value starts both ends; later values only widen them.
        if (!seen) seen = std::pair{v, v};
        seen->first = std::min(seen->first, v);
        seen->second = std::max(seen->second, v);
    }
    if (!seen) return fallback;
    // The readings in the middle of a range as wide as the default one.
    const int width = std::max(fallback.second - fallback.first, seen->second - seen->first);
    // With fallback {20, 80} and readings 40..50, the width is 60 and first is (90 - 60) / 2 = 15,
    // giving {15, 75}; readings 5..10 give -22, clamped to 0, so {0, 60}.
    const int first = std::max(0, (seen->first + seen->second - width) / 2);
    return {first, first + width};
}

int MemoryBarMaximum(int64_t totalKB) {
    // Adding 0.5 before truncating rounds half up for positive totals: 8000000 KB give 488.28, so
    // 488.
    return static_cast<int>(static_cast<double>(totalKB) / kMemoryStepKB + 0.5);
}

std::pair<int, int> KeepRangeOrder(int lower, int upper, int minimum, int maximum,
                                   tMovedBar moved) {
    if (lower < upper) return {lower, upper};
    if (moved == tMovedBar::Lower) {
        // With range 0..10, a lower bar moved to 10 against an upper at 10 gives {9, 10}; moved to
        // 6 against 5, it gives {6, 7}.
        if (upper >= maximum) return {maximum - 1, maximum};
        return {lower, lower + 1};
    }
    // An upper bar moved down to 0 onto a lower at 0 gives {0, 1}; moved to 4 onto 4, it gives {3,
    // 4}.
    if (lower <= minimum) return {minimum, minimum + 1};
    return {upper - 1, upper};
}

std::optional<int32_t> ParseTypedInteger(std::string_view text) {
    int64_t value = 0;
    if (!ParseInteger(text, value)) return std::nullopt;
    // ParseInteger reads into 64 bits, so anything beyond 32 bits is refused here rather than
    // wrapped.
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

std::optional<double> ParseTypedDecimal(std::string_view text, char decimalSeparator) {
    std::string typed(text);
    if (decimalSeparator != '.') {
        // The point is no separator here, so a text with one is not a number
        // of this locale.
        if (typed.find('.') != std::string::npos) return std::nullopt;
        // With ',' as the separator, "1,5" becomes "1.5" and reads as 1.5, while "1.5" was refused
        // above.
        std::replace(typed.begin(), typed.end(), decimalSeparator, '.');
    }
    double value = 0;
    if (!ParseDecimal(typed, value)) return std::nullopt;
    return value;
}

std::optional<int32_t> ParseNetMax(std::string_view text, const tMessages& messages,
                                   char decimalSeparator) {
    const auto toRate = [](double value) -> std::optional<int32_t> {
        // Refuses rates outside 32 bits instead of letting the cast wrap.
        const int64_t rounded = RoundHalfEven(value);
        if (rounded < std::numeric_limits<int32_t>::min() ||
            rounded > std::numeric_limits<int32_t>::max()) {
            return std::nullopt;
        }
        return static_cast<int32_t>(rounded);
    };
    std::string trimmed(text);
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) {
        trimmed.pop_back();
    }
    // The back is trimmed with isspace, the front only of blank, tab, CR and LF.
    trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
    // A bare number is taken as KB/s before any unit is looked for.
    if (auto plain = ParseTypedDecimal(trimmed, decimalSeparator)) return toRate(*plain);
    struct tUnitRule {
        std::string_view key;
        double factor;
    };
    static constexpr std::array<tUnitRule, 4> kRules = {
        {{"MBS", 1024.0}, {"Mbps", 1024.0 / 8}, {"KBS", 1.0}, {"kbps", 1.0 / 8}}};
    // Rules are tried in table order; a rule whose unit is found but leaves no number falls
    // through to the next. A remainder of 2 under the Mbps rule gives 2 × 1024 ÷ 8 = 256.
    for (const tUnitRule& rule : kRules) {
        const std::optional<std::string> rest = WithoutUnit(trimmed, messages.Text(rule.key));
        if (!rest) continue;
        if (auto number = ParseTypedDecimal(*rest, decimalSeparator)) {
            return toRate(*number * rule.factor);
        }
    }
    return std::nullopt;
}

std::optional<int32_t> ClampDimension(std::string_view text, int low, int high) {
    const std::optional<int32_t> typed = ParseTypedInteger(text);
    if (!typed) return std::nullopt;
    // The field's value is kept in 16 bits and compared without sign.
    const uint16_t kept = static_cast<uint16_t>(static_cast<uint32_t>(*typed) & 0xFFFF);
    if (kept < low) return low;
    if (kept > high) return high;
    return kept;
}

std::optional<double> ParseAlpha(std::string_view text, char decimalSeparator) {
    const std::optional<double> typed = ParseTypedDecimal(text, decimalSeparator);
    if (!typed) return std::nullopt;
    // Out-of-range values yield 0.0 rather than nothing, so the caller cannot tell them from a
    // typed 0.
    if (*typed < 0 || *typed >= 1) return 0.0;
    return *typed;
}

std::string StripFtpScheme(std::string_view host) {
    static constexpr std::string_view kScheme = "ftp://";
    std::string result(host);
    for (;;) {
        const size_t at = Lower(result).find(kScheme);
        if (at == std::string::npos) return result;
        result.erase(at, kScheme.size());
    }
}

tPortField ReadPortField(std::string_view text, int32_t defaultPort) {
    // No range check is made: any 32-bit integer, negative ones included, is returned as the port.
    if (text.empty()) return {defaultPort, false};
    if (const std::optional<int32_t> port = ParseTypedInteger(text)) return {*port, false};
    return {defaultPort, true};
}

std::optional<int64_t> ReadLimitField(std::string_view text, int64_t low, int64_t high,
                                      std::optional<int64_t> whenEmpty) {
    // A field of blanks only counts as empty.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return whenEmpty;
    int64_t typed = 0;
    if (!ParseInteger(text, typed) || typed < low || typed > high) return std::nullopt;
    return typed;
}

int64_t DiskLimitMB(int64_t limitKB) {
    // Rounds half up: 1536 KB give 2 MB and 1535 KB give 1 MB; zero or negative gives 0.
    return limitKB <= 0 ? 0 : (limitKB + 512) / 1024;
}

int64_t DiskLimitKB(int64_t typedMB, int64_t storedKB) {
    // A stored 1500 KB shows as 1 MB; while the field still reads 1, 1500 is kept, and a typed 2
    // gives 2048.
    if (typedMB == DiskLimitMB(storedKB)) return storedKB;
    return typedMB * 1024;
}

std::string FileNamePart(std::string_view text) {
    // Both separators count; text without one is returned whole, and a trailing separator leaves
    // an empty name.
    const size_t slash = text.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

std::string SpanLabel(int position, const tMessages& messages) {
    // Positions count half hours: 5 gives "2:30", a blank, the Hours text and ".".
    return std::to_string(position / 2) + ":" + (position % 2 != 0 ? "30" : "00") + " " +
           messages.Text("Hours") + ".";
}

std::string MessLabel(int position, const tMessages& messages) {
    return std::to_string(position) + " " + messages.Text("Seconds") + ".";
}

}  // namespace cx
