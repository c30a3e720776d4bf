/*
 * Runs the user's alarm command on a worker thread that is separate from the callers. Run builds a
 * job from the split command line and the alarm's CALORIX_* entries and queues it. Work takes jobs
 * one at a time under m_mutex and hands each to RunOne. RunOne spawns the process in its own group
 * and polls it until it ends, its time limit passes or m_stop is set. m_mutex guards m_queue,
 * m_running and m_stop, and m_changed wakes both the worker and WaitIdle.
 */
#include "monitor/app/AlarmCommand.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Processes.h"

extern char** environ;

namespace cx {

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(20);

bool IsAlarmVariable(const char* entry) {
    // The 8 is the length of "CALORIX_". Inherited entries with this prefix are left out so that
    // only the job's own values reach the command.
    return std::strncmp(entry, "CALORIX_", 8) == 0;
}

}  // namespace

std::vector<std::string> AlarmEnvironment(const tAlarm& alarm) {
    // CALORIX_VALUE is empty for a Lost or Failing alarm, since that level carries no reading.
    return {
        "CALORIX_SLOT=" + alarm.slot,
        "CALORIX_NAME=" + alarm.name,
        "CALORIX_LEVEL=" + std::string(AlarmLevelName(alarm.level)),
        "CALORIX_VALUE=" + (alarm.level == tAlarmLevel::Lost || alarm.level == tAlarmLevel::Failing
                                ? ""
                                : AlarmNumber(alarm.value)),
        "CALORIX_LIMIT=" + AlarmNumber(alarm.limit),
        "CALORIX_UNIT=" + alarm.unit,
    };
}

// m_thread is declared last, so it is built after every other member, and Work never sees a
// half-made object.
tAlarmCommand::tAlarmCommand(std::function<void(const std::string&)> report,
                             std::chrono::milliseconds timeLimit)
    : m_report(std::move(report)), m_timeLimit(timeLimit), m_thread([this] { Work(); }) {}

tAlarmCommand::~tAlarmCommand() {
    {
        std::lock_guard lock(m_mutex);
        // Clearing the queue under the lock means Work, once woken, finds m_stop and returns
        // without starting any waiting job. A run still going sees m_stop in RunOne's poll and is
        // killed.
        m_stop = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

void tAlarmCommand::Run(const std::string& commandLine, const tAlarm& alarm) {
    tJob job{SplitCommandLine(commandLine), AlarmEnvironment(alarm), alarm.slot};
    // A command line that splits into nothing queues no job.
    if (job.argv.empty()) return;
    {
        std::lock_guard lock(m_mutex);
        // With 32 jobs waiting, a 33rd change pops the oldest before it is added, so the queue
        // never grows past kQueueLimit.
        if (m_queue.size() >= kQueueLimit) {
            m_queue.pop_front();
            if (m_report) m_report("Alarm command: too many alarms waiting, the oldest is dropped");
        }
        m_queue.push_back(std::move(job));
    }
    m_changed.notify_all();
}

void tAlarmCommand::WaitIdle() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_running; });
}

void tAlarmCommand::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        // The lock is released while the command runs so that Run can keep queuing. m_running
        // covers the gap between pop and finish, so WaitIdle does not return while a job is out of
        // the queue but unfinished.
        const tJob job = std::move(m_queue.front());
        m_queue.pop_front();
        m_running = true;
        lock.unlock();
        RunOne(job);
        lock.lock();
        m_running = false;
        // Wakes WaitIdle once the job is done.
        m_changed.notify_all();
    }
}

void tAlarmCommand::RunOne(const tJob& job) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!IsAlarmVariable(*entry)) environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), job.environment.begin(), job.environment.end());
    std::vector<char*> envp, argv;
    // These pointers point into `environment` and `job.argv`, which stay alive until posix_spawnp
    // has returned.
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    for (const std::string& a : job.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // A process group of its own, so that what the command starts ends with it,
    // and default signal handling, whatever the monitor set for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A group id of 0 makes the child the leader of a new group whose id is its own pid, and that
    // is what kill(-pid) reaches.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting errno.
    const int error =
        posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        if (m_report)
            m_report("Alarm command " + job.argv[0] + " could not start: " + std::strerror(error));
        return;
    }

    const auto deadline = std::chrono::steady_clock::now() + m_timeLimit;
    int status = 0;
    for (;;) {
        // This polls every 20 ms without blocking. EINTR retries, and any other waitpid failure
        // ends the wait.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        bool stopping;
        {
            std::lock_guard lock(m_mutex);
            stopping = m_stop;
        }
        if (stopping || std::chrono::steady_clock::now() >= deadline) {
            kill(-pid, SIGKILL);
            // Blocks until the killed child is reaped, retrying when a signal interrupts.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            // A kill caused by the destructor is not reported.
            if (!stopping && m_report)
                m_report("Alarm command " + job.argv[0] + " for " + job.slot + " ended after " +
                         std::to_string(m_timeLimit.count() / 1000) + " s");
            return;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    // Only a normal exit with a nonzero code is reported; an end by signal is not.
    if (m_report && WIFEXITED(status) && WEXITSTATUS(status) != 0)
        m_report("Alarm command " + job.argv[0] + " for " + job.slot + " ended with exit code " +
                 std::to_string(WEXITSTATUS(status)));
}

}  // namespace cx
