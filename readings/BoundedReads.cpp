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
    // A batch: its files, read in order; `next` is the one being read, and
    // `origin` the place of each among its caller's files.
    std::vector<tEachRead> batch;
    std::vector<size_t> origin;
    size_t next = 0;
};

// What this thread's current pass has spent waiting on reads that did not
// answer; depth 0: no pass.
struct tPassState {
    int depth = 0;
    tSteady::duration spent{};
    uint64_t number = 0;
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

bool RunRead(IFileRead& read, const std::string& file, std::string& buffer) {
    try {
        return read.Read(file, buffer);
    } catch (...) {
        return false;
    }
}

// Reads a batch's files in order, with the lock held between them. The file
// its caller gave up on (read late, or not begun when it did) ends the
// batch and is no longer stuck.
void RunBatch(tBoundedReads::tState& state, tJob& job, std::unique_lock<std::mutex>& lock) {
    while (job.next < job.batch.size() && !job.abandoned) {
        tEachRead& each = job.batch[job.next];
        lock.unlock();
        const bool ok = RunRead(*each.read, each.file, each.buffer);
        lock.lock();
        each.ok = ok;
        each.asked = true;
        if (job.abandoned) break;
        ++job.next;
    }
    if (job.abandoned && job.next < job.batch.size()) {
        job.batch[job.next].read.reset();
        state.stuck.erase(job.batch[job.next].file);
    }
}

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
        if (job->read) {
            lock.unlock();
            const bool ok = RunRead(*job->read, job->file, job->buffer);
            lock.lock();
            // What the read holds goes with it: a file let go by its owner
            // is closed here.
            job->read.reset();
            job->ok = ok;
            if (job->abandoned) state->stuck.erase(job->file);
        } else {
            RunBatch(*state, *job, lock);
        }
        job->done = true;
        ++state->idle;
        state->answered.notify_all();
        if (state->idle > 1 && state->queue.empty()) break;
    }
    --state->idle;
    --state->workers;
}

// The time a read may wait: the budget, or in a pass what the pass has
// left of it (at least the late reads' share).
tSteady::duration ReadWait(const tReadBudget& budget) {
    if (t_pass.depth == 0) return budget.pass;
    return std::max<tSteady::duration>(budget.pass - t_pass.spent, budget.late);
}

// A worker free for the next job, started when none is idle; false when no
// more may be started (too many stuck) or none can. Called with the lock.
bool IdleWorker(const std::shared_ptr<tBoundedReads::tState>& state) {
    if (state->idle > 0) return true;
    if (state->stuck.size() >= state->budget.maximumStuck) return false;
    try {
        std::thread(Work, state).detach();
    } catch (const std::system_error&) {
        return false;
    }
    ++state->workers;
    ++state->idle;
    return true;
}

// A job from the spare ones, else a new one. Called with the lock.
std::shared_ptr<tJob> TakeJob(tBoundedReads::tState& state) {
    if (state.spare.empty()) return std::make_shared<tJob>();
    std::shared_ptr<tJob> job = std::move(state.spare.back());
    state.spare.pop_back();
    return job;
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
    const tSteady::duration wait = ReadWait(state.budget);

    std::unique_lock lock(state.mutex);
    if (state.stuck.contains(file) || !IdleWorker(m_state)) {
        buffer.clear();
        return false;
    }
    std::shared_ptr<tJob> job = TakeJob(state);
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

void tBoundedReads::ReadEach(std::vector<tEachRead>& files) {
    tState& state = *m_state;
    const tSteady::time_point start = tSteady::now();
    const tSteady::duration wait = ReadWait(state.budget);
    const auto fail = [](tEachRead& each) {
        each.ok = false;
        each.asked = true;
        each.buffer.clear();
        each.read.reset();
    };

    std::unique_lock lock(state.mutex);
    if (!IdleWorker(m_state)) {
        for (tEachRead& each : files) fail(each);
        return;
    }
    std::shared_ptr<tJob> job = TakeJob(state);
    job->ok = job->done = job->abandoned = false;
    job->next = 0;
    // The files stuck in earlier reads fail unasked; the others go to the
    // worker, each remembering its place among the caller's.
    job->origin.clear();
    for (size_t i = 0; i < files.size(); ++i) {
        if (state.stuck.contains(files[i].file)) {
            fail(files[i]);
        } else {
            job->origin.push_back(i);
        }
    }
    job->batch.resize(job->origin.size());
    for (size_t k = 0; k < job->origin.size(); ++k) {
        tEachRead& each = files[job->origin[k]];
        each.ok = each.asked = false;
        std::swap(job->batch[k], each);
    }
    state.queue.push_back(job);
    state.work.notify_one();
    const bool answered =
        state.answered.wait_until(lock, start + wait, [&] { return job->done; });
    if (!answered) {
        job->abandoned = true;
        if (job->next < job->batch.size()) state.stuck.insert(job->batch[job->next].file);
        if (t_pass.depth > 0) t_pass.spent += tSteady::now() - start;
    }
    // Back to the caller: the files the worker is done with and those it
    // will not read; the one it is still in stays with it, failed.
    for (size_t k = 0; k < job->batch.size(); ++k) {
        tEachRead& each = files[job->origin[k]];
        if (!answered && k == job->next) {
            each.file = job->batch[k].file;
            fail(each);
            continue;
        }
        std::swap(each, job->batch[k]);
        if (each.asked) each.read.reset();
        if (!each.ok) each.buffer.clear();
    }
    if (answered && state.spare.size() < kSpareJobs) state.spare.push_back(std::move(job));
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

uint64_t CurrentReadPass() {
    return t_pass.depth > 0 ? t_pass.number : 0;
}

tReadPass::tReadPass() : m_outer(t_pass.depth == 0) {
    if (m_outer) {
        t_pass.spent = {};
        ++t_pass.number;
    }
    ++t_pass.depth;
}

tReadPass::~tReadPass() {
    --t_pass.depth;
}

}  // namespace cx
