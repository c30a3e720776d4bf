#pragma once
// The options editor's conversions between the settings and what its
// controls show, without any widget: the fixed value tables, the bar
// positions, the parsing of the typed fields and their clamps. The dialog
// only moves these values in and out of its controls.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/Messages.h"

namespace cx {

// Fan scale steps in rpm, one per position of the fan bars (0..23).
inline constexpr std::array<int, 24> kFanSteps = {0,    5,    10,   15,   20,   30,   40,   50,
                                                  100,  150,  250,  400,  600,  800,  1000, 1250,
                                                  1500, 2000, 2500, 3000, 4000, 5000, 6000, 7000};

// The choices of the network maximum, in kbit/s, in the order offered.
inline constexpr std::array<int, 23> kNetMaxChoicesKbit = {
    1048576, 110592, 102400, 55296, 20480, 16384, 11264, 10240, 8192, 6144, 4096, 3072,
    2048,    1024,   768,    640,   512,   384,   256,   128,   64,   56,   32};

// The opacity choices of the light and banner displays ("20 %" ... "100 %").
inline constexpr std::array<uint8_t, 5> kLightAlphaChoices = {51, 102, 153, 204, 255};

// One step of the temperature bars is 5 °C: 500 hundredths of a degree.
inline constexpr int kTemperatureStep = 500;
// One step of the memory bars is 16 MB.
inline constexpr int64_t kMemoryStepKB = 16384;

// Track-bar ranges.
inline constexpr int kMessMin = 5, kMessMax = 60;
inline constexpr int kSpanMin = 1, kSpanMax = 16;
inline constexpr int kTStatsMin = -6, kTStatsMax = 20;
inline constexpr int kTBannerMin = -6, kTBannerMax = 16;
inline constexpr int kFanBarMax = 23;

// The combo index of a LightAlpha value: the exact choices 51, 102, 153 and
// 255 select theirs, every other value selects "80 %".
int LightAlphaIndex(int lightAlpha);
// The LightAlpha value of a combo index; an index beyond the list gives 255.
uint8_t LightAlphaFromIndex(int index);

// The temperature bar position of a limit (hundredths of a degree), rounded
// half to even.
int TemperatureBarPosition(int limitHundredths);
// The fan bar position of a limit: the first step not below it, 23 above 7000.
int FanBarPosition(int limitRpm);
// The range a pair of scale bars shows for the stored limits `low` and
// `high`: the stored pair where both are values and in order. The chart
// stores its no-value marker while it draws nothing of a section (fans hidden),
// which is no scale: then the range of `readings` (the values now, no-value
// markers left out), widened to `fallback`'s width where it is narrower, or
// `fallback` without readings.
std::pair<int, int> ShownScaleRange(int low, int high, const std::vector<int>& readings,
                                    std::pair<int, int> fallback);
// The memory bars' maximum for the total physical memory in KB.
int MemoryBarMaximum(int64_t totalKB);

// Two bars of one range: keeps the lower one below the upper one after
// `moved` changed. When the lower bar reaches or passes the upper one, the
// upper one moves to lower + 1, unless it already stands at `maximum`: then
// the lower one goes back to maximum - 1. The upper bar pushes the lower one
// the same way at `minimum`. Gives the new (lower, upper).
enum class tMovedBar { Lower, Upper };
std::pair<int, int> KeepRangeOrder(int lower, int upper, int minimum, int maximum, tMovedBar moved);

// Parses a whole number the way a typed field is read: blanks around it are
// ignored, an optional sign, decimal digits, within 32 bits.
std::optional<int32_t> ParseTypedInteger(std::string_view text);
// Parses a decimal number with the user's decimal separator (blanks around
// it ignored, an optional sign and exponent).
std::optional<double> ParseTypedDecimal(std::string_view text, char decimalSeparator);

// The network maximum (KB/s) a cmbNetMax text stands for: a plain number; a
// number with the MBS text (× 1024); with the Mbps text (× 1024 ÷ 8); with
// the KBS text; with the kbps text (÷ 8). Each unit text is taken away once,
// in any case. Nothing when no rule reads a number.
std::optional<int32_t> ParseNetMax(std::string_view text, const tMessages& messages,
                                   char decimalSeparator);

// A chart dimension from its field: the integer kept in 16 bits and clamped
// to [low, high], compared unsigned, so a negative entry ends at `high`.
// Nothing when the text is not an integer.
std::optional<int32_t> ClampDimension(std::string_view text, int low, int high);
inline constexpr int kHeightMin = 20, kHeightMax = 600;
inline constexpr int kWidthMin = 480, kWidthMax = 3072;

// The smoothing factor from its field: a value below 0 or not below 1 gives
// 0. Nothing when the text is not a number.
std::optional<double> ParseAlpha(std::string_view text, char decimalSeparator);

// An FTP host without any "ftp://" in it, in any case.
std::string StripFtpScheme(std::string_view host);

// A port field: the port, or nothing with `invalid` set for text that is not
// an integer; an empty field is the default without a message.
struct tPortField {
    int32_t port = 0;
    bool invalid = false;
};
tPortField ReadPortField(std::string_view text, int32_t defaultPort);

// The file-name part of a picture name: whatever stands after the last '/'
// or '\'.
std::string FileNamePart(std::string_view text);

// The label of a half-hour span bar: position div 2, ":", "00" or "30", a
// blank, the Hours text and ".".
std::string SpanLabel(int position, const tMessages& messages);
// The label of the reading interval bar: seconds, a blank, the Seconds text, ".".
std::string MessLabel(int position, const tMessages& messages);

// A limit field of the guard: a whole number within [low, high], blanks
// around it ignored. A field left empty gives `whenEmpty`; nothing when the
// text is no such number, or when it is empty and `whenEmpty` is unset.
std::optional<int64_t> ReadLimitField(std::string_view text, int64_t low, int64_t high,
                                      std::optional<int64_t> whenEmpty);

// A free-space limit is stored in KB and shown in whole MB, rounded half up.
int64_t DiskLimitMB(int64_t limitKB);
// The stored KB of a typed MB value: the stored limit itself while the field
// still shows it (so a limit that is no whole number of MB is not rounded
// away), else the typed MB times 1024.
int64_t DiskLimitKB(int64_t typedMB, int64_t storedKB);

// The proxy kinds of the FTP proxy combo, by ProxyType 0..5.
inline constexpr std::array<std::string_view, 6> kProxyTypeMessages = {
    "ProxyNone", "ProxyUserSite", "ProxySite", "ProxyOpen", "ProxyUserPass", "ProxyTransparent"};

}  // namespace cx
