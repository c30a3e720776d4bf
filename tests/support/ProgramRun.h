#pragma once
// Runs one of the built programs as a user starts it: its own arguments and
// environment, its output appended to a file, and its end awaited with a
// generous deadline that only guards against a hang.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/PeerKeeper.h"

namespace cx::test {

// Starts `words` (the program's path first) with exactly `environment`,
// standard output and error appended to `outFile`, in the folder `cwd`, as a
// peer that ends with the test program. The process id, or -1 with `error` set.
inline pid_t SpawnProgram(std::vector<std::string> words, std::vector<std::string> environment,
                          const std::string& outFile, const std::string& cwd,
                          std::string* error = nullptr) {
    tPeerStart start;
    start.words = std::move(words);
    start.environment = std::move(environment);
    start.outputFile = outFile;
    start.folder = cwd;
    return SpawnPeer(start, error);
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
