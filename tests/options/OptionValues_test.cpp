// The editor's conversions without a window: the typed fields, the fixed
// tables, the range rule and the command line.
#include "options/OptionValues.h"
#include "readings/Sample.h"

#include <gtest/gtest.h>

#include "options/OptionsCommandLine.h"

namespace cx {
namespace {

tMessages UnitTexts() {
    tMessages messages;
    messages.SetText("MBS", "MB/s");
    messages.SetText("Mbps", "Mbit/s");
    messages.SetText("KBS", "KB/s");
    messages.SetText("kbps", "kbit/s");
    return messages;
}

// Each case gives the text, the decimal separator in force and the value expected, or nullopt when
// the text is rejected. A plain number is taken as it stands. MB/s multiplies by 1024, so 2 gives
// 2048 and 1,5 gives 1536. Mbit/s multiplies by 1024 and divides by 8, so 8 gives 1024. kbit/s
// divides by 8 and rounds half to even: 100 gives 12.5 and then 12, while 108 gives 13.5 and then
// 14. A dot under a comma separator fails the whole text.
TEST(OptionValues, NetMaxTextsReadInEveryUnit) {
    const tMessages messages = UnitTexts();
    struct tCase {
        const char* text;
        char separator;
        std::optional<int32_t> expected;
    };
    const tCase cases[] = {
        {"300", '.', 300},
        {"2 MB/s", '.', 2048},
        {"2 mb/S", '.', 2048},  // the unit in any case
        {"8 Mbit/s", '.', 1024},
        {"100 kbit/s", '.', 12},  // 12.5 rounds to even
        {"108 kbit/s", '.', 14},  // 13.5 rounds to even
        {"12 KB/s", '.', 12},
        {"  1,5 MB/s ", ',', 1536},  // the locale's separator, blanks around
        {"1.5 MB/s", ',', std::nullopt},
        {"fast", '.', std::nullopt},
        {"", '.', std::nullopt},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(ParseNetMax(c.text, messages, c.separator), c.expected) << c.text;
    }
}

// ClampDimension reads a whole number and clamps it to [low, high]. A text that isn't an integer
// gives nullopt, and so do "1.5" and the empty string. The results agree with keeping the low
// sixteen bits as unsigned before clamping. 65556 minus 65536 leaves 20, which stays 20. -5
// becomes 65531, which clamps to the height maximum of 600 and not to the minimum.
TEST(OptionValues, DimensionsKeepSixteenBitsAndClamp) {
    struct tCase {
        const char* text;
        int low, high;
        std::optional<int32_t> expected;
    };
    const tCase cases[] = {
        {"5", kHeightMin, kHeightMax, 20},          {"1000", kHeightMin, kHeightMax, 600},
        {"-5", kHeightMin, kHeightMax, 600},        {"120", kHeightMin, kHeightMax, 120},
        {"65556", kHeightMin, kHeightMax, 20},      {"100", kWidthMin, kWidthMax, 480},
        {"4000", kWidthMin, kWidthMax, 3072},       {"abc", kHeightMin, kHeightMax, std::nullopt},
        {"", kHeightMin, kHeightMax, std::nullopt}, {"1.5", kHeightMin, kHeightMax, std::nullopt},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(ClampDimension(c.text, c.low, c.high), c.expected) << c.text;
    }
}

// Alpha is accepted only below 1. "1" and the negative -0.2 both give 0 rather than an error. A
// text that doesn't parse with the given separator, such as "0.5" under ',', gives nullopt.
TEST(OptionValues, AlphaIsBelowOneOrZero) {
    EXPECT_EQ(ParseAlpha("1", '.'), 0.0);
    EXPECT_EQ(ParseAlpha("-0.2", '.'), 0.0);
    EXPECT_EQ(ParseAlpha("0,5", ','), 0.5);
    EXPECT_EQ(ParseAlpha("0.5", '.'), 0.5);
    EXPECT_EQ(ParseAlpha("0.5", ','), std::nullopt);
    EXPECT_EQ(ParseAlpha("half", '.'), std::nullopt);
}

TEST(OptionValues, HostsPortsAndNames) {
    EXPECT_EQ(StripFtpScheme("FTP://example.org"), "example.org");
    EXPECT_EQ(StripFtpScheme("ftp://a.ftp://Ftp://b"), "a.b");
    EXPECT_EQ(StripFtpScheme("ftp.example.org"), "ftp.example.org");

    struct tCase {
        const char* text;
        int32_t port;
        bool invalid;
    };
    // ReadPortField returns the default 21 for an empty field without flagging it. Blanks,
    // trailing letters and a number too large for int32 give the default with invalid set. A
    // signed number is read as written.
    for (const tCase& c : {tCase{"", 21, false}, tCase{"2121", 2121, false}, tCase{"ab", 21, true},
                           tCase{"21x", 21, true}, tCase{" ", 21, true},
                           tCase{"99999999999", 21, true}, tCase{"-3", -3, false}}) {
        const tPortField field = ReadPortField(c.text, 21);
        EXPECT_EQ(field.port, c.port) << c.text;
        EXPECT_EQ(field.invalid, c.invalid) << c.text;
    }

    // Both '/' and '\\' separate folders, so a Windows path yields its file name on any platform,
    // and a bare name comes back unchanged.
    EXPECT_EQ(FileNamePart("/tmp/pics/cx.png"), "cx.png");
    EXPECT_EQ(FileNamePart("C:\\pics\\cx.gif"), "cx.gif");
    EXPECT_EQ(FileNamePart("cx.png"), "cx.png");
}

TEST(OptionValues, BarPositionsAndChoices) {
    // Fan limits take the first step not below them.
    EXPECT_EQ(FanBarPosition(1100), 15);
    // 1100 lies between steps, so it takes position 15, whose step value 1250 is the first at or
    // above 1100.
    EXPECT_EQ(kFanSteps[15], 1250);
    EXPECT_EQ(FanBarPosition(0), 0);
    // 7000 and anything above it land on 23, the last position.
    EXPECT_EQ(FanBarPosition(7000), 23);
    EXPECT_EQ(FanBarPosition(9000), 23);
    // Temperatures in 5-degree steps, rounded half to even.
    EXPECT_EQ(TemperatureBarPosition(5500), 11);
    EXPECT_EQ(TemperatureBarPosition(1250), 2);
    EXPECT_EQ(TemperatureBarPosition(-3000), -6);
    // Opacity: exact choices, anything else is 80 %.
    EXPECT_EQ(LightAlphaIndex(200), 3);
    EXPECT_EQ(LightAlphaFromIndex(LightAlphaIndex(200)), 204);
    EXPECT_EQ(LightAlphaIndex(51), 0);
    EXPECT_EQ(LightAlphaIndex(255), 4);
    // An index past the list gives full opacity, 255.
    EXPECT_EQ(LightAlphaFromIndex(7), 255);
    // The argument is divided by 16384, so 16 × 1024 × 1024 gives 1024, while 8192, half of one
    // unit, still gives 1 rather than 0.
    EXPECT_EQ(MemoryBarMaximum(16 * 1024 * 1024), 1024);
    EXPECT_EQ(MemoryBarMaximum(8192), 1);
}

// low and high are the stored scale ends, readings the current values and fallback the default
// range. A stored pair with low below high is returned as it is. Otherwise the readings that
// aren't the marker decide, and with none of them the fallback is used. Readings 1335 and 2310
// give 0 to 5000, which covers both. With one end stored as the marker, readings 200 and 9000,
// which reach past the fallback, become the range.
TEST(OptionValues, ShownScaleRangeKeepsValuesAndReplacesTheMarker) {
    struct tCase {
        int low, high;
        std::vector<int> readings;
        std::pair<int, int> shown;
    };
    const std::pair<int, int> fallback{1000, 6000};
    for (const tCase& c : std::vector<tCase>{
             {1100, 1500, {3000}, {1100, 1500}},      // a stored range stays
             {kNoValue16, kNoValue16, {}, fallback},  // nothing read: the defaults
             {kNoValue16, kNoValue16, {kNoValue16}, fallback},
             {kNoValue16, kNoValue16, {1335, 2310}, {0, 5000}},
             {kNoValue16, 4000, {200, 9000}, {200, 9000}},  // readings wider than the default
             {3000, 3000, {}, fallback},                    // no range at all
         }) {
        EXPECT_EQ(ShownScaleRange(c.low, c.high, c.readings, fallback), c.shown)
            << c.low << " " << c.high;
    }
}

// The cases use the ends -6 and 20. The bar that wasn't moved is pushed one step past the moved
// one, so lower stays below upper. When that push would leave the range, the moved bar is set back
// one step instead: 20,20 becomes 19,20 and -6,-6 becomes -6,-5.
TEST(OptionValues, RangeBarsPushEachOtherAtBothEnds) {
    struct tCase {
        int lower, upper;
        tMovedBar moved;
        std::pair<int, int> expected;
    };
    const tCase cases[] = {
        {3, 8, tMovedBar::Lower, {3, 8}},      // in order: nothing moves
        {8, 8, tMovedBar::Lower, {8, 9}},      // lower onto upper pushes it up
        {12, 9, tMovedBar::Lower, {12, 13}},   // lower past upper
        {20, 20, tMovedBar::Lower, {19, 20}},  // upper at its end: lower goes back
        {5, 5, tMovedBar::Upper, {4, 5}},      // upper onto lower pushes it down
        {-6, -6, tMovedBar::Upper, {-6, -5}},  // lower at its end: upper goes back
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(KeepRangeOrder(c.lower, c.upper, -6, 20, c.moved), c.expected)
            << c.lower << " " << c.upper;
    }
}

TEST(OptionValues, CommandLine) {
    // An empty argument list gives no start at all.
    EXPECT_FALSE(ParseOptionsArguments({}, true));

    struct tCase {
        std::vector<std::string> args;
        bool loadedDebug;
        tOptionsPage page;
        bool debug, expert, showDebug, showExpert;
    };
    // The arguments are the page number, then "D" or "-", then "E" or "-". With all three, the
    // flags come from the letters alone, so "-" turns debug off and hides both special pages even
    // when the loaded flag is true. With fewer than three, both pages stay shown and debug follows
    // the loaded flag. 12 opens Debug when debug ends up on and Misc otherwise. 13 opens Expert
    // only with "E". 0, 14 and "+3" open Misc, and lowercase letters don't count.
    const tCase cases[] = {
        {{"12", "-", "-"}, true, tOptionsPage::Misc, false, false, false, false},
        {{"4", "D", "-"}, false, tOptionsPage::Temperatures, true, false, true, false},
        {{"13", "-", "E"}, false, tOptionsPage::Expert, false, true, false, true},
        {{"12", "D", "E"}, false, tOptionsPage::Debug, true, true, true, true},
        // Fewer than three: both pages stay, the loaded debug flag decides.
        {{"12"}, true, tOptionsPage::Debug, true, false, true, true},
        {{"12"}, false, tOptionsPage::Misc, false, false, true, true},
        {{"13", "D"}, false, tOptionsPage::Misc, false, false, true, true},
        {{"1"}, false, tOptionsPage::ServerData, false, false, true, true},
        {{"0"}, false, tOptionsPage::Misc, false, false, true, true},
        {{"14"}, false, tOptionsPage::Misc, false, false, true, true},
        {{"+3"}, false, tOptionsPage::Misc, false, false, true, true},
        {{"7", "d", "e"}, true, tOptionsPage::MemCPU, false, false, false, false},
    };
    for (const tCase& c : cases) {
        const std::optional<tOptionsStart> start = ParseOptionsArguments(c.args, c.loadedDebug);
        ASSERT_TRUE(start);
        const std::string what = c.args.front() + " args " + std::to_string(c.args.size());
        EXPECT_EQ(start->page, c.page) << what;
        EXPECT_EQ(start->debug, c.debug) << what;
        EXPECT_EQ(start->expert, c.expert) << what;
        EXPECT_EQ(start->showDebug, c.showDebug) << what;
        EXPECT_EQ(start->showExpert, c.showExpert) << what;
    }
}

// ReadLimitField trims blanks and accepts a whole number in [0, 327], including one with a leading
// '+'. An empty or blank field gives whenEmpty, which may itself be nullopt. Numbers out of range,
// decimals and trailing text give nullopt.
TEST(OptionValues, LimitFieldsAndDiskMegabytes) {
    struct tCase {
        const char* text;
        std::optional<int64_t> whenEmpty;
        std::optional<int64_t> read;
    };
    const tCase cases[] = {
        {"85", std::nullopt, 85}, {" 0 ", std::nullopt, 0}, {"", -1, -1},   {"  ", 0, 0},
        {"", std::nullopt, {}},   {"328", -1, {}},          {"-1", -1, {}}, {"8.5", -1, {}},
        {"85 C", -1, {}},         {"+7", std::nullopt, 7},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(ReadLimitField(c.text, 0, 327, c.whenEmpty), c.read) << '"' << c.text << '"';
    }
    // DiskLimitMB turns KB into MB, rounding half up: 1535 / 1024 ≈ 1.499 gives 1, and 1536 / 1024
    // = 1.5 gives 2.
    EXPECT_EQ(DiskLimitMB(10485760), 10240);
    EXPECT_EQ(DiskLimitMB(1535), 1);
    EXPECT_EQ(DiskLimitMB(1536), 2);
    EXPECT_EQ(DiskLimitMB(0), 0);
    // DiskLimitKB keeps the stored KB when the MB passed equals what that stored value rounds to,
    // so 10485761 KB, shown as 10240 MB, survives unchanged. Any other MB is multiplied out: 10241
    // × 1024 = 10486784.
    EXPECT_EQ(DiskLimitKB(10240, 10485761), 10485761);  // untouched: kept
    EXPECT_EQ(DiskLimitKB(10241, 10485761), 10486784);
    EXPECT_EQ(DiskLimitKB(0, 0), 0);
}

}  // namespace
}  // namespace cx
