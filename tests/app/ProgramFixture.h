#pragma once
// The real `calorix` program as a user starts it, for the tests of the
// program as a whole. Each test gets its own program folder (a link to the
// built program with the marker that keeps the settings beside it), its own
// runtime folder and recording power and launch backends, so nothing here
// touches the machine or a monitor the user runs.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AppFixture.h"
#include "support/ProgramRun.h"

namespace cx {

class CalorixProgram : public ::testing::Test {
protected:
    using Seconds = std::chrono::seconds;
    void SetUp() override {
        const std::filesystem::path built = std::filesystem::path(CALORIX_BIN_DIR) / "calorix";
        ASSERT_TRUE(std::filesystem::exists(built)) << built;
        std::error_code code;
        std::filesystem::create_hard_link(built, places.program / "calorix", code);
        if (code) std::filesystem::copy_file(built, places.program / "calorix");
        places.program.Write("oldsettingsdir", "");
        runtimeFolder = (places.runtime / "calorix").string();
        const std::string run = places.runtime.Dir();
        environment = {"PATH=/usr/bin:/bin",
                       "HOME=" + run + "home",
                       "LANG=C",
                       "XDG_RUNTIME_DIR=" + places.runtime.Path().string(),
                       "XDG_CONFIG_HOME=" + run + "config",
                       "CALORIX_POWER_RECORD=" + run + "power.txt",
                       "CALORIX_LAUNCH_RECORD=" + run + "launch.txt",
                       "CALORIX_REGISTRY=" + run + "registry.ini",
                       "CALORIX_SHM_PREFIX=test-calorix-" + std::to_string(::getpid()) + "-"};
    }
    void TearDown() override {
        for (pid_t pid : running) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Starts the program with the arguments, its output going to `outName`
    // in the runtime folder.
    // `extra` entries ("NAME=value") replace the environment's of that name;
    // `launcher` (a command and its arguments) runs the program, e.g. under
    // other limits.
    pid_t Start(const std::vector<std::string>& arguments, const std::string& outName = "out.txt",
                const std::vector<std::string>& extra = {},
                const std::vector<std::string>& launcher = {}) {
        std::vector<std::string> words = launcher;
        words.push_back((places.program / "calorix").string());
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::string error;
        const pid_t pid =
            test::SpawnProgram(words, Environment(extra), (places.runtime / outName).string(),
                               places.runtime.Path().string(), &error);
        EXPECT_GT(pid, 0) << error;
        running.push_back(pid);
        return pid;
    }

    // The exit code, or -1 when it did not end by the (generous) deadline.
    int WaitExit(pid_t pid, Seconds deadline = Seconds(120)) {
        const int code = test::WaitForExit(pid, deadline);
        if (code >= 0) std::erase(running, pid);
        return code;
    }

    int Run(const std::vector<std::string>& arguments, const std::string& outName = "out.txt",
            const std::vector<std::string>& extra = {}) {
        return WaitExit(Start(arguments, outName, extra));
    }

    std::vector<std::string> Environment(const std::vector<std::string>& extra) const {
        std::vector<std::string> env;
        for (const std::string& entry : environment) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            if (std::none_of(extra.begin(), extra.end(),
                             [&](const std::string& e) { return e.starts_with(name); })) {
                env.push_back(entry);
            }
        }
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    // Waits until the monitor's main window is on the message bus of
    // `folder` (the test's runtime folder when empty).
    bool WaitUntilRunning(pid_t pid, const std::string& folder = {}) {
        const std::filesystem::path socket =
            std::filesystem::path(folder.empty() ? runtimeFolder : folder) /
            ("TfrmCalorixMain." + std::to_string(pid));
        const auto end = std::chrono::steady_clock::now() + Seconds(120);
        while (!std::filesystem::exists(socket)) {
            // A program that ended is not reaped here, so WaitExit still
            // sees how it ended.
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid) {
                return false;
            }
            if (std::chrono::steady_clock::now() > end || ::kill(pid, 0) != 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string Settings(const std::string& name) const { return places.program.Read(name); }
    std::string Output(const std::string& name) const { return places.runtime.Read(name); }
    std::vector<std::string> Events() const {
        return test::EventLinesOf(places.program / "CXEvents.txt");
    }

    test::tMonitorPlaces places;
    std::string runtimeFolder;
    std::vector<std::string> environment;
    std::vector<pid_t> running;
};

}  // namespace cx
