// The test harness itself: a test program that dies takes its peers with it
// and names the case it died in.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "support/PeerKeeper.h"

namespace cx {
namespace {

using namespace std::chrono_literals;

// Gone, or a zombie nobody has reaped yet.
bool Gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    return end == std::string::npos || (end + 2 < text.size() && text[end + 2] == 'Z');
}

TEST(PeerKeeper, PeersEndWithAnAbortedTestProgramWhichNamesItsCase) {
    // The small program's output comes through a pipe, as the test runner
    // reads it: the pipe must reach its end although peers were running.
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    test::tPeerStart start;
    start.words = {CALORIX_ABORT_WITH_PEERS};
    start.fds = {{out[1], 1}, {out[1], 2}};
    const pid_t program = test::SpawnPeer(start);
    ::close(out[1]);
    ASSERT_GT(program, 0);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) output.append(buffer, size_t(got));
    }
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    EXPECT_NE(output.find("killed by ABRT (Aborted) while running "
                          "AbortWithPeers.StartsTwoPeersAndAborts"),
              std::string::npos)
        << output;

    int first = 0, second = 0;
    const size_t at = output.find("peers ");
    ASSERT_NE(at, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "peers %d %d", &first, &second), 2) << output;
    // The polite end at once, the forced one after the keeper's grace.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!(Gone(first) && Gone(second)) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(Gone(first)) << first;
    EXPECT_TRUE(Gone(second)) << second;
}

}  // namespace
}  // namespace cx
