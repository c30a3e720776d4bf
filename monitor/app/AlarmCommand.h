#pragma once
// The user's alarm command ([Alarms] Command): run once for every change of an
// alarm, without a shell, with the alarm in its environment (CALORIX_SLOT,
// CALORIX_NAME, CALORIX_LEVEL, CALORIX_VALUE, CALORIX_LIMIT, CALORIX_UNIT).
// At most one runs at a time; the changes that come meanwhile wait their turn
// in a short queue. A run that has not ended after its time limit is ended
// with its whole process group. The runs happen on a thread of their own, so
// a slow command never holds up the reading cycle.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/core/Guard.h"

namespace cx {

class tAlarmCommand {
public:
    // `report` receives a line for every run that could not start, failed or
    // had to be ended; it is called on the command's thread.
    explicit tAlarmCommand(std::function<void(const std::string&)> report,
                           std::chrono::milliseconds timeLimit = std::chrono::seconds(30));
    // Ends a run still going and drops what waits.
    ~tAlarmCommand();
    tAlarmCommand(const tAlarmCommand&) = delete;
    tAlarmCommand& operator=(const tAlarmCommand&) = delete;

    // Queues one run of `commandLine` (split as a shell would split plain
    // quoting, never run by one) for the change `alarm`.
    void Run(const std::string& commandLine, const tAlarm& alarm);

    // Waits until nothing runs or waits (for tests and an orderly end).
    void WaitIdle();

    // The most changes that wait; older ones beyond it are dropped with a line.
    static constexpr size_t kQueueLimit = 32;

private:
    struct tJob {
        std::vector<std::string> argv;
        std::vector<std::string> environment;  // the CALORIX_* entries
        std::string slot;
    };
    void Work();
    void RunOne(const tJob& job);

    std::function<void(const std::string&)> m_report;
    std::chrono::milliseconds m_timeLimit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<tJob> m_queue;
    bool m_running = false;
    bool m_stop = false;
    std::thread m_thread;
};

// The environment entries a run gets beside the monitor's own.
std::vector<std::string> AlarmEnvironment(const tAlarm& alarm);

}  // namespace cx
