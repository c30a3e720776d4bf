#pragma once
// What the alert and power-off tests share: a QApplication on Qt's offscreen
// platform for the whole test program, a click, and a speaker that writes
// down its tones instead of sounding them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "alert/Beep.h"

namespace cx::test {

// The test program's QApplication, made before its first test when it has
// none and destroyed after its last: an application that is never destroyed
// keeps fontconfig's caches, which the leak checker reports.
class tApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        if (QCoreApplication::instance()) return;
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[13] = "test_options";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

inline ::testing::Environment* const kApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new tApplicationEnvironment);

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
