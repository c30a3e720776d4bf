/*
 * Tests the window placement rules: where a window opens from an optional saved position, how a
 * box snaps to the work area's edges, and how floating windows and the main window read and write
 * their positions and show keys in CXClient.ini. Rectangles are left, top, right, bottom, so the
 * offset work area centres a 100-pixel box at ((1920 + 3200) / 2 − 50, (100 + 1080) / 2 − 50) =
 * (2510, 540).
 */
#include "monitor/app/WindowPlacement.h"

#include <gtest/gtest.h>

#include "settings/IniFile.h"
#include "support/TempDir.h"

namespace cx {
namespace {

// A 1920 x 1080 monitor with a 40-pixel panel at the bottom, and a second
// monitor of 1280 x 1024 to its right.
constexpr tScreenRect kWork{0, 0, 1920, 1040};
// The desktop is the bounding box of both monitors: 1920 + 1280 = 3200 wide, and as tall as the
// taller one.
constexpr tScreenRect kDesktop{0, 0, 3200, 1080};

// Centring uses the work area: (1920 − 551) / 2 = 684.5 gives 684. Clamping uses the desktop: 3200
// − 550 = 2650, 1080 − 300 = 780, and 3200 − 4000 = −800. An unsaved top alone is centred: (1040 −
// 300) / 2 = 370.
TEST(WindowPlacement, DefaultIsCentredInTheWorkAreaAndSavedPositionsComeBackOnScreen) {
    struct tCase {
        const char* name;
        std::optional<int> left, top;
        int width, height;
        tWindowPos expected;
    } cases[] = {
        {"centred, odd halves cut toward zero", {}, {}, 551, 131, {684, 454}},
        {"saved position kept", 100, 200, 550, 300, {100, 200}},
        {"left of the desktop", -500, 10, 550, 300, {0, 10}},
        {"beyond the right edge (a monitor removed)", 5000, 10, 550, 300, {2650, 10}},
        {"below the bottom", 10, 2000, 550, 300, {10, 780}},
        {"above the top", 10, -40, 550, 300, {10, 0}},
        // Wider than the desktop: the right edge wins.
        {"wider than the desktop", 0, 0, 4000, 300, {-800, 0}},
        {"one coordinate saved", 300, {}, 550, 300, {300, 370}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceWindow(c.left, c.top, c.width, c.height, kWork, kDesktop), c.expected);
    }
    // A work area that does not start at the origin centres within itself.
    EXPECT_EQ(PlaceWindow({}, {}, 100, 100, {1920, 100, 3200, 1080}, kDesktop),
              (tWindowPos{2510, 540}));
}

// In the first stretch case, left 5 and right 5 + 1912 = 1917 are both within nine pixels, so the
// box widens to 0..1920. In the last, the right edge is 1920 − 1805 = 115 away, so only the left
// snaps.
TEST(WindowPlacement, SnapsWithinNinePixelsAndStretchesWhenBothEdgesAreNear) {
    struct tCase {
        const char* name;
        tWindowBox box, expected;
    } cases[] = {
        {"9 pixels from the left sticks", {9, 300, 129, 55}, {0, 300, 129, 55}},
        {"10 pixels from the left does not", {10, 300, 129, 55}, {10, 300, 129, 55}},
        {"-9 pixels sticks too", {-9, 300, 129, 55}, {0, 300, 129, 55}},
        {"top", {500, 9, 129, 55}, {500, 0, 129, 55}},
        {"right edge", {1920 - 129 - 9, 300, 129, 55}, {1920 - 129, 300, 129, 55}},
        {"right edge at 10", {1920 - 129 - 10, 300, 129, 55}, {1920 - 129 - 10, 300, 129, 55}},
        {"bottom edge", {500, 1040 - 55 + 9, 129, 55}, {500, 1040 - 55, 129, 55}},
        {"nearly full width stretches", {5, 300, 1912, 55}, {0, 300, 1920, 55}},
        {"nearly full height stretches", {500, 3, 129, 1032}, {500, 0, 129, 1040}},
        {"left snaps, right too far: no stretch", {5, 300, 1800, 55}, {0, 300, 1800, 55}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SnapToWorkArea(c.box, kWork), c.expected);
    }
}

TEST(WindowPlacement, FloatingWindowKeysFollowShowAndHide) {
    test::tTempDir dir;
    const auto clientIni = dir / "CXClient.ini";
    // The CRLF line endings and the unrelated Misc key check that the rewrites leave the rest of
    // the file intact.
    dir.Write("CXClient.ini", "[Misc]\r\nLeft=5\r\n[Banner]\r\nBannerX=40\r\nBannerY=5000\r\n");

    // Never placed: centred; the show key is written.
    EXPECT_EQ(FloatingWindowShown(tFloating::Light, clientIni, 129, 55, kWork, kDesktop),
              (tWindowPos{895, 492}));
    EXPECT_TRUE(tIniFile::Load(clientIni).ReadBool("Light", "ShowLight", false));
    // Hiding removes the show key and stores the position the window was left at.
    FloatingWindowHidden(tFloating::Light, clientIni, 77, 88);
    tIniFile ini = tIniFile::Load(clientIni);
    EXPECT_FALSE(ini.ValueExists("Light", "ShowLight"));
    EXPECT_EQ(ini.ReadInteger("Light", "LightX", 0), 77);
    EXPECT_EQ(ini.ReadInteger("Light", "LightY", 0), 88);
    // Shown again where it was left.
    EXPECT_EQ(FloatingWindowShown(tFloating::Light, clientIni, 129, 55, kWork, kDesktop),
              (tWindowPos{77, 88}));

    // The banner's saved position lies below the desktop: back to its edge.
    EXPECT_EQ(FloatingWindowShown(tFloating::Banner, clientIni, 530, 80, kWork, kDesktop),
              (tWindowPos{40, 1000}));
    // The banner's saved Y of 5000 is clamped to 1080 − 80 = 1000.
    ini = tIniFile::Load(clientIni);
    EXPECT_TRUE(ini.ValueExists("Banner", "ShowBanner"));
    EXPECT_EQ(ini.ReadInteger("Misc", "Left", 0), 5);  // other keys untouched
}

// A Top that is not a number reads as unsaved, and a missing file yields no position at all.
TEST(WindowPlacement, MainWindowPositionCountsOnlyNumbers) {
    test::tTempDir dir;
    dir.Write("CXClient.ini", "[Misc]\r\nLeft=-120\r\nTop=abc\r\n");
    const tSavedPosition saved = ReadMainWindowPosition(dir / "CXClient.ini");
    EXPECT_EQ(saved.left, -120);
    EXPECT_FALSE(saved.top.has_value());
    EXPECT_FALSE(ReadMainWindowPosition(dir / "missing.ini").left.has_value());
}

}  // namespace
}  // namespace cx
