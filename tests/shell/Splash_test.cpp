// The information window: its picture, its fades and the click that ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "FakeCommands.h"
#include "monitor/shell/DesktopView.h"
#include "monitor/shell/Pictures.h"
#include "monitor/shell/SplashWindow.h"

namespace cx {
namespace {

// Short steps and hold: the order of the fades matters here, not their pace.
constexpr tSplashTiming kQuick{2, 20};

int CountPixels(const QImage& image, QRect area, QRgb colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) count += image.pixel(x, y) == colour;
    }
    return count;
}

TEST(SplashPicture, CarriesTheProgramLineAndTheAddress) {
    const QImage picture = SplashPicture();
    ASSERT_EQ(picture.size(), QSize(290, 200));
    // The yellow program line from (5, 133), the white address from (5, 176).
    EXPECT_GT(CountPixels(picture, {5, 133, 100, 16}, qRgb(255, 255, 0)), 15);
    EXPECT_GT(CountPixels(picture, {5, 176, 200, 20}, qRgb(255, 255, 255)), 60);
    EXPECT_EQ(CountPixels(picture, {5, 5, 280, 40}, qRgb(255, 255, 0)), 0);
}

TEST(TrayIcons, ThreeDistinctDrawnIcons) {
    QImage images[3];
    for (int i = 0; i < 3; ++i) {
        const QIcon icon = TrayIcon(tTrayIcon(i));
        ASSERT_FALSE(icon.isNull());
        images[i] = icon.pixmap(22, 22).toImage();
        EXPECT_EQ(images[i].size(), QSize(22, 22));
    }
    EXPECT_NE(images[0], images[1]);
    EXPECT_NE(images[0], images[2]);
    EXPECT_NE(images[1], images[2]);
}

// The hottest temperature on the tray icon reads on a dark and on a light
// panel at every size trays use: its white digits and their dark outline
// both stand out from the panel, and three digits stay inside the icon.
TEST(TrayIcons, ANumberReadsOnDarkAndLightPanelsAtEverySize) {
    const auto lightness = [](QRgb pixel) { return qGray(pixel); };
    for (int size : {16, 22, 32, 64}) {
        for (const QString& number :
             {QStringLiteral("7"), QStringLiteral("42"), QStringLiteral("105")}) {
            const QImage plain = TrayIconImage(tTrayIcon::Alarm, QString(), size);
            const QImage numbered = TrayIconImage(tTrayIcon::Alarm, number, size);
            ASSERT_EQ(numbered.size(), QSize(size, size));
            for (const QColor& panel : {QColor(0x20, 0x20, 0x20), QColor(0xF0, 0xF0, 0xF0)}) {
                QImage onPanel(size, size, QImage::Format_RGB32);
                onPanel.fill(panel);
                QPainter(&onPanel).drawImage(0, 0, numbered);
                // The digits' white stands out from a dark panel, their
                // outline from a light one: both are there at every size.
                int changed = 0, light = 0, dark = 0;
                int left = size, right = -1;
                for (int y = 0; y < size; ++y) {
                    for (int x = 0; x < size; ++x) {
                        if (numbered.pixel(x, y) == plain.pixel(x, y)) continue;
                        ++changed;
                        const int l = lightness(onPanel.pixel(x, y));
                        light += l > 200;
                        dark += l < 80;
                        const QRgb own = numbered.pixel(x, y);
                        if (qAlpha(own) > 200 && lightness(own) > 235) {
                            left = std::min(left, x);
                            right = std::max(right, x);
                        }
                    }
                }
                const QString what = QStringLiteral("%1 at %2 px on %3")
                                         .arg(number)
                                         .arg(size)
                                         .arg(panel.name());
                EXPECT_GT(changed, size * size / 8) << what.toStdString();
                EXPECT_GT(light, size * size / 25) << what.toStdString();
                EXPECT_GT(dark, size * size / 25) << what.toStdString();
                // The white of the digits keeps a margin for its outline.
                EXPECT_GE(left, 1) << what.toStdString();
                EXPECT_LE(right, size - 2) << what.toStdString();
            }
        }
    }
    // Neighbouring numbers differ even at the smallest size.
    EXPECT_NE(TrayIconImage(tTrayIcon::Default, QStringLiteral("38"), 16),
              TrayIconImage(tTrayIcon::Default, QStringLiteral("39"), 16));
}

std::vector<int> Expected(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<int> values;
    for (const auto& [from, to] : runs) {
        const int step = from <= to ? 25 : -25;
        for (int v = from; step > 0 ? v <= to : v >= to; v += step) values.push_back(v);
    }
    return values;
}

// Runs a splash to its end; `onOpacity` may act at each step.
std::vector<int> RunSplash(TfrmInfo& splash, const std::function<void(int)>& onOpacity = {}) {
    std::vector<int> steps;
    QEventLoop loop;
    QObject::connect(&splash, &TfrmInfo::OpacityChanged, [&](int opacity) {
        steps.push_back(opacity);
        if (onOpacity) onOpacity(opacity);
    });
    QObject::connect(&splash, &TfrmInfo::Closed, &loop, &QEventLoop::quit);
    splash.Start();
    loop.exec();
    return steps;
}

TEST(Splash, FadesInHoldsAndFadesOut) {
    int pages = 0;
    TfrmInfo splash(kQuick, [&] { ++pages; });
    EXPECT_EQ(splash.size(), QSize(290, 200));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(RunSplash(splash), Expected({{25, 250}, {225, 0}}));
    EXPECT_TRUE(splash.Finished());
    EXPECT_FALSE(splash.isVisible());
    EXPECT_EQ(pages, 0);
}

void Click(QWidget& widget) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10),
                      widget.mapToGlobal(QPointF(10, 10)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

TEST(Splash, AClickDuringTheFadeInFadesOutAtOnceAndOpensTheFeaturePage) {
    int pages = 0;
    TfrmInfo splash(kQuick, [&] { ++pages; });
    const std::vector<int> steps = RunSplash(splash, [&](int opacity) {
        if (opacity == 75) Click(splash);
    });
    EXPECT_EQ(steps, Expected({{25, 75}, {50, 0}}));
    EXPECT_EQ(pages, 1);
}

TEST(Splash, ACloseRequestBeforeTheEndOnlyTurnsTheFade) {
    TfrmInfo splash(kQuick, {});
    bool turned = false;
    const std::vector<int> steps = RunSplash(splash, [&](int opacity) {
        if ((opacity == 100 && !turned) || (opacity == 50 && turned)) {
            turned = true;
            EXPECT_FALSE(splash.close());
            EXPECT_TRUE(splash.isVisible());
        }
    });
    EXPECT_EQ(steps, Expected({{25, 100}, {75, 0}}));
}

TEST(Splash, ShownModallyByTheViewAndClickedAway) {
    tFakeCommands commands;
    tDesktopView view(kQuick);
    view.CreateWindows(commands);
    QTimer::singleShot(0, [&] {
        ASSERT_NE(view.Splash(), nullptr);
        EXPECT_TRUE(view.Splash()->isModal());
        Click(*view.Splash());
    });
    view.ShowSplash();
    EXPECT_EQ(view.Splash(), nullptr);
    EXPECT_EQ(commands.calls, std::vector<std::string>{"OpenWebPage TfrmInfo"});
    // Unclicked, it ends by itself.
    commands.calls.clear();
    view.ShowSplash();
    EXPECT_TRUE(commands.calls.empty());
}

}  // namespace
}  // namespace cx
