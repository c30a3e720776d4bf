/*
 * Tests the light picture that DrawLight produces, as a tall column or, with MiniLight, an
 * 80-pixel square. Each test sets fields of the fixture's m_settings, m_rs.sample or m_dir, draws
 * a fresh picture, and compares it with a reference of the same size drawn by hand with
 * DrawSevenSegment or text calls. SameInk compares only the given rectangle and colour, so the
 * rest of the picture does not matter. Fixture state carries over between loop passes within a
 * test, and each Draw reads it anew.
 */
#include "monitor/render/Light.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "monitor/render/SevenSegment.h"
#include "render/PictureFixture.h"

namespace cx {
namespace {

// The temperature unit as the light writes it.
std::string Degrees(bool celsius) {
    // Builds the degree sign as UTF-8 bytes, followed by the unit letter that the Celsius setting
    // selects.
    return std::string("\xC2\xB0") + (celsius ? "C" : "F");
}

class LightTest : public test::tPictureFixture {
protected:
    // The canvas starts at 0 by 0, so its size comes from DrawLight. The tests expect 110 wide for
    // the column and 80 by 80 for the square.
    tCanvas Draw() {
        tCanvas image(0, 0, m_fonts);
        DrawLight(image, Context());
        return image;
    }
    // A blank picture of the light's size with only `draw` on it.
    tCanvas Reference(const tCanvas& like, const std::function<void(tCanvas&)>& draw) {
        // The reference shares the picture's size and font library, so the same coordinates and
        // faces land on the same pixels.
        tCanvas reference(like.Width(), like.Height(), m_fonts);
        draw(reference);
        return reference;
    }
    bool HasColour(const tCanvas& image, tColour colour) const {
        return ColoursIn(image, {0, 0, image.Width(), image.Height()}).count(colour) > 0;
    }
    // The column's first row of values: below the date line and the title.
    static constexpr int kFirstRow = 29;
};

// Samples hold hundredths of a degree: 3800 is 38.00, so it shows no tenth. Both 3840 and 3849
// show a tenth of 4, which means the second digit is cut off, not rounded.
TEST_F(LightTest, ColumnShowsTheTenthOnlyWhenThereIsOne) {
    m_settings.visT[0] = 1;
    const tColour colour = m_settings.colT[0];
    const tRect whole{66, kFirstRow - 1, 95, kFirstRow + 19};
    const tRect tenth{96, kFirstRow + 10, 102, kFirstRow + 17};
    for (int16_t value : {3800, 3840, 3849}) {
        SCOPED_TRACE(value);
        m_rs.sample.T[0] = value;
        tCanvas image = Draw();
        ASSERT_EQ(image.Width(), 110);
        tCanvas expected = Reference(image, [&](tCanvas& c) {
            DrawSevenSegment(c, colour, 38, 1, 1, 7, kFirstRow - 1, 94);
            if (value != 3800) DrawSevenSegment(c, colour, 4, 1, 0, 3, kFirstRow + 9, 101);
        });
        EXPECT_TRUE(SameInk(image, expected, whole, colour));
        EXPECT_TRUE(SameInk(image, expected, tenth, colour));
        // This pixel, between the whole digits and the tenth, carries ink only when a tenth is
        // drawn.
        EXPECT_EQ(image.Pixel(95, kFirstRow + 17) == colour, value != 3800);
    }
}

TEST_F(LightTest, ColumnFansShowFlowOrSpeed) {
    struct tCase {
        int16_t value;
        double shown;
        const char* unit;
    };
    // A negative fan sample is drawn as flow: -12345 shows 123 with the LH unit. A positive one is
    // drawn as it is, with RPM.
    for (const tCase& c : {tCase{-12345, 123, "LH"}, tCase{2400, 2400, "RPM"}}) {
        SCOPED_TRACE(c.value);
        m_settings.visF[0] = true;
        m_settings.nameF[0] = "Pump";
        m_rs.sample.F[0] = c.value;
        tCanvas image = Draw();
        const tColour colour = m_settings.colF[0];
        const int y = kFirstRow;
        tCanvas expected = Reference(image, [&](tCanvas& ref) {
            DrawSevenSegment(ref, colour, c.shown, 1, 0.6, 5, y - 2, 81);
            ref.Font() = {m_settings.FontSmall, 10, false, colour};
            SetCrispFont(ref.Font());
            ref.TextOut(83, y - 4, m_messages.Text(c.unit));
        });
        EXPECT_TRUE(SameInk(image, expected, {40, y - 4, 110, y + 14}, colour));
        // Checks that the reference holds ink at all, so the comparison is never between two blank
        // areas.
        EXPECT_TRUE(HasColour(expected, colour));
    }
}

TEST_F(LightTest, ColumnNamesAndUnitsAreInTheTitleFace) {
    m_settings.visT[0] = 1;
    m_settings.nameT[0] = "Board";
    m_rs.sample.T[0] = 3800;
    const tColour colour = m_settings.colT[0];
    const int y = kFirstRow;
    for (bool celsius : {true, false}) {
        SCOPED_TRACE(celsius);
        m_settings.Celsius = celsius;
        tCanvas image = Draw();
        tCanvas expected = Reference(image, [&](tCanvas& ref) {
            ref.Font() = {m_settings.FontStandard, 14, false, colour};
            SetCrispFont(ref.Font());
            // TextRect cuts the name at column 65, where the whole digits begin.
            ref.TextRect({2, y, 65, y + 20}, 2, y, "Board");
            ref.Font().height = 12;
            ref.TextOut(96, y - 2, Degrees(celsius));
        });
        EXPECT_TRUE(HasColour(expected, colour));
        EXPECT_TRUE(SameInk(image, expected, {0, y - 2, 65, y + 20}, colour)) << "name";
        EXPECT_TRUE(SameInk(image, expected, {96, y - 2, 109, y + 8}, colour)) << "unit";
    }
}

// With no date line the first square row is at y 2, and the empty name leaves only digits and unit
// in the row.
TEST_F(LightTest, SquareUnitEndsInsideTheEdge) {
    m_settings.MiniLight = true;
    m_settings.DisplayDateTime = false;
    m_settings.visT[0] = 1;
    m_settings.nameT[0] = "";
    m_rs.sample.T[0] = 3000;
    const tColour colour = m_settings.colT[0];
    const int y = 2;
    for (bool celsius : {true, false}) {
        SCOPED_TRACE(celsius);
        m_settings.Celsius = celsius;
        const std::string unit = Degrees(celsius);
        tCanvas image = Draw();
        // The unit drawn alone where nothing can cut it.
        tCanvas alone(200, 20, m_fonts);
        alone.Font() = {m_settings.FontSmall, 8, false, colour};
        SetCrispFont(alone.Font());
        alone.TextOut(10, 0, unit);
        const int inkAlone = int(std::count(alone.Pixels().begin(), alone.Pixels().end(), colour));
        ASSERT_GT(inkAlone, 0);
        // In the picture: the slot's ink right of the digits, less the digits'.
        tCanvas digits = Reference(image, [&](tCanvas& ref) {
            // 3000 hundredths is 30 °C, and 30 × 9 / 5 + 32 gives 86 °F.
            DrawSevenSegment(ref, colour, celsius ? 30 : 86, 1, 0, 4, y, 70);
        });
        int inkShown = 0;
        for (int row = 0; row < 20; ++row) {
            for (int x = 60; x < 80; ++x) {
                // Counts the picture's ink in columns 60 to 79 that the digits do not account for.
                // If the square's edge covered part of the unit, the count would fall short of
                // inkAlone.
                inkShown += image.Pixel(x, row) == colour && digits.Pixel(x, row) != colour;
            }
        }
        EXPECT_EQ(inkShown, inkAlone) << "every pixel of the unit is inside the square";
    }
}

// All six slots are visible with values 30 to 35, but only the first four are expected.
TEST_F(LightTest, SquareShowsAtMostFourTemperatures) {
    m_settings.MiniLight = true;
    for (size_t slot = 0; slot < 6; ++slot) {
        m_settings.visT[slot] = 1;
        m_rs.sample.T[slot] = int16_t(3000 + 100 * slot);
    }
    for (bool dateLine : {true, false}) {
        SCOPED_TRACE(dateLine);
        m_settings.DisplayDateTime = dateLine;
        tCanvas image = Draw();
        ASSERT_EQ(image.Width(), 80);
        ASSERT_EQ(image.Height(), 80);
        const int first = dateLine ? 9 : 2;
        for (int slot = 0; slot < 4; ++slot) {
            // Rows are 13 pixels apart, starting at 9 below the date line or at 2 without it. Slot
            // 3 therefore starts at 48 or 41.
            const int y = first + 13 * slot;
            tCanvas expected = Reference(image, [&](tCanvas& c) {
                DrawSevenSegment(c, m_settings.colT[size_t(slot)], 30 + slot, 1, 0, 4, y, 70);
            });
            EXPECT_TRUE(
                SameInk(image, expected, {56, y, 71, y + 12}, m_settings.colT[size_t(slot)]))
                << slot;
        }
        EXPECT_FALSE(HasColour(image, m_settings.colT[4]));
        EXPECT_FALSE(HasColour(image, m_settings.colT[5]));
    }
}

TEST_F(LightTest, ClockShowsOnlyWhenKnown) {
    struct tCase {
        bool square;
        int32_t clock;
        bool shown;
    };
    // The square hides a clock of 0, while the column still shows it. kNoValue32 is hidden in
    // both.
    const tCase cases[] = {{true, 2400000, true},  {true, 0, false}, {true, kNoValue32, false},
                           {false, 2400000, true}, {false, 0, true}, {false, kNoValue32, false}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.square << " " << c.clock);
        m_settings.MiniLight = c.square;
        m_rs.sample.Clock = c.clock;
        EXPECT_EQ(HasColour(Draw(), m_settings.cFreq), c.shown);
    }
}

TEST_F(LightTest, TextFileLinesExpandedAndBOINCRows) {
    m_settings.ReadSETI = true;
    m_rs.boincTasks = {{"a", "r1", "01:00:00", 0.25}, {"b", "r2", "02:00:00", 0.5}};
    m_rs.boincProjects = {{1, 2, 3, 4, "SETI@home classic"}};
    // This height is taken before any text file exists, so it is the baseline for the rows the
    // file adds.
    const int bare = Draw().Height();

    // The file mixes CRLF and LF endings. The expected "Host heater" shows that %HOSTID% is
    // replaced and that no carriage return is drawn.
    m_dir.Write("CXLight.txt", "Host %HOSTID%\r\n%boincstats%\n%boinccredits total%\n");
    tCanvas image = Draw();
    // One text line, two task rows and one project row, 9 pixels each, and 3 after the file.
    EXPECT_EQ(image.Height(), bare + 4 * 9 + 3);
    // The placeholder line is drawn expanded; without values the file starts
    // right below the title.
    tCanvas expected = Reference(image, [&](tCanvas& c) {
        c.Font() = {m_settings.FontFixed, 13, false, m_settings.cInfo};
        SetCrispFont(c.Font());
        c.TextOut(2, kFirstRow - 5, "Host heater");
    });
    EXPECT_TRUE(SameInk(image, expected, {2, kFirstRow - 5, 106, kFirstRow + 4}, m_settings.cInfo));

    m_settings.ReadSETI = false;
    // With BOINC reading off, only the text line adds a 9-pixel row; the placeholder lines add
    // nothing.
    EXPECT_EQ(Draw().Height(), bare + 9 + 3);
}

TEST_F(LightTest, OversizedTextFileStopsAtTheSurfaceAndKeepsItsFooter) {
    m_settings.ReadUpTime = true;
    const tCanvas bare = Draw();
    // The footer (uptime and program lines) and the bottom edge take the last rows.
    constexpr int kFooterRows = 18;
    // Both 70 lines and 200000 lines overflow the 500-pixel surface. The test expects the same
    // capped height and footer for each.
    for (int count : {70, 200000}) {
        SCOPED_TRACE(count);
        std::string text;
        for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
        m_dir.Write("CXLight.txt", text);
        tCanvas image = Draw();
        ASSERT_LE(image.Height(), 500);
        // The file's rows fill the surface to within one 9-pixel row of its 500-pixel limit.
        EXPECT_GT(image.Height(), 500 - 9) << "the rows fill the surface";
        // The edges stay intact: the bottom row and column 109 in cBorder, and column 0 in
        // cBorder2.
        EXPECT_EQ(image.Pixel(50, image.Height() - 1), m_settings.cBorder);
        EXPECT_EQ(image.Pixel(109, 300), m_settings.cBorder);
        EXPECT_EQ(image.Pixel(0, 300), m_settings.cBorder2);
        for (int row = 1; row <= kFooterRows; ++row) {
            for (int x = 0; x < image.Width(); ++x) {
                // The last 18 rows must match the picture drawn without a file, pixel for pixel.
                ASSERT_EQ(image.Pixel(x, image.Height() - row), bare.Pixel(x, bare.Height() - row))
                    << x << " " << row << " rows from the bottom";
            }
        }
    }
}

TEST_F(LightTest, TextFileIsReadOnlyUpToItsLimit) {
    m_dir.Write("CXLight.txt", "");
    const int empty = Draw().Height();
    constexpr size_t kLimit = 64 * 1024;
    const std::string shown = "shown\n";
    struct tCase {
        const char* name;
        size_t lineEnd;  // the offset just past the line's end
        bool drawn;
    };
    const tCase cases[] = {
        {"ends at the limit", kLimit, true},
        {"cut by the limit", kLimit + 2, false},
        {"beyond the limit", kLimit + 200, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One line that draws nothing (BOINC reading is off) fills the file
        // up to the line that is drawn.
        std::string filler = "%boincstats%";
        // Sizes the filler so that the shown line ends exactly at lineEnd. For the first case:
        // 65529 bytes of filler, plus 1 newline, plus 6 bytes of "shown\n" gives 65536.
        filler.resize(c.lineEnd - shown.size() - 1, ' ');
        m_dir.Write("CXLight.txt", filler + "\n" + shown + "after\n");
        // Only "shown" can add a row. A line cut by the limit is dropped, and "after" always lies
        // past the limit.
        EXPECT_EQ(Draw().Height(), empty + (c.drawn ? 9 : 0));
    }
}

// The name contains a placeholder, yet its area may hold only the slot colour and the background.
TEST_F(LightTest, NameTextUsesOnlyTheSlotColour) {
    m_settings.visT[2] = 2;
    m_settings.nameT[2] = "CPU %t3%";
    m_rs.sample.T[2] = 4550;
    for (bool square : {false, true}) {
        m_settings.MiniLight = square;
        tCanvas image = Draw();
        // In the square the name row starts at 9, below the date line, which is on by default.
        const int top = square ? 9 : kFirstRow;
        std::set<tColour> colours = ColoursIn(image, {2, top + 1, 54, top + 12});
        EXPECT_TRUE(colours.count(m_settings.colT[2])) << square;
        colours.erase(m_settings.colT[2]);
        colours.erase(m_settings.cBack);
        EXPECT_TRUE(colours.empty()) << square;
    }
}

}  // namespace
}  // namespace cx
