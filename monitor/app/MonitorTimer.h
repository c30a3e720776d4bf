#pragma once
// A timer of the main window on QtCore: its interval and switch as the life
// and the reading cycle set them, and a handler run on each tick. Setting the
// interval restarts the count, as a window timer does. A timer without a
// handler (tmrCheck has no action) keeps its state but never wakes the
// process, and a timer with interval 0 never fires.
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

#include "monitor/core/ReadingCycle.h"

namespace cx {

class tMonitorTimer final : public ICycleTimer {
public:
    tMonitorTimer(std::string name, uint32_t interval)
        : m_name(std::move(name)), m_interval(interval) {
        m_timer.setTimerType(Qt::CoarseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_onTick) m_onTick();
        });
    }

    void SetHandler(std::function<void()> onTick) { m_onTick = std::move(onTick); }

    void SetInterval(uint32_t milliseconds) override {
        m_interval = milliseconds;
        Restart();
    }
    void SetEnabled(bool enabled) override {
        m_enabled = enabled;
        Restart();
    }

    const std::string& Name() const { return m_name; }
    uint32_t Interval() const { return m_interval; }
    bool Enabled() const { return m_enabled; }
    // Whether the process is woken for this timer.
    bool Running() const { return m_timer.isActive(); }

private:
    void Restart() {
        if (m_enabled && m_interval > 0 && m_onTick) {
            m_timer.start(static_cast<int>(std::min<uint32_t>(m_interval, INT32_MAX)));
        } else {
            m_timer.stop();
        }
    }

    std::string m_name;
    uint32_t m_interval;
    bool m_enabled = false;
    std::function<void()> m_onTick;
    QTimer m_timer;
};

}  // namespace cx
