#include "monitor/app/ExitGuard.h"

#include <pthread.h>

#include <cstdlib>
#include <mutex>
#include <utility>

namespace cx {

namespace {

// The callback of the living guard and the thread it belongs to. The life's
// state belongs to that thread: an exit() from any other thread leaves it
// alone rather than race the thread that owns it.
std::function<void()>* g_onExit = nullptr;
pthread_t g_owner;

void RunExitGuard() {
    if (g_onExit == nullptr || !pthread_equal(pthread_self(), g_owner)) return;
    // Taken out first: whatever the callback meets, it runs once.
    std::function<void()>* held = g_onExit;
    g_onExit = nullptr;
    const std::function<void()> onExit = std::move(*held);
    delete held;
    if (onExit) onExit();
}

}  // namespace

tExitGuard::tExitGuard(std::function<void()> onExit) {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(RunExitGuard); });
    g_owner = pthread_self();
    g_onExit = new std::function<void()>(std::move(onExit));
}

tExitGuard::~tExitGuard() {
    delete g_onExit;
    g_onExit = nullptr;
}

}  // namespace cx
