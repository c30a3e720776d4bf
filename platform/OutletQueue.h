#pragma once
// A thread of its own for an outlet that can block (the system log while
// journald stalls, a notification service that never answers): the caller
// posts a job and goes on at once; the jobs run one after the other in the
// order they were posted. At most `limit` jobs wait: a post beyond that drops
// the oldest waiting one and counts it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace cx {

class tOutletQueue {
public:
    explicit tOutletQueue(size_t limit);
    // Jobs still waiting are dropped; a job still running is left to end on
    // the thread, which then ends too. Nothing waits for it.
    ~tOutletQueue();
    tOutletQueue(const tOutletQueue&) = delete;
    tOutletQueue& operator=(const tOutletQueue&) = delete;

    // Queues `job`. A job must own what it touches, as it may run after the
    // queue is gone.
    void Post(std::function<void()> job);
    // Waits until every job posted so far has run, at most `limit`; true when
    // they have.
    bool WaitIdle(std::chrono::milliseconds limit);
    // The jobs dropped since the last call.
    size_t TakeDropped();

    struct tState;

private:
    std::shared_ptr<tState> m_state;
};

}  // namespace cx
