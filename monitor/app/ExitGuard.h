#pragma once
// A last chance for the monitor's life when a library ends the process under
// it with exit(): Qt's X11 connection does so when the X server goes away
// (an `ssh -X` session drops, X restarts), and nothing of the life would run
// again. While a guard lives, an exit() called on the thread that made the
// guard first runs its callback, which ends the life in order; the process
// then ends as the library asked. One guard at a time per process.
#include <functional>

namespace cx {

class tExitGuard {
public:
    explicit tExitGuard(std::function<void()> onExit);
    ~tExitGuard();
    tExitGuard(const tExitGuard&) = delete;
    tExitGuard& operator=(const tExitGuard&) = delete;
};

}  // namespace cx
