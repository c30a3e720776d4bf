/*
 * Runs posted jobs on one detached worker thread. The worker shares tState with the queue through
 * a shared_ptr, so the state outlives the queue while a job still runs. Post, WaitIdle and
 * TakeDropped each take the mutex. The condition variable wakes the worker on a new job or on
 * stop, and wakes WaitIdle when a job ends.
 */
#include "platform/OutletQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace cx {

struct tOutletQueue::tState {
    size_t limit = 1;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    bool stop = false;
    size_t dropped = 0;
};

namespace {

void Work(const std::shared_ptr<tOutletQueue::tState>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->stop || !state->jobs.empty(); });
        if (state->stop) return;
        std::function<void()> job = std::move(state->jobs.front());
        state->jobs.pop_front();
        // Set before unlocking, so WaitIdle, which already sees an empty deque, still waits for
        // this job.
        state->running = true;
        lock.unlock();
        try {
            job();
        } catch (...) {
            // An outlet that fails has nothing more to say.
        }
        // The job's captures are destroyed outside the lock and before running is cleared, so they
        // are gone when WaitIdle returns true.
        job = nullptr;
        lock.lock();
        state->running = false;
        state->changed.notify_all();
    }
}

}  // namespace

tOutletQueue::tOutletQueue(size_t limit) : m_state(std::make_shared<tState>()) {
    // A limit of 0 becomes 1, so Post always keeps the newest job.
    m_state->limit = limit > 0 ? limit : 1;
    std::thread([state = m_state] { Work(state); }).detach();
}

tOutletQueue::~tOutletQueue() {
    std::lock_guard lock(m_state->mutex);
    m_state->stop = true;
    m_state->jobs.clear();
    m_state->changed.notify_all();
}

void tOutletQueue::Post(std::function<void()> job) {
    std::lock_guard lock(m_state->mutex);
    if (m_state->jobs.size() >= m_state->limit) {
        m_state->jobs.pop_front();
        ++m_state->dropped;
    }
    m_state->jobs.push_back(std::move(job));
    m_state->changed.notify_all();
}

bool tOutletQueue::WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, limit,
                                     [&] { return m_state->jobs.empty() && !m_state->running; });
}

size_t tOutletQueue::TakeDropped() {
    std::lock_guard lock(m_state->mutex);
    const size_t dropped = m_state->dropped;
    m_state->dropped = 0;
    return dropped;
}

}  // namespace cx
