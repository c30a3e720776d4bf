// The chart, light and banner on a screen of device pixel ratio 2: the
// pictures come with all their pixels and that ratio, the windows keep their
// size in units, and what the window paints is the picture pixel for pixel.
// The ratio is Qt's from the start (QT_SCALE_FACTOR), so the cases run in a
// second run of this program started with it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "FakeCommands.h"
#include "monitor/shell/DesktopView.h"
#include "monitor/shell/Pictures.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

extern char** environ;

namespace cx {
namespace {

constexpr const char* kRatioRun = "CALORIX_TEST_RATIO_RUN";

// A picture in units at `scale`: a frame with a line and text across it.
tCanvas Drawing(int width, int height, double scale) {
    tCanvas canvas(width, height);
    canvas.SetScale(scale);
    canvas.Brush() = {MakeColour(250, 250, 240), tBrushStyle::Solid};
    canvas.Pen() = {MakeColour(0, 0, 160), tPenStyle::Solid, 1};
    canvas.Rectangle(0, 0, width, height);
    canvas.Pen().style = tPenStyle::Dash;
    canvas.MoveTo(2, height / 2);
    canvas.LineTo(width - 2, height / 2);
    canvas.Brush().style = tBrushStyle::Clear;
    SetCrispFont(canvas.Font());
    canvas.Font().colour = MakeColour(160, 0, 0);
    canvas.TextOut(4, 3,
                   "84.9 \xC2\xB0"
                   "C");
    return canvas;
}

// What the widget paints, as an image of its own pixels, compared with the
// picture it was given.
void ExpectPaintedPixelForPixel(QWidget& widget, const QImage& picture) {
    const QPixmap painted = widget.grab();
    EXPECT_EQ(painted.devicePixelRatio(), 2.0);
    EXPECT_EQ(painted.size(), picture.size());
    const QImage pixels = painted.toImage().convertToFormat(QImage::Format_RGB32);
    int different = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x)
            different += pixels.pixel(x, y) != picture.pixel(x, y);
    }
    EXPECT_EQ(different, 0) << "pixels Qt stretched or smoothed";
}

class ScreenRatioTwo : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv(kRatioRun) == nullptr) GTEST_SKIP() << "runs under QT_SCALE_FACTOR=2 only";
        ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        view.CreateWindows(commands);
    }
    tFakeCommands commands;
    tDesktopView view;
};

TEST_F(ScreenRatioTwo, TheChartIsPaintedWithAllItsPixels) {
    view.ShowMainWindow(false);
    QApplication::processEvents();
    ASSERT_EQ(view.ChartPixelRatio(), 2.0);
    view.ShowChart(Drawing(300, 120, view.ChartPixelRatio()));
    tStatsImage& image = view.MainWindow()->StatsImage();
    const QImage& picture = image.Picture();
    EXPECT_EQ(picture.devicePixelRatio(), 2.0);
    EXPECT_EQ(picture.size(), QSize(600, 240));
    // The window and the hover keep units.
    EXPECT_EQ(image.size(), QSize(300, 120));
    ExpectPaintedPixelForPixel(image, picture);
    QApplication::processEvents();
    EXPECT_TRUE(commands.calls.empty()) << "a redraw asked for a picture drawn for this screen";

    // A picture drawn for another ratio is shown (stretched) and asks, once,
    // for the pictures to be drawn again.
    view.ShowChart(Drawing(300, 120, 1.0));
    image.repaint();
    image.repaint();
    QApplication::processEvents();
    EXPECT_EQ(commands.calls, std::vector<std::string>{"PixelRatioChanged"});
}

TEST_F(ScreenRatioTwo, LightAndBannerArePaintedWithAllTheirPixels) {
    for (const tFloating which : {tFloating::Light, tFloating::Banner}) {
        ASSERT_EQ(view.FloatingPixelRatio(which), 2.0);
        view.ShowFloating(which, Drawing(129, 55, view.FloatingPixelRatio(which)));
        TfrmFloating& window = *view.Floating(which);
        EXPECT_EQ(window.size(), QSize(129, 55));
        EXPECT_EQ(window.Picture().size(), QSize(258, 110));
        EXPECT_EQ(view.FloatingPixelRatio(which), 2.0);
        ExpectPaintedPixelForPixel(window, window.Picture());
    }
}

// The run under the ratio, from the ordinary run.
TEST(ScreenRatio, PicturesAreCrispOnAScreenOfRatioTwo) {
    if (std::getenv(kRatioRun) != nullptr) GTEST_SKIP() << "this is the run under the ratio";
    test::tTempDir folder;
    const std::string output = (folder.Path() / "ratio-run.txt").string();
    std::vector<std::string> environment = {"QT_SCALE_FACTOR=2", "QT_QPA_PLATFORM=offscreen",
                                            std::string(kRatioRun) + "=1"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("QT_SCALE_FACTOR=", 0) != 0 &&
            variable.rfind("QT_QPA_PLATFORM=", 0) != 0 && variable.rfind("GTEST_", 0) != 0) {
            environment.push_back(variable);
        }
    }
    const pid_t pid = test::SpawnProgram({"/proc/self/exe", "--gtest_filter=ScreenRatioTwo.*"},
                                         environment, output, folder.Path().string());
    ASSERT_GT(pid, 0);
    const int code = test::WaitForExit(pid, std::chrono::minutes(5));
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(code, 0) << text.str();
    EXPECT_NE(text.str().find("[  PASSED  ] 2 tests"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("SKIPPED"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace cx
