#pragma once
// The alert window `TfrmAlert` of a power-off countdown (the options
// editor's power-off test and the monitor's emergency power-off):
// borderless, on top, red, 226 pixels wide, centred. With a tick interval it
// counts down from its start value once a tick and closes accepted at 0;
// with none its owner counts and shows each second with SetCountdown. A
// click anywhere on it (the labels too) closes it rejected, and so does a
// tick with an empty reason.
#include <QDialog>

#include <filesystem>
#include <memory>
#include <string>

class QLabel;
class QTimer;

namespace cx {

class IBeepSink;
class TthdBeep;

inline constexpr int kAlertWidth = 226;
inline constexpr const char* kAlertSection = "Alert";

struct tAlertSetup {
    int countdown = 5;                    // seconds, shown in lblCntdwn
    std::string reason;
    std::string goingToPowerOff;          // the IsGoingToPO message, "%s" for the reason
    std::filesystem::path languageFile;   // section "Alert" gives lblPO and lblStop
    IBeepSink* beepSink = nullptr;        // beeps while counting when set
    // The window's own countdown step; 0: the owner counts (SetCountdown)
    // and the window never closes by itself.
    int tickMs = 1000;
};

class TfrmAlert final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAlert(const tAlertSetup& setup, QWidget* parent = nullptr);
    ~TfrmAlert() override;

    // One tick of tmrBeep: the countdown one lower and shown; closes
    // accepted at 0, rejected when the reason is empty.
    void Tick();

    // The owner's countdown and reason, shown at once.
    void SetCountdown(int seconds);
    void SetReason(const std::string& reason);

    int Countdown() const { return m_countdown; }
    const std::string& Reason() const { return m_reason; }
    bool Beeping() const { return m_beep != nullptr; }

    // Closing with either result asks the beep thread to stop.
    void done(int result) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void ShowReason();

    int m_countdown;
    std::string m_reason;
    std::string m_goingToPowerOff;
    QLabel* m_lblPO = nullptr;
    QLabel* m_label1 = nullptr;
    QLabel* m_lblCntdwn = nullptr;
    QLabel* m_lblStop = nullptr;
    QTimer* m_tmrBeep = nullptr;
    std::unique_ptr<TthdBeep> m_beep;
};

}  // namespace cx
