#include "readings/BoundedReads.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "readings/SystemFiles.h"

namespace cx {

namespace {

using tSteady = std::chrono::steady_clock;

// Finished jobs kept for reuse: one per thread that reads is plenty.
constexpr size_t kSpareJobs = 4;

struct tJob {
    std::string file;
    std::shared_ptr<IFileRead> read;
    std::string buffer;
    bool ok = false;
    bool done = false;
    bool abandoned = false;  // its caller gave up waiting
};

// What this thread's current pass has spent waiting on reads that did not
// answer; depth 0: no pass.
struct tPassState {
    int depth = 0;
    tSteady::duration spent{};
};
thread_local tPassState t_pass;

}  // namespace

struct tBoundedReads::tState {
    tReadBudget budget;
    mutable std::mutex mutex;
    std::condition_variable work, answered;
    // Jobs waiting for a worker: rarely more than one, so a vector whose
    // capacity stays serves without allocating.
    std::vector<std::shared_ptr<tJob>> queue;
    // Jobs whose caller took the answer, kept for the next reads.
    std::vector<std::shared_ptr<tJob>> spare;
    std::unordered_set<std::string> stuck;
    size_t workers = 0, idle = 0;
    bool stop = false;
};

namespace {

// A worker takes jobs until the reads are closed, or until another worker
// is idle as well: one idle worker is enough.
void Work(std::shared_ptr<tBoundedReads::tState> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->work.wait(lock, [&] { return state->stop || !state->queue.empty(); });
        if (state->queue.empty()) break;
        std::shared_ptr<tJob> job = std::move(state->queue.front());
        state->queue.erase(state->queue.begin());
        --state->idle;
        lock.unlock();
        bool ok = false;
        try {
            ok = job->read->Read(job->file, job->buffer);
        } catch (...) {
            ok = false;
        }
        lock.lock();
        // What the read holds goes with it: a file let go by its owner is
        // closed here.
        job->read.reset();
        job->ok = ok;
        job->done = true;
        if (job->abandoned) state->stuck.erase(job->file);
        ++state->idle;
        state->answered.notify_all();
        if (state->idle > 1 && state->queue.empty()) break;
    }
    --state->idle;
    --state->workers;
}

}  // namespace

tBoundedReads::tBoundedReads(tReadBudget budget) : m_state(std::make_shared<tState>()) {
    m_state->budget = budget;
}

tBoundedReads::~tBoundedReads() {
    std::lock_guard lock(m_state->mutex);
    m_state->stop = true;
    m_state->queue.clear();
    m_state->work.notify_all();
}

bool tBoundedReads::Read(const std::string& file, std::shared_ptr<IFileRead> read,
                         std::string& buffer) {
    tState& state = *m_state;
    const tSteady::time_point start = tSteady::now();
    tSteady::duration wait = state.budget.pass;
    if (t_pass.depth > 0) {
        const tSteady::duration left = state.budget.pass - t_pass.spent;
        wait = std::max<tSteady::duration>(left, state.budget.late);
    }

    std::unique_lock lock(state.mutex);
    if (state.stuck.contains(file)) {
        buffer.clear();
        return false;
    }
    if (state.idle == 0) {
        if (state.stuck.size() >= state.budget.maximumStuck) {
            buffer.clear();
            return false;
        }
        try {
            std::thread(Work, m_state).detach();
        } catch (const std::system_error&) {
            buffer.clear();
            return false;
        }
        ++state.workers;
        ++state.idle;
    }
    std::shared_ptr<tJob> job;
    if (state.spare.empty()) {
        job = std::make_shared<tJob>();
    } else {
        job = std::move(state.spare.back());
        state.spare.pop_back();
    }
    job->file = file;
    job->read = std::move(read);
    job->ok = job->done = job->abandoned = false;
    job->buffer.swap(buffer);
    state.queue.push_back(job);
    state.work.notify_one();
    if (state.answered.wait_until(lock, start + wait, [&] { return job->done; })) {
        buffer.swap(job->buffer);
        const bool ok = job->ok;
        if (!ok) buffer.clear();
        if (state.spare.size() < kSpareJobs) state.spare.push_back(std::move(job));
        return ok;
    }
    job->abandoned = true;
    state.stuck.insert(file);
    if (t_pass.depth > 0) t_pass.spent += tSteady::now() - start;
    buffer.clear();
    return false;
}

bool tBoundedReads::Read(const std::string& file, std::function<bool(std::string&)> read,
                         std::string& buffer) {
    struct tFunctionRead : IFileRead {
        std::function<bool(std::string&)> read;
        bool Read(const std::string&, std::string& into) override { return read(into); }
    };
    auto adapter = std::make_shared<tFunctionRead>();
    adapter->read = std::move(read);
    return Read(file, std::move(adapter), buffer);
}

bool tBoundedReads::Stuck(const std::string& file) const {
    std::lock_guard lock(m_state->mutex);
    return m_state->stuck.contains(file);
}

size_t tBoundedReads::Workers() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->workers;
}

tBoundedReads& SensorReads() {
    // Never destroyed: a worker may still wait on a hung read at the exit.
    static tBoundedReads* const reads = new tBoundedReads();
    return *reads;
}

bool BoundedReadFile(const std::string& path, std::string& buffer) {
    return SensorReads().Read(
        path, [path](std::string& into) { return ReadSystemFile(path, into); }, buffer);
}

tReadPass::tReadPass() : m_outer(t_pass.depth == 0) {
    if (m_outer) t_pass.spent = {};
    ++t_pass.depth;
}

tReadPass::~tReadPass() {
    --t_pass.depth;
}

}  // namespace cx
