#include "service/Supervisor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "service/ChildPrograms.h"
#include "support/TempDir.h"

namespace cx {
namespace {

// Programs in a simulated world: each start gets a new id and lives as long
// as its command line's lifetime says (forever when not listed; a command
// line listed as failing cannot be started at all).
class tFakePrograms : public IProgramRunner {
public:
    explicit tFakePrograms(tFakeClock& clock) : m_clock(clock) {}

    std::map<std::string, double> lifetime;   // seconds a run lasts
    std::map<std::string, bool> closesOnAsk;  // ends when asked to close
    // Runs started within these seconds last `mendedLifetime` seconds instead.
    std::map<std::string, std::pair<double, double>> mendedFrom;
    std::map<std::string, double> mendedLifetime;
    std::vector<std::string> starts;  // every try, in order
    std::vector<std::string> asked;
    std::vector<std::string> killed;

    pid_t Start(const std::string& commandLine) override {
        starts.push_back(commandLine);
        if (commandLine.empty()) return 0;
        const pid_t pid = ++m_lastPid;
        m_runs[pid] = {commandLine, m_clock.monotonicMs, true, 0};
        return pid;
    }
    bool IsRunning(pid_t pid) override {
        tRun& run = m_runs.at(pid);
        std::optional<double> life;
        if (lifetime.count(run.commandLine) != 0) life = lifetime[run.commandLine];
        const auto mended = mendedFrom.find(run.commandLine);
        if (mended != mendedFrom.end() && run.startMs >= mended->second.first * 1000 &&
            run.startMs < mended->second.second * 1000) {
            life = mendedLifetime[run.commandLine];
        }
        if (run.alive && life &&
            m_clock.monotonicMs - run.startMs >= static_cast<uint64_t>(*life * 1000)) {
            run.alive = false;
            run.endMs = run.startMs + static_cast<uint64_t>(*life * 1000);
        }
        return run.alive;
    }
    uint64_t EndedAtMs(pid_t pid) override { return m_runs.at(pid).endMs; }
    void AskToClose(pid_t pid) override {
        tRun& run = m_runs.at(pid);
        asked.push_back(run.commandLine);
        if (closesOnAsk[run.commandLine]) {
            run.alive = false;
            run.endMs = m_clock.monotonicMs;
        }
    }
    void Kill(pid_t pid) override {
        tRun& run = m_runs.at(pid);
        EXPECT_TRUE(run.alive) << "only a running program is killed";
        killed.push_back(run.commandLine);
        run.alive = false;
        run.endMs = m_clock.monotonicMs;
    }

private:
    struct tRun {
        std::string commandLine;
        uint64_t startMs;
        bool alive;
        uint64_t endMs = 0;
    };
    tFakeClock& m_clock;
    pid_t m_lastPid = 100;
    std::map<pid_t, tRun> m_runs;
};

// Sleeps move the fake clock; the service stops once it reaches `stopAtMs`.
class tFakeWait : public ISupervisorWait {
public:
    tFakeWait(tFakeClock& clock, double stopAtSeconds)
        : m_clock(clock), m_stopAtMs(static_cast<uint64_t>(stopAtSeconds * 1000)) {}
    uint32_t graceSleptMs = 0;

    bool StoppableSleep(uint32_t ms) override {
        if (m_clock.monotonicMs >= m_stopAtMs) return false;
        m_clock.monotonicMs = std::min<uint64_t>(m_clock.monotonicMs + ms, m_stopAtMs);
        return m_clock.monotonicMs < m_stopAtMs;
    }
    void Sleep(uint32_t ms) override {
        m_clock.monotonicMs += ms;
        graceSleptMs += ms;
    }

private:
    tFakeClock& m_clock;
    uint64_t m_stopAtMs;
};

struct tRun {
    tFakeClock clock;
    tFakePrograms programs{clock};
    std::vector<std::string> log;

    void Supervise(std::vector<std::string> list, double seconds, tFakeWait* waitOut = nullptr) {
        tFakeWait wait(clock, seconds);
        tSupervisor supervisor(std::move(list), programs, wait, clock,
                               [&](const std::string& line) { log.push_back(line); });
        supervisor.Run();
        if (waitOut != nullptr) waitOut->graceSleptMs = wait.graceSleptMs;
    }
    int Starts(const std::string& commandLine) const {
        return static_cast<int>(
            std::count(programs.starts.begin(), programs.starts.end(), commandLine));
    }
};

TEST(Supervisor, AProgramKilledByHandIsBackWithinAboutSixSeconds) {
    tRun run;
    run.programs.lifetime["./calorix"] = 30;
    run.Supervise({"./calorix"}, 40);
    // Started at 0, found ended by the check at 30 s, started again at 31 s.
    EXPECT_EQ(run.Starts("./calorix"), 2);
    EXPECT_TRUE(run.log.empty());
}

TEST(Supervisor, AProgramThatEndsAtOnceIsStartedAtMostNineTimesInNinetySeconds) {
    tRun run;
    run.programs.lifetime["./broken"] = 0;
    run.Supervise({"./broken"}, 90);
    EXPECT_GE(run.Starts("./broken"), 5) << "the first failures are tried at the normal pace";
    EXPECT_LE(run.Starts("./broken"), 9);
    EXPECT_LE(run.log.size(), 3u);
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.front(),
              "\"./broken\" failed to start 5 times in a row; next try 12 s after the last");

    // Over a whole day it settles at one try every five minutes, with a
    // handful of lines in all.
    tRun day;
    day.programs.lifetime["./broken"] = 0;
    day.Supervise({"./broken"}, 24 * 3600);
    EXPECT_LE(day.Starts("./broken"), 24 * 12 + 10);
    EXPECT_EQ(day.log.size(), 6u) << "12, 24, 48, 96, 192 and 300 s";
}

// The checks come every 5 s, so a run of 6 s is found ended about 10 s after
// its start; it still counts as a failed start, because the run is measured
// from its start to its real end.
TEST(Supervisor, AProgramThatEndsSixSecondsAfterItsStartIsBackedOff) {
    tRun run;
    run.programs.lifetime["./short"] = 6;
    run.Supervise({"./short"}, 120);
    ASSERT_FALSE(run.log.empty()) << "restarted " << run.Starts("./short") << " times unnoticed";
    EXPECT_EQ(run.log.front(),
              "\"./short\" failed to start 5 times in a row; next try 12 s after the last");
    // Started at 0, 11, 22, 33, 44; the fifth run ends at 50 and the next try
    // waits until 56 s after the last start; then 24 s.
    EXPECT_LE(run.Starts("./short"), 8);
}

TEST(Supervisor, AnEmptyLineNeverStartsAndIsTriedAgainWhileTheOthersRun) {
    tRun run;
    run.Supervise({"./calorix", "", "./other"}, 60);
    EXPECT_EQ(run.Starts("./calorix"), 1);
    EXPECT_EQ(run.Starts("./other"), 1);
    EXPECT_GE(run.Starts(""), 6) << "tried at start and again on the checks";
    // After five failures the tries slow down, but never stop.
    tRun day;
    day.Supervise({""}, 3600);
    EXPECT_GE(day.Starts(""), 12);
    EXPECT_LE(day.Starts(""), 30);
}

TEST(Supervisor, ARunOfAMinuteBringsBackTheNormalPace) {
    tRun run;
    // It ends at once, except that runs started between 50 s and 100 s last
    // 70 s.
    run.programs.lifetime["./flaky"] = 0;
    run.programs.mendedFrom["./flaky"] = {50, 100};
    run.programs.mendedLifetime["./flaky"] = 70;
    run.Supervise({"./flaky"}, 200);
    ASSERT_EQ(run.log.size(), 5u) << ::testing::PrintToString(run.log);
    EXPECT_EQ(run.log[1],
              "\"./flaky\" failed to start 6 times in a row; next try 24 s after the last");
    EXPECT_EQ(run.log[2],
              "\"./flaky\" has run for a minute; restarting it at the normal pace again");
    EXPECT_EQ(run.log[3],
              "\"./flaky\" failed to start 5 times in a row; next try 12 s after the last");
    // Started at 0, 6, 12, 18, 24, 40 (failing), 66 (lasts until 136), then
    // five times at the normal pace again (142 ... 166), once 12 s later, and
    // the next not before 206.
    EXPECT_EQ(run.Starts("./flaky"), 13);
}

TEST(Supervisor, StopAsksEveryProgramToCloseAndKillsWhatIsLeftAfterOneSharedGrace) {
    tRun run;
    run.programs.closesOnAsk["./polite"] = true;
    tFakeWait wait(run.clock, 0);
    run.Supervise({"./stubborn", "./polite", "./deaf"}, 10, &wait);
    EXPECT_EQ(run.programs.asked, (std::vector<std::string>{"./stubborn", "./polite", "./deaf"}));
    EXPECT_EQ(run.programs.killed, (std::vector<std::string>{"./stubborn", "./deaf"}));
    EXPECT_EQ(wait.graceSleptMs, 2500u) << "one budget for all, not one each";

    tRun polite;
    polite.programs.closesOnAsk["./calorix"] = true;
    tFakeWait politeWait(polite.clock, 0);
    polite.Supervise({"./calorix"}, 10, &politeWait);
    EXPECT_TRUE(polite.programs.killed.empty());
    EXPECT_EQ(politeWait.graceSleptMs, 0u) << "a program that closed costs no grace";
}

// A refused line is never started, is tried again at each check, and its
// refusal is logged once for each new reason; it starts once allowed.
TEST(Supervisor, ARefusedLineIsLoggedOnceForEachReasonAndStartsOnceAllowed) {
    tFakeClock clock;
    tFakePrograms programs(clock);
    tFakeWait wait(clock, 60);
    std::vector<std::string> log;
    int checks = 0;
    tSupervisor supervisor(
        {"./calorix", "./other"}, programs, wait, clock,
        [&](const std::string& line) { log.push_back(line); },
        [&](const std::string& commandLine) -> std::string {
            if (commandLine != "./other") return {};
            ++checks;
            if (clock.monotonicMs < 20'000) return "list open";
            if (clock.monotonicMs < 40'000) return "program open";
            return {};
        });
    supervisor.Run();
    EXPECT_EQ(log, (std::vector<std::string>{"\"./other\" not started: list open",
                                             "\"./other\" not started: program open"}));
    EXPECT_GE(checks, 7) << "tried at every check";
    EXPECT_EQ(programs.starts, (std::vector<std::string>{"./calorix", "./other"}))
        << "never started while refused, never counted as failed";
}

TEST(ServiceList, EveryLineIsACommandLineBlankOnesIncluded) {
    struct tCase {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const tCase cases[] = {
        {"blank_line_kept", "./calorix\n\n./other -x\n", {"./calorix", "", "./other -x"}},
        {"crlf", "a\r\nb", {"a", "b"}},
        {"empty_file", "", {}},
        {"only_a_line_end", "\n", {""}},
        {"trailing_blank_line", "a\n\n", {"a", ""}},
    };
    for (const tCase& c : cases) EXPECT_EQ(SplitServiceList(c.text), c.lines) << c.name;
}

TEST(ServiceList, WithoutAListFileTheMonitorBesideTheProgram) {
    test::tTempDir dir;
    EXPECT_EQ(ReadServiceList(dir.Dir()), (std::vector<std::string>{"./calorix"}));
    dir.Write("CXService.ini", "sleep 100\n\n");
    EXPECT_EQ(ReadServiceList(dir.Dir()), (std::vector<std::string>{"sleep 100", ""}));
}

TEST(ServiceList, AProgramRunsInTheFolderOfItsProgramWord) {
    struct tCase {
        std::vector<std::string> words;
        std::string folder;
    };
    const tCase cases[] = {
        {{"./calorix"}, "./"},
        {{"/opt/calorix/calorix", "-x", "/tmp/y"}, "/opt/calorix/"},
        {{"sleep", "/tmp/x"}, ""},
        {{}, ""},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(CommandWorkingDirectory(c.words), c.folder) << ::testing::PrintToString(c.words);
    }
}

}  // namespace
}  // namespace cx
