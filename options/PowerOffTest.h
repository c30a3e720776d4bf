#pragma once
// The power-off test of the options editor: after a five-second countdown in
// the red alert window the machine really powers off (forced), or goes to
// standby (forced) when EmergencySuspend is set. A click on the window aborts.
#include <filesystem>
#include <functional>
#include <string>

#include "platform/Power.h"
#include "settings/Settings.h"

class QWidget;

namespace cx {

class IBeepSink;

enum class tPowerOffTestResult { Aborted, Suspended, PoweredOff };

// The event id of the system-log warning written before the countdown.
inline constexpr int kPowerOffTestEventId = 1000;
// The alert window's tick, one countdown step.
inline constexpr int kAlertTickMs = 1000;

struct tPowerOffTestContext {
    // The in-memory settings (POBeep, EmergencySuspend, LangFile). They are
    // read after applyPending has run, so an Apply's values count.
    const tSettings& settings;
    // Where the language files are.
    const std::filesystem::path& programDir;
    // Where the power action goes; tests pass the recording backend.
    IPowerBackend& power;
    // Set by the dialog when there are unsaved changes: runs Apply (save and
    // tell the monitor) before the countdown. Empty otherwise.
    std::function<void()> applyPending = {};

    // The speaker of the beeps; null: this machine's (OpenBeepSink()).
    IBeepSink* beepSink = nullptr;
    // The interval of the countdown's timer.
    int tickMs = kAlertTickMs;
    // Writes the warning before the countdown; empty: the system log
    // (ReportWindowsEvent).
    std::function<void(int eventId, const std::string& text)> reportEvent = {};
};

// Runs the whole test: Apply when pending, the warning with the reason in the
// system log, the modal alert window over `parent`, then the power action
// when the countdown ran out. PoweredOff means the editor should close (also
// when the power-off could not be carried out); after Suspended it stays
// open; Aborted: the user clicked, nothing was done.
tPowerOffTestResult RunPowerOffTest(QWidget* parent, const tPowerOffTestContext& context);

}  // namespace cx
