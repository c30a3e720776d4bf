// One QApplication for the whole test program, on Qt's offscreen platform
// unless the environment names another (a real display for a look at them).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "monitor/shell/FloatingWindow.h"

namespace {

// The offscreen platform has no window opacity and says so at every fade
// step; the tests read the opacity from the widgets instead.
QtMessageHandler g_defaultHandler = nullptr;
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("does not support setting window opacity"))) return;
    g_defaultHandler(type, context, message);
}

// The floating windows on the display the environment names, for a test
// that reads their properties from outside: the light on top, the banner
// not. Prints each window's id, then runs until it is ended.
int ShowFloatingWindows(int argc, char** argv) {
    QApplication app(argc, argv);
    static const cx::tCommandsRef noCommands;
    cx::TfrmFloating light(cx::tFloating::Light, noCommands, {255, false, true});
    cx::TfrmFloating banner(cx::tFloating::Banner, noCommands, {255, false, false});
    int left = 100;
    for (cx::TfrmFloating* window : {&light, &banner}) {
        QImage picture(window->size(), QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        window->SetPicture(picture);
        window->move(left, 100);
        window->show();
        left += 300;
    }
    std::printf("%llu %llu\n", static_cast<unsigned long long>(light.winId()),
                static_cast<unsigned long long>(banner.winId()));
    std::fflush(stdout);
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("CALORIX_TEST_SHOW_FLOATING") != nullptr) return ShowFloatingWindows(argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("CALORIX_POWER_RECORD", "1", 0);
    g_defaultHandler = qInstallMessageHandler(QuietHandler);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
