// A test program that dies (an abort, an uncaught exception, a crash) says
// which case was running and what killed it, on standard error, before it
// goes: a whole-program test otherwise reports nothing of its cases.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// The case that runs now, kept where a signal handler may read it.
char g_running[512];
std::atomic<bool> g_inCase{false};
std::atomic<bool> g_spoken{false};
// Children the tests fork keep the handler but are not the test program.
pid_t g_testProgram = 0;

// The signals of a crash; the end signals stay the business of the code
// under test, which watches them itself.
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previous[64];

void Say(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(2, text, left);
        if (written <= 0) return;
        text += written;
        left -= size_t(written);
    }
}

void OnFatalSignal(int signal) {
    if (::getpid() == g_testProgram && !g_spoken.exchange(true)) {
        Say("\n*** the test program was killed by ");
        Say(sigabbrev_np(signal) ? sigabbrev_np(signal) : "a signal");
        Say(" (");
        Say(sigdescr_np(signal) ? sigdescr_np(signal) : "?");
        Say(g_inCase ? ") while running " : ") outside any test case");
        if (g_inCase) Say(g_running);
        Say("\n");
    }
    // What was there before (the sanitizers' reports, or the default end)
    // takes over: a crash returns to the faulting instruction, an abort is
    // raised again.
    ::sigaction(signal, &g_previous[signal], nullptr);
    if (signal == SIGABRT) ::raise(signal);
}

class tLastWords : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override {
        g_inCase = false;
        std::snprintf(g_running, sizeof g_running, "%s.%s", info.test_suite_name(), info.name());
        g_inCase = true;
    }
    void OnTestEnd(const ::testing::TestInfo&) override { g_inCase = false; }
};

struct tInstall {
    tInstall() {
        g_testProgram = ::getpid();
        // A stack of its own, so a stack overflow can still speak.
        static char stack[64 * 1024];
        stack_t alternate{};
        alternate.ss_sp = stack;
        alternate.ss_size = sizeof stack;
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
            ::sigaltstack(&alternate, nullptr);
        }
        for (int signal : kFatalSignals) {
            struct sigaction action {};
            action.sa_handler = OnFatalSignal;
            action.sa_flags = SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, nullptr, &g_previous[signal]);
            // A signal the test runner ignores stays ignored.
            if (g_previous[signal].sa_handler == SIG_IGN) continue;
            ::sigaction(signal, &action, nullptr);
        }
        ::testing::UnitTest::GetInstance()->listeners().Append(new tLastWords);
    }
};
const tInstall g_install;

}  // namespace
