#pragma once
// Reads of sensor files with a time budget. A driver whose read never returns
// (a stuck bus, a device that hangs) would otherwise hold the thread that
// reads, and the monitor's reading pass runs on the thread that also counts
// the emergency power-off down and carries it out. So each read runs on a
// worker and the caller waits at most its budget:
//
// - A pass spends at most 250 ms in all waiting for reads that do not answer
//   (a healthy sysfs attribute answers in microseconds; 250 ms keeps a pass at
//   1-second readings well inside its second and the countdown's ticks on
//   time). Once that is spent, a further read of the same pass gets 20 ms, so
//   the other sensors are still read. Outside a pass each read gets 250 ms.
// - A read that does not answer in time fails: its sensor is lost for that
//   pass. Its worker is left to finish it; until it does, the same file is
//   refused at once, so one hung file costs its budget once and holds one
//   thread, never more.
// - At most 8 workers wait on hung reads; beyond that, reads fail at once
//   rather than start more threads.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cx {

struct tReadBudget {
    std::chrono::milliseconds pass{250};  // the waiting one pass may spend
    std::chrono::milliseconds late{20};   // each read once that is spent
    size_t maximumStuck = 8;              // workers left waiting on hung reads
};

// What a bounded read runs on its worker: fills `buffer` with `file`.
class IFileRead {
public:
    virtual ~IFileRead() = default;
    virtual bool Read(const std::string& file, std::string& buffer) = 0;
};

// One file of a batch for ReadEach.
struct tEachRead {
    std::string file;
    std::shared_ptr<IFileRead> read;
    std::string buffer;  // the content, when ok
    bool ok = false;
    // Whether the file was asked: false for the files after one that did
    // not answer, which the batch gave up on unread.
    bool asked = false;
};

class tBoundedReads {
public:
    explicit tBoundedReads(tReadBudget budget = {});
    // Workers still waiting on hung reads end on their own once their read
    // returns; nothing waits for them.
    ~tBoundedReads();
    tBoundedReads(const tBoundedReads&) = delete;
    tBoundedReads& operator=(const tBoundedReads&) = delete;

    // Runs `read` on a worker to fill `buffer` (whose capacity it reuses)
    // with `file`. False, with an empty buffer, when `read` failed, did not
    // answer within the budget, or `file` is still stuck in an earlier read.
    // `read` is shared with the worker, as after a time-out it goes on
    // running after this call has returned. A pass of held files makes no
    // allocation here.
    bool Read(const std::string& file, std::shared_ptr<IFileRead> read, std::string& buffer);
    // The same with a function, which must own what it touches.
    bool Read(const std::string& file, std::function<bool(std::string& buffer)> read,
              std::string& buffer);

    // Reads the files one after the other on one worker, so a batch costs
    // one hand-off rather than one per file, with the budget of one read. A
    // file still stuck in an earlier read fails unasked. When a read does not
    // answer in time, its file fails and is stuck as with Read, and the files
    // after it are left unasked for the caller to read singly.
    void ReadEach(std::vector<tEachRead>& files);

    // Whether a read of `file` is still waiting on its worker.
    bool Stuck(const std::string& file) const;
    // The workers that exist now (waiting on a read, or idle).
    size_t Workers() const;

    struct tState;

private:
    std::shared_ptr<tState> m_state;
};

// The bounded reads of this process, shared by every reader of sensor files.
tBoundedReads& SensorReads();

// ReadSystemFile through SensorReads().
bool BoundedReadFile(const std::string& path, std::string& buffer);

// The number of the reading pass running on this thread (counted from 1),
// or 0 outside a pass.
uint64_t CurrentReadPass();

// One reading pass on this thread, from construction to destruction: the
// reads that do not answer share the pass's budget.
class tReadPass {
public:
    tReadPass();
    ~tReadPass();
    tReadPass(const tReadPass&) = delete;
    tReadPass& operator=(const tReadPass&) = delete;

private:
    bool m_outer;
};

}  // namespace cx
