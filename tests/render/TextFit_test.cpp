// The texts the light and the banner write at fixed places, in their longest
// forms, end before the edge or the next text: measured on the rendered ink,
// so a face too wide for the layout fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "monitor/render/Canvas.h"
#include "monitor/render/Fonts.h"
#include "monitor/render/PictureContext.h"
#include "platform/Locale.h"
#include "settings/Formats.h"
#include "settings/Messages.h"
#include "settings/Settings.h"

namespace cx {
namespace {

constexpr tColour kBack = 0xFFFFFF;
constexpr tColour kInk = 0x000000;

// 2026-12-31 23:59:59: two-digit day, month, hours and minutes.
constexpr TDateTime kLongestTime = 46387 + 86399 / 86400.0;

// The first column right of the text's ink when it is written at `x`.
int InkEnd(const std::shared_ptr<tFontLibrary>& fonts, const tFont& font, int x,
           const std::string& text) {
    tCanvas canvas(x + 400, 40, fonts);
    canvas.Brush() = {kBack, tBrushStyle::Solid};
    canvas.FillRect({0, 0, canvas.Width(), canvas.Height()});
    canvas.Brush().style = tBrushStyle::Clear;
    canvas.Font() = font;
    canvas.Font().colour = kInk;
    SetCrispFont(canvas.Font());
    canvas.TextOut(x, 10, text);
    int end = x;
    for (int row = 0; row < canvas.Height(); ++row) {
        for (int column = 0; column < canvas.Width(); ++column) {
            if (canvas.Pixel(column, row) == kInk) end = std::max(end, column + 1);
        }
    }
    return end;
}

struct tPlacedText {
    const char* where;
    tFont font;
    int x;
    int limit;  // the first column the ink must not reach: an edge or the next text
    std::vector<std::string> texts;
};

TEST(TextFit, FixedPlaceTextsOfLightAndBannerFitTheirRoom) {
    const tSettings settings;
    const int bannerWidth = settings.BannerWidth;
    const std::string small = settings.FontSmall;
    const std::string standard = settings.FontStandard;

    // Every language and date format the programs ship with.
    std::vector<tMessages> languages(2);
    ASSERT_TRUE(LoadMessageTable(languages[0], CALORIX_BIN_DIR, "English.lng"));
    ASSERT_TRUE(LoadMessageTable(languages[1], CALORIX_BIN_DIR, "Deutsch.lng"));
    const std::vector<tLocaleFormats> locales = {tLocaleFormats{}, LocaleFormatsFor("de_DE.UTF-8"),
                                                 LocaleFormatsFor("en_US.UTF-8")};
    std::vector<std::string> times;
    std::vector<std::string> uptimes;
    std::vector<std::string> fanUnits;
    for (const tMessages& messages : languages) {
        for (const tLocaleFormats& locale : locales) {
            times.push_back(
                Format(messages.Text("Time"),
                       FormatDateTime(locale.shortDateFormat + " " + locale.longTimeFormat,
                                      kLongestTime, locale)));
        }
        // Three-digit days: almost three years without a restart.
        uptimes.push_back(messages.Text("Uptime") + " " +
                          Format("%d d %.2d:%.2d:%.2d h", 999, 23, 59, 59));
        fanUnits.push_back(messages.Text("RPM"));
        fanUnits.push_back(messages.Text("LH"));
    }
    const std::string degree = "\xC2\xB0";
    const std::vector<std::string> degrees = {degree + "C", degree + "F"};
    // Every one-digit count; the square has no room for two digits.
    std::vector<std::string> squareCores;
    for (int cores = 1; cores <= 9; ++cores) squareCores.push_back(CoreText(cores));

    // The light's square is 80 and its column 110 wide; both draw their edge
    // in the last column. The banner's footer texts run up to the next one.
    const std::vector<tPlacedText> placed = {
        {"square date line", {small, 8}, 0, 79, times},
        {"square clock unit", {small, 9}, 54, 79, {"MHz"}},
        {"square core count", {small, 9}, 54, 79, squareCores},
        {"column date line", {small, 10}, 2, 109, times},
        {"column temperature unit", {standard, 12}, 96, 109, degrees},
        {"column fan unit", {small, 10}, 83, 109, fanUnits},
        {"column clock unit", {standard, 12}, 66, 109, {"MHz", CoreText(64)}},
        {"column uptime", {small, 10}, 2, 109, uptimes},
        {"column program line", {small, 10}, 3, 109, {ProductLine()}},
        {"banner time", {small, 10}, 8, 145, times},
        {"banner uptime", {small, 10}, 145, 270, uptimes},
        {"banner program line", {small, 10}, bannerWidth - 101, bannerWidth - 1, {ProductLine()}},
        {"banner web address", {standard, 14, true}, 271, bannerWidth - 102, {WebAddressText()}},
        {"banner scale labels",
         {standard, 12},
         bannerWidth - 20,
         bannerWidth - 1,
         {"-50", "150", "-58", "302"}},
    };
    const auto fonts = std::make_shared<tFontLibrary>();
    for (const tPlacedText& p : placed) {
        for (const std::string& text : p.texts) {
            EXPECT_LE(InkEnd(fonts, p.font, p.x, text), p.limit)
                << p.where << ": \"" << text << "\" in " << p.font.name << " " << p.font.height;
        }
    }
}

}  // namespace
}  // namespace cx
