#pragma once
// The emergency power-off's alert on the desktop: the red window TfrmAlert,
// counted by the monitor's life (it never closes by itself), beeping while
// [PowerOff] POBeep is on. A click closes it and is handed to the life as
// EmergencyAlertClicked; a close asked for by the life hands nothing back.
#include <memory>

#include "alert/AlertWindow.h"
#include "alert/Beep.h"
#include "monitor/app/MonitorView.h"

namespace cx {

struct tCommandsRef;

class tEmergencyAlertWindow {
public:
    explicit tEmergencyAlertWindow(const tCommandsRef& commands) : m_commands(commands) {}
    ~tEmergencyAlertWindow();
    tEmergencyAlertWindow(const tEmergencyAlertWindow&) = delete;
    tEmergencyAlertWindow& operator=(const tEmergencyAlertWindow&) = delete;

    // Shows the window, or gives the one shown the new reason and count.
    void Show(const tEmergencyAlert& alert);
    void SetCountdown(int seconds);
    void Close();
    bool Shown() const;

    // The window while it is up (tests).
    TfrmAlert* Window() const { return m_window.get(); }

private:
    const tCommandsRef& m_commands;
    // Declared before the window, so the window's beep thread ends first.
    std::unique_ptr<IBeepSink> m_sink;
    std::unique_ptr<TfrmAlert> m_window;
    bool m_inClick = false;
};

}  // namespace cx
