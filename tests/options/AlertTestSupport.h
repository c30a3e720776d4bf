#pragma once
// What the alert and power-off tests share: a QApplication on Qt's offscreen
// platform (made here when the test program has none yet) and a speaker that
// writes down its tones instead of sounding them.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "options/Beep.h"

namespace cx::test {

inline void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_options";
    static char* argv[] = {name, nullptr};
    // Lives until the program ends, as the one of a test program's main would.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// A left click as the window system delivers it: through the application,
// which passes a press the widget does not take on to its parents.
inline void Click(QWidget* widget, QPoint at = QPoint(-1, -1)) {
    if (at == QPoint(-1, -1)) at = widget->rect().center();
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

class tRecordingBeep final : public IBeepSink {
public:
    void Start(int hz, int ms) override {
        Add("Start " + std::to_string(hz) + " " + std::to_string(ms));
    }
    void Stop() override { Add("Stop"); }
    std::string Describe() const override { return "recording"; }

    std::vector<std::string> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Waits for the first tone; false only when none comes within a minute,
    // which is a hang rather than a slow machine.
    bool WaitForTone() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return !m_calls.empty(); });
    }

private:
    void Add(std::string call) {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
};

}  // namespace cx::test
