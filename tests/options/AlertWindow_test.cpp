/*
 * Tests the power-off alert dialog TfrmAlert, its beep thread TthdBeep and OpenBeepSink. The
 * fixture builds one tAlertSetup that each test adjusts before it constructs a window. Each window
 * test shows the dialog, drives it with explicit Tick calls or synthetic clicks, then checks
 * whether it is still visible and whether it ended Accepted or Rejected. The beep tests use the
 * recording speaker from AlertTestSupport, and a temporary directory laid out like a device tree
 * stands in for the real speaker nodes.
 */
#include "alert/AlertWindow.h"

#include <gtest/gtest.h>
#include <linux/input.h>

#include <QLabel>
#include <QTimer>

#include <cstring>

#include "alert/Beep.h"
#include "options/AlertTestSupport.h"
#include "support/TempDir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

class AlertWindow : public ::testing::Test {
protected:
    AlertWindow() {
        setup.reason = "power-off test";
        setup.goingToPowerOff = "Switching off. Reason: %s. Click to cancel.";
        // This file is never written into the temporary directory, so the window falls back to the
        // same texts the English language file gives.
        setup.languageFile = dir / "missing.lng";
        // With an hour between ticks the timer never fires during a test, so only explicit Tick
        // calls move the countdown.
        setup.tickMs = 3600 * 1000;  // the tests tick by hand
    }

    // Looks a label up by its object name. Callers dereference the result at once, so each name
    // passed must match a label in the window.
    static QLabel* Label(QWidget& window, const char* name) {
        return window.findChild<QLabel*>(QLatin1String(name));
    }

    test::tTempDir dir;
    tAlertSetup setup;
};

TEST_F(AlertWindow, LooksAsSetUpFromTheLanguageFile) {
    const fs::path lang = fs::path(CALORIX_SOURCE_DIR) / "lang";
    const struct {
        fs::path file;
        const char* power;
        const char* stop;
    } cases[] = {
        {dir / "missing.lng", "Power off", "STOP"},
        {lang / "English.lng", "Power off", "STOP"},
        {lang / "Deutsch.lng", "Abschaltung", "STOPP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        setup.languageFile = c.file;
        TfrmAlert alert(setup);
        alert.show();
        EXPECT_TRUE(alert.windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(alert.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(alert.width(), kAlertWidth);
        EXPECT_EQ(alert.palette().color(QPalette::Window), QColor(255, 0, 0));
        EXPECT_EQ(Label(alert, "lblPO")->text().toStdString(), c.power);
        EXPECT_EQ(Label(alert, "lblStop")->text().toStdString(), c.stop);
        EXPECT_EQ(Label(alert, "Label1")->text().toStdString(),
                  "Switching off. Reason: power-off test. Click to cancel.");
        // The default setup counts down from 5.
        EXPECT_EQ(Label(alert, "lblCntdwn")->text(), "5");

        const struct {
            const char* name;
            int pixels;
            bool bold;
            QColor color;
        } looks[] = {{"lblPO", 16, true, Qt::yellow},
                     {"Label1", 13, false, Qt::white},
                     {"lblCntdwn", 96, false, Qt::white},
                     {"lblStop", 32, false, Qt::yellow}};
        // Holds the lowest edge reached so far. Each label's top must not lie above the previous
        // label's bottom, which fixes their vertical order.
        int bottom = 0;
        for (const auto& look : looks) {
            QLabel* label = Label(alert, look.name);
            EXPECT_EQ(label->font().pixelSize(), look.pixels) << look.name;
            EXPECT_EQ(label->font().bold(), look.bold) << look.name;
            EXPECT_EQ(label->palette().color(QPalette::WindowText), look.color) << look.name;
            EXPECT_TRUE(label->alignment().testFlag(Qt::AlignHCenter)) << look.name;
            // Top to bottom in this order, each whole inside the window.
            EXPECT_GE(label->geometry().top(), bottom) << look.name;
            bottom = label->geometry().bottom();
        }
        EXPECT_LE(bottom, alert.height());
        EXPECT_TRUE(Label(alert, "Label1")->wordWrap());
    }
}

TEST_F(AlertWindow, CountsDownAndClosesAcceptedAtZero) {
    TfrmAlert alert(setup);
    alert.show();
    // From 5, four ticks show 4, 3, 2 and 1 with the window still open. The fifth tick reaches 0
    // and closes the window as Accepted.
    for (int shown = 4; shown >= 1; --shown) {
        alert.Tick();
        EXPECT_EQ(Label(alert, "lblCntdwn")->text(), QString::number(shown));
        EXPECT_TRUE(alert.isVisible()) << "closed early at " << shown;
    }
    alert.Tick();
    EXPECT_EQ(Label(alert, "lblCntdwn")->text(), "0");
    EXPECT_FALSE(alert.isVisible());
    EXPECT_EQ(alert.result(), QDialog::Accepted);
}

TEST_F(AlertWindow, EmptyReasonCancelsAtTheFirstTick) {
    setup.reason.clear();
    setup.countdown = 1;  // the tick that reaches 0 must not power off either
    TfrmAlert alert(setup);
    alert.show();
    // With no reason, the first tick rejects instead of counting. A countdown of 1 shows that
    // reaching zero on that tick does not accept either.
    alert.Tick();
    EXPECT_FALSE(alert.isVisible());
    EXPECT_EQ(alert.result(), QDialog::Rejected);
}

TEST_F(AlertWindow, ClickAnywhereCancels) {
    // The empty name targets the window itself. A fresh alert is built for each case because every
    // click closes the window.
    for (const char* name : {"lblPO", "Label1", "lblCntdwn", "lblStop", ""}) {
        SCOPED_TRACE(name);
        TfrmAlert alert(setup);
        alert.show();
        QWidget* target = *name ? static_cast<QWidget*>(Label(alert, name)) : &alert;
        // On the window itself, the margin beside the labels.
        const QPoint at = *name ? target->rect().center() : QPoint(2, 2);
        test::Click(target, at);
        EXPECT_FALSE(alert.isVisible());
        EXPECT_EQ(alert.result(), QDialog::Rejected);
    }
}

TEST_F(AlertWindow, BeepsOnlyWithASpeakerAndStopsWhenClosed) {
    // Without a beepSink the window starts no beep thread.
    EXPECT_FALSE(TfrmAlert(setup).Beeping());

    test::tRecordingBeep speaker;
    setup.beepSink = &speaker;
    {
        TfrmAlert alert(setup);
        alert.show();
        EXPECT_TRUE(alert.Beeping());
        ASSERT_TRUE(speaker.WaitForTone());
        // The click closes the window. Leaving the block destroys it, and the calls checked below
        // are read only after that.
        test::Click(Label(alert, "lblCntdwn"));
    }
    // The window is gone and its thread with it: the last tone was ended.
    const std::vector<std::string> calls = speaker.Calls();
    ASSERT_FALSE(calls.empty());
    // The first tone is 2000 Hz for 400 ms.
    EXPECT_EQ(calls.front(), "Start 2000 400");
    EXPECT_EQ(calls.back(), "Stop");
}

TEST(BeepThread, SoundsUntilAskedThenEndsAfterItsTone) {
    test::tRecordingBeep speaker;
    // The thread starts sounding as soon as it is constructed. The test stops it only after the
    // first tone has been recorded.
    TthdBeep beep(speaker);
    ASSERT_TRUE(speaker.WaitForTone());
    beep.RequestStop();
    beep.Join();
    // The tone under way is heard whole and ended; the pause is cut short.
    EXPECT_EQ(speaker.Calls(), (std::vector<std::string>{"Start 2000 400", "Stop"}));
}

// Fake device trees: a regular file stands in for the speaker's event node,
// so what would reach the device is read back from it.
TEST(BeepSink, TakesTheFirstSpeakerThatAnswers) {
    test::tTempDir root;
    root.Write("dev/tty", "");  // a terminal that is no console refuses the tone ioctl
    // With only a terminal present, the second setting decides the fallback: the bell when true,
    // silence when false.
    EXPECT_EQ(OpenBeepSink({root.Path(), false})->Describe(), "silent");
    EXPECT_EQ(OpenBeepSink({root.Path(), true})->Describe(), "bell");

    root.Write("dev/input/by-path/platform-pcspkr-event-spkr", "");
    root.Write("dev/input/by-path/platform-i8042-serio-0-event-kbd", "");
    // Both nodes exist, and the sink must pick the speaker node rather than the keyboard node.
    const fs::path speakerNode = root / "dev/input/by-path/platform-pcspkr-event-spkr";
    {
        auto sink = OpenBeepSink({root.Path(), true});
        EXPECT_EQ(sink->Describe(), "evdev " + speakerNode.string());
        sink->Start(2000, 400);
        sink->Stop();
    }
    const std::string written = root.Read("dev/input/by-path/platform-pcspkr-event-spkr");
    // Start and Stop each write a tone event followed by a sync report, so four input_event
    // records reach the node.
    ASSERT_EQ(written.size(), 4 * sizeof(input_event));
    std::vector<input_event> events(4);
    std::memcpy(events.data(), written.data(), written.size());
    const int expected[4][3] = {
        {EV_SND, SND_TONE, 2000}, {EV_SYN, SYN_REPORT, 0}, {EV_SND, SND_TONE, 0}, {EV_SYN, SYN_REPORT, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].type, expected[i][0]) << i;
        EXPECT_EQ(events[i].code, expected[i][1]) << i;
        EXPECT_EQ(events[i].value, expected[i][2]) << i;
    }
    // The keyboard node is never written to.
    EXPECT_TRUE(root.Read("dev/input/by-path/platform-i8042-serio-0-event-kbd").empty());
}

}  // namespace
}  // namespace cx
