#include "options/PowerOffTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include "alert/AlertWindow.h"
#include "options/AlertTestSupport.h"
#include "platform/EnvGuard.h"
#include "support/TempDir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// The editor's side of the test: settings, a program folder with the English
// language file, the recording power backend and a recording speaker. Every
// step of the flow is written into `steps`, so their order is checked.
class PowerOffTest : public ::testing::Test {
protected:
    PowerOffTest() {
        fs::copy_file(fs::path(CALORIX_SOURCE_DIR) / "lang" / "English.lng",
                      programDir / "English.lng");
        settings.POBeep = false;
        parent.show();
    }

    tPowerOffTestResult Run(int tickMs) {
        tPowerOffTestContext context{settings, programDir.Path(), power, applyPending};
        context.beepSink = &speaker;
        context.tickMs = tickMs;
        context.reportEvent = [this](int id, const std::string& text) {
            steps.push_back("event " + std::to_string(id) + " " + text);
        };
        const size_t before = power.calls.size();
        tPowerOffTestResult result = RunPowerOffTest(&parent, context);
        for (size_t i = before; i < power.calls.size(); ++i) steps.push_back(power.calls[i]);
        return result;
    }

    // Clicks the big number of the alert once it is up and, with POBeep,
    // once its first tone has sounded.
    void ClickWhenShown() {
        QTimer::singleShot(0, [this] {
            QWidget* alert = QApplication::activeModalWidget();
            ASSERT_NE(alert, nullptr);
            if (settings.POBeep) {
                ASSERT_TRUE(speaker.WaitForTone());
            }
            test::Click(alert->findChild<QLabel*>("lblCntdwn"));
            if (alert->isVisible()) {
                // Ends the test's wait instead of hanging on the long tick.
                ADD_FAILURE() << "the click left the alert open";
                static_cast<QDialog*>(alert)->done(QDialog::Accepted);
            }
        });
    }

    // Even a fault that reached for the machine's backend would only record.
    test::tEnvGuard record{"CALORIX_POWER_RECORD", "/dev/null"};
    test::tTempDir programDir;
    tSettings settings;
    tRecordingPowerBackend power;
    test::tRecordingBeep speaker;
    std::function<void()> applyPending;
    std::vector<std::string> steps;
    QWidget parent;
};

TEST_F(PowerOffTest, CountdownRunsOutIntoAForcedPowerOff) {
    EXPECT_EQ(Run(1), tPowerOffTestResult::PoweredOff);
    EXPECT_EQ(steps, (std::vector<std::string>{"event 1000 power-off test", "PowerOff force=1"}));
    EXPECT_TRUE(speaker.Calls().empty()) << "no beep without POBeep";
}

TEST_F(PowerOffTest, EmergencySuspendGoesToStandbyAndTheEditorStays) {
    settings.EmergencySuspend = true;
    EXPECT_EQ(Run(1), tPowerOffTestResult::Suspended);
    EXPECT_EQ(steps, (std::vector<std::string>{"event 1000 power-off test",
                                               "SetExecutionState 0x80000000",
                                               "Suspend hibernate=0 force=1"}));
    EXPECT_TRUE(parent.isVisible());
}

TEST_F(PowerOffTest, ClickOnTheNumberAbortsWithoutPowerAction) {
    for (bool beep : {false, true}) {
        SCOPED_TRACE(beep ? "with beeps" : "silent");
        settings.POBeep = beep;
        steps.clear();
        ClickWhenShown();
        EXPECT_EQ(Run(3600 * 1000), tPowerOffTestResult::Aborted);
        EXPECT_EQ(steps, (std::vector<std::string>{"event 1000 power-off test"}));
        EXPECT_TRUE(parent.isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the alert is released";
    }
    // The beep thread ended with the window, its tone ended.
    ASSERT_FALSE(speaker.Calls().empty());
    EXPECT_EQ(speaker.Calls().back(), "Stop");
}

TEST_F(PowerOffTest, PendingChangesAreAppliedBeforeTheCountdownAndCount) {
    // The Apply turns on EmergencySuspend: the test follows the applied settings.
    applyPending = [this] {
        steps.push_back("apply");
        settings.EmergencySuspend = true;
    };
    EXPECT_EQ(Run(1), tPowerOffTestResult::Suspended);
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[0], "apply");
    EXPECT_EQ(steps[1], "event 1000 power-off test");
    EXPECT_EQ(steps.back(), "Suspend hibernate=0 force=1");
}

TEST_F(PowerOffTest, ReasonComesFromTheChosenLanguage) {
    fs::copy_file(fs::path(CALORIX_SOURCE_DIR) / "lang" / "Deutsch.lng",
                  programDir / "Deutsch.lng");
    settings.LangFile = "Deutsch.lng";
    QString power;
    QString message;
    QTimer::singleShot(0, [&] {
        QWidget* alert = QApplication::activeModalWidget();
        ASSERT_NE(alert, nullptr);
        power = alert->findChild<QLabel*>("lblPO")->text();
        message = alert->findChild<QLabel*>("Label1")->text();
        test::Click(alert, QPoint(2, 2));
        if (alert->isVisible()) {
            ADD_FAILURE() << "the click left the alert open";
            static_cast<QDialog*>(alert)->done(QDialog::Accepted);
        }
    });
    EXPECT_EQ(Run(3600 * 1000), tPowerOffTestResult::Aborted);
    EXPECT_EQ(steps, (std::vector<std::string>{"event 1000 Test der Abschaltung"}));
    EXPECT_EQ(power, "Abschaltung");
    EXPECT_EQ(message.toStdString(),
              "Calorix schaltet diesen Computer gleich aus. Grund: Test der Abschaltung. Zum "
              "Abbrechen irgendwo in dieses Fenster klicken.");
}

}  // namespace
}  // namespace cx
