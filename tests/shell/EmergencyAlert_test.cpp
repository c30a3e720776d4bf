// The emergency power-off's alert through the desktop view: shown with the
// reason, counted by the life, updated in place, a click handed back as an
// abort, a close by the life handing nothing back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include "FakeCommands.h"
#include "monitor/shell/DesktopView.h"

namespace cx {
namespace {

tEmergencyAlert Alert(const std::string& reason, int seconds) {
    tEmergencyAlert alert;
    alert.reason = reason;
    alert.goingToPowerOff = "Calorix is about to switch this computer off. Reason: %s.";
    alert.languageFile = CALORIX_SOURCE_DIR "/lang/English.lng";
    alert.secondsLeft = seconds;
    return alert;
}

QString LabelText(const QWidget* window, const char* name) {
    const auto* label = window->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

void Click(QWidget* widget) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

TEST(EmergencyAlert, ShowsTheReasonCountsAndHandsAClickBackOnce) {
    tFakeCommands commands;
    tDesktopView view;
    view.CreateWindows(commands);

    view.ShowEmergencyAlert(Alert("CPU 96 °C (limit 90 °C)", 60));
    TfrmAlert* window = view.EmergencyAlert();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(view.EmergencyAlertShown());
    EXPECT_EQ(LabelText(window, "Label1"),
              "Calorix is about to switch this computer off. Reason: CPU 96 °C (limit 90 °C).");
    EXPECT_EQ(LabelText(window, "lblCntdwn"), "60");
    EXPECT_EQ(LabelText(window, "lblPO"), "Power off");
    EXPECT_EQ(window->windowTitle(), "Calorix: CPU 96 °C (limit 90 °C)");

    // The life counts; the window never closes by itself.
    view.SetEmergencyCountdown(59);
    EXPECT_EQ(LabelText(window, "lblCntdwn"), "59");
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(view.EmergencyAlertShown());
    // Another slot carries the countdown on: the same window, the new reason.
    view.ShowEmergencyAlert(Alert("GPU 101 °C (limit 95 °C)", 58));
    EXPECT_EQ(view.EmergencyAlert(), window);
    EXPECT_TRUE(LabelText(window, "Label1").contains("GPU 101 °C"));
    EXPECT_EQ(LabelText(window, "lblCntdwn"), "58");

    // A click on the big number aborts; the life's close that follows is harmless.
    Click(window->findChild<QLabel*>("lblCntdwn"));
    EXPECT_EQ(commands.calls, std::vector<std::string>{"EmergencyAlertClicked"});
    EXPECT_FALSE(view.EmergencyAlertShown());
    view.CloseEmergencyAlert();

    // Closed by the life (the temperature fell): nothing is handed back.
    commands.calls.clear();
    view.ShowEmergencyAlert(Alert("CPU 96 °C (limit 90 °C)", 5));
    ASSERT_NE(view.EmergencyAlert(), nullptr);
    EXPECT_TRUE(view.EmergencyAlertShown());
    view.CloseEmergencyAlert();
    EXPECT_EQ(view.EmergencyAlert(), nullptr);
    EXPECT_FALSE(view.EmergencyAlertShown());
    QApplication::processEvents();
    EXPECT_TRUE(commands.calls.empty());

    // The view's end closes a countdown's window too.
    view.ShowEmergencyAlert(Alert("CPU 96 °C (limit 90 °C)", 5));
    view.DestroyWindows();
    EXPECT_FALSE(view.EmergencyAlertShown());
    EXPECT_TRUE(commands.calls.empty());
}

}  // namespace
}  // namespace cx
