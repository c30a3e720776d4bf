// The emergency power-off's alert window on the desktop.
#include "monitor/shell/EmergencyAlert.h"

#include "monitor/shell/MenuSet.h"

namespace cx {

tEmergencyAlertWindow::~tEmergencyAlertWindow() {
    // The window (and its beep thread) before the speaker it beeps on.
    m_window.reset();
}

void tEmergencyAlertWindow::Show(const tEmergencyAlert& alert) {
    if (m_window && m_window->isVisible()) {
        m_window->setWindowTitle(QStringLiteral("Calorix: ") +
                                 QString::fromStdString(alert.reason));
        m_window->SetReason(alert.reason);
        m_window->SetCountdown(alert.secondsLeft);
        return;
    }
    // A window closed by a click earlier is freed here, outside its signal.
    m_window.reset();
    if (alert.beep && !m_sink) m_sink = OpenBeepSink();

    tAlertSetup setup;
    setup.countdown = alert.secondsLeft;
    setup.reason = alert.reason;
    setup.goingToPowerOff = alert.goingToPowerOff;
    setup.languageFile = alert.languageFile;
    setup.beepSink = alert.beep ? m_sink.get() : nullptr;
    setup.tickMs = 0;  // the life counts
    m_window = std::make_unique<TfrmAlert>(setup);
    // The title, which taskbars and window lists show, names the reason too.
    m_window->setWindowTitle(QStringLiteral("Calorix: ") + QString::fromStdString(alert.reason));
    QObject::connect(m_window.get(), &QDialog::rejected, [this] {
        m_inClick = true;
        if (m_commands.commands != nullptr) m_commands.commands->EmergencyAlertClicked();
        m_inClick = false;
    });
    // A new window on top of the others (it stays there).
    m_window->show();
    m_window->activateWindow();
}

void tEmergencyAlertWindow::SetCountdown(int seconds) {
    if (!m_window) return;
    m_window->SetCountdown(seconds);
    // Raised again each second: a window shown later (the main window at the
    // start, where no window manager keeps the alert above) never covers it.
    m_window->raise();
}

void tEmergencyAlertWindow::Close() {
    if (!m_window) return;
    // Within the click's own signal the window has closed itself; it is
    // freed at the next show or with this object.
    if (m_inClick) return;
    // Closed without a result: no click is handed on.
    QObject::disconnect(m_window.get(), &QDialog::rejected, nullptr, nullptr);
    m_window->done(QDialog::Accepted);
    m_window.reset();
}

bool tEmergencyAlertWindow::Shown() const {
    return m_window && m_window->isVisible();
}

}  // namespace cx
