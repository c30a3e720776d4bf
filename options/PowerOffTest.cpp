// The power-off test: Apply, warning, countdown, power action.
#include "options/PowerOffTest.h"

#include <memory>

#include "alert/AlertWindow.h"
#include "alert/Beep.h"
#include "settings/Messages.h"
#include "settings/ShellHelpers.h"

namespace cx {

tPowerOffTestResult RunPowerOffTest(QWidget* parent, const tPowerOffTestContext& context) {
    // Unsaved changes are saved first, so the test runs with the settings the
    // monitor has been told of.
    if (context.applyPending) context.applyPending();
    const tSettings& settings = context.settings;

    tMessages messages;
    LoadMessageTable(messages, context.programDir, settings.LangFile);

    tAlertSetup setup;
    setup.countdown = 5;
    setup.reason = messages["Test"];
    setup.goingToPowerOff = messages["IsGoingToPO"];
    setup.languageFile = context.programDir / settings.LangFile;
    setup.tickMs = context.tickMs;
    std::unique_ptr<IBeepSink> ownSink;
    if (settings.POBeep) {
        if (!context.beepSink) ownSink = OpenBeepSink();
        setup.beepSink = context.beepSink ? context.beepSink : ownSink.get();
    }

    // Declared after the sink, so its beep thread is joined before the sink goes.
    TfrmAlert alert(setup, parent);
    if (context.reportEvent) {
        context.reportEvent(kPowerOffTestEventId, setup.reason);
    } else {
        ReportWindowsEvent(kPowerOffTestEventId, setup.reason);
    }
    if (alert.exec() != QDialog::Accepted) return tPowerOffTestResult::Aborted;

    if (settings.EmergencySuspend) {
        SuspendMachine(context.power, kSuspendStandby, true);
        return tPowerOffTestResult::Suspended;
    }
    // A power-off that cannot be carried out is not reported; the editor
    // closes all the same.
    ShutdownWindows(context.power, EWX_SHUTDOWN | EWX_FORCE | EWX_POWEROFF);
    return tPowerOffTestResult::PoweredOff;
}

}  // namespace cx
