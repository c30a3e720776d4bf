// Sensor names in the light's little room keep the end that tells them apart.
#include "monitor/render/NameFit.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "monitor/render/Fonts.h"
#include "settings/Settings.h"

namespace cx {
namespace {

TEST(NameFit, NamesOfOneChipStayDistinctAndFitTheirRoom) {
    const tSettings settings;
    tCanvas canvas(200, 40, std::make_shared<tFontLibrary>());
    // The light column's temperature names (14 px in the standard face, 63
    // pixels) and the square's (11 px in the small face, 55 pixels).
    for (const auto& [face, height, width] :
         {std::tuple{settings.FontStandard, 14, 63}, std::tuple{settings.FontSmall, 11, 55}}) {
        canvas.Font().name = face;
        canvas.Font().height = height;
        std::set<std::string> shown;
        for (int n = 1; n <= 8; ++n) {
            const std::string name = "k10temp Tccd" + std::to_string(n);
            const std::string fitted = FitNameKeepingItsEnd(canvas, name, width);
            EXPECT_LE(canvas.TextWidth(fitted), width) << fitted;
            EXPECT_TRUE(fitted.ends_with("Tccd" + std::to_string(n))) << fitted;
            shown.insert(fitted);
        }
        EXPECT_EQ(shown.size(), 8u);
        // A name that fits stays whole; one whose last word alone is too wide
        // keeps the longest end that fits behind the ellipsis.
        EXPECT_EQ(FitNameKeepingItsEnd(canvas, "CPU", width), "CPU");
        const std::string word = FitNameKeepingItsEnd(canvas, "Motherboardtemperature", width);
        EXPECT_TRUE(word.starts_with("\xE2\x80\xA6")) << word;
        ASSERT_GT(word.size(), 4u);
        EXPECT_TRUE(std::string("Motherboardtemperature").ends_with(word.substr(3))) << word;
        EXPECT_LE(canvas.TextWidth(word), width);
        // Characters of more than one byte are never split.
        const std::string umlauts =
            FitNameKeepingItsEnd(canvas,
                                 "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
                                 "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC",
                                 width);
        EXPECT_EQ((umlauts.size() - 3) % 2, 0u) << umlauts;
    }
}

}  // namespace
}  // namespace cx
