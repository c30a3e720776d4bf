/*
 * Reads the program list and runs the supervision loop. Every entry is started once. Then each
 * check, made after a stoppable 5 s sleep, finds ended runs, reports their end time to the entry's
 * pacer, and restarts the due ones after a further stoppable 1 s. Once a sleep reports a stop,
 * every program is asked to close, waited for within one shared grace budget, and the rest are
 * killed.
 */
#include "service/Supervisor.h"

#include "platform/AtomicFile.h"

namespace cx {

// Splits on LF and drops one trailing CR from each line. For "a\r\n\nb" the result is "a", "",
// "b"; for "a\n" it is only "a", because the loop stops once begin reaches the end.
std::vector<std::string> SplitServiceList(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        begin = end + 1;
    }
    return lines;
}

std::vector<std::string> ReadServiceList(const std::string& programDir) {
    std::error_code ec;
    const std::filesystem::path listFile = std::filesystem::path(programDir) / kServiceListFile;
    // A missing list file, a path that is not a regular file, or an error in the check all fall
    // back to the default program.
    if (!std::filesystem::is_regular_file(listFile, ec)) return {kDefaultCommandLine};
    // A list file that exists but cannot be read supervises nothing rather
    // than something its owner did not list.
    return SplitServiceList(ReadWholeFile(listFile).value_or(std::string()));
}

tSupervisor::tSupervisor(std::vector<std::string> commandLines, IProgramRunner& runner,
                         ISupervisorWait& wait, const IClock& clock, tLog log,
                         tStartCheck startCheck)
    : m_runner(runner), m_wait(wait), m_log(std::move(log)), m_startCheck(std::move(startCheck)) {
    m_entries.reserve(commandLines.size());
    for (std::string& line : commandLines) {
        m_entries.push_back({std::move(line), 0, tRestartPacer(clock), {}});
    }
}

void tSupervisor::Run() {
    for (tEntry& entry : m_entries) StartEntry(entry);
    bool goOn = true;
    while (goOn && m_wait.StoppableSleep(kCheckMs)) {
        for (tEntry& entry : m_entries) {
            if (entry.pid != 0) {
                if (m_runner.IsRunning(entry.pid)) {
                    if (entry.pacer.StillRunning()) LogPace(entry);
                    continue;
                }
                // The end time is asked for before pid is cleared, once per ended run, and the
                // pacer measures the run up to that moment.
                const uint64_t endedAtMs = m_runner.EndedAtMs(entry.pid);
                entry.pid = 0;
                if (entry.pacer.Ended(endedAtMs)) LogPace(entry);
            }
            if (!entry.pacer.Due()) continue;
            // Each due entry waits its own 1 s, so several due entries in one check are started 1
            // s apart.
            if (!m_wait.StoppableSleep(kRestartDelayMs)) {
                goOn = false;
                break;
            }
            StartEntry(entry);
        }
    }
    StopAll();
}

void tSupervisor::StartEntry(tEntry& entry) {
    // A refusal is no failed start of the program: it never ran, and it is
    // started at the next check once the reason is gone.
    const std::string refusal = m_startCheck ? m_startCheck(entry.commandLine) : std::string();
    if (!refusal.empty()) {
        if (refusal != entry.refusal && m_log) {
            m_log("\"" + entry.commandLine + "\" not started: " + refusal);
        }
        entry.refusal = refusal;
        return;
    }
    entry.refusal.clear();
    entry.pid = m_runner.Start(entry.commandLine);
    if (entry.pacer.Started(entry.pid != 0)) LogPace(entry);
}

void tSupervisor::LogPace(const tEntry& entry) {
    if (!m_log) return;
    const std::string name = "\"" + entry.commandLine + "\"";
    // A WaitMs of 0 means the pacer has gone back to the normal pace. Any other value is a
    // backoff, shown in whole seconds (12000 ms as 12).
    if (entry.pacer.WaitMs() == 0) {
        m_log(name + " has run for a minute; restarting it at the normal pace again");
    } else {
        m_log(name + " failed to start " + std::to_string(entry.pacer.FailedStartsInARow()) +
              " times in a row; next try " + std::to_string(entry.pacer.WaitMs() / 1000) +
              " s after the last");
    }
}

void tSupervisor::StopAll() {
    for (tEntry& entry : m_entries) {
        if (entry.pid != 0) m_runner.AskToClose(entry.pid);
    }
    // One grace period shared by all programs, spent in list order.
    int stepsLeft = kGraceSteps;
    for (tEntry& entry : m_entries) {
        while (entry.pid != 0 && stepsLeft > 0) {
            if (!m_runner.IsRunning(entry.pid)) {
                entry.pid = 0;
                break;
            }
            m_wait.Sleep(kGraceStepMs);
            --stepsLeft;
        }
    }
    for (tEntry& entry : m_entries) {
        // Kill is skipped for a program that has ended in the meantime, and every pid is cleared
        // either way.
        if (entry.pid != 0 && m_runner.IsRunning(entry.pid)) m_runner.Kill(entry.pid);
        entry.pid = 0;
    }
}

}  // namespace cx
