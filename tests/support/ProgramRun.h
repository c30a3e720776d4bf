#pragma once
// Runs one of the built programs as a user starts it: its own arguments and
// environment, its output appended to a file, and its end awaited with a
// generous deadline that only guards against a hang.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace cx::test {

// Starts `words` (the program's path first) with exactly `environment`,
// standard output and error appended to `outFile`, in the folder `cwd`.
// The process id, or -1 with `error` set.
inline pid_t SpawnProgram(std::vector<std::string> words, std::vector<std::string> environment,
                          const std::string& outFile, const std::string& cwd,
                          std::string* error = nullptr) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error) *error = std::strerror(rc);
        return -1;
    }
    return pid;
}

// The exit code (128 + the signal when a signal ended it), or -1 when the
// process did not end by the deadline.
inline int WaitForExit(pid_t pid, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        }
        if (std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace cx::test
