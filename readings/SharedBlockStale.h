#pragma once
// Whether the values a shared-memory block gave in a pass are readings. A
// block outlives the program that writes it: the values it held when its
// writer ended stay in it, and the pass would go on reading them as if they
// were fresh. A block's values count as a new reading only when
//   - its bytes changed since the last pass (or it was written, resized or
//     made anew since), or
//   - its writer is known to be running (a live writer whose temperature
//     stands still still gives readings),
// and never when
//   - its own time stamp, where its layout carries one, has stood still for
//     five minutes after it was seen moving (its writer hangs), or
//   - it was read before and cannot be read now (removed, cut short).
// The values of the first pass that sees a block are not known to be new:
// its writer may have ended before the monitor started.
//
// The writer is looked for (see readings/BlockWriter.h) on the first pass
// the bytes stand still while no running writer is known, and not again
// until the bytes change once more; the processes found are then only asked
// whether they have ended. A block whose values nobody reads is never
// judged (the pass asks only for blocks that feed a slot), so the monitor's
// own value block with no outside program costs no look at the processes.
//
// Of the layouts, only RivaTuner's header carries a time stamp (its poll
// time). The clock is passed in and the writer is looked for through a
// function, so tests need no waiting.
#include <cstdint>
#include <functional>
#include <vector>

#include "readings/BlockWriter.h"

namespace cx {

// One pass's look at a block.
struct tBlockLook {
    bool read = false;     // the block was read in this pass without failing
    bool changed = false;  // its bytes differ from the last pass's, or it was written,
                           // made anew or resized since
    uint64_t stamp = 0;    // the block's own time stamp; 0 where its layout has none
};

class tStaleBlock {
public:
    // A time stamp standing still this long makes the block stale.
    static constexpr uint64_t kFrozenStampMs = 5 * 60'000;

    // Takes the look of the pass at `nowMs` (a monotonic clock). Called on
    // every pass; costs no look at the processes.
    void Look(const tBlockLook& look, uint64_t nowMs);

    // Whether the values of the last look are no readings. Asks the writers
    // found earlier whether they have ended, and `search` for the writer only
    // on a quiet pass with no running writer known and no search since the
    // bytes last changed. A writer that cannot be found is not known to be
    // running.
    bool Stale(const std::function<std::vector<tProcessWatch>()>& search);

    // The processes taken for the block's writer (for tests).
    size_t KnownWriters() const { return m_writers.size(); }

private:
    // Forgets the writers that have ended.
    void DropEnded();

    bool m_fed = false;       // the block has been read since it was made
    bool m_read = false;      // ... and in the last look
    bool m_new = false;       // the last look's bytes are new
    bool m_searched = false;  // the writer was looked for since the bytes last changed
    bool m_frozen = false;    // the time stamp stood still too long
    uint64_t m_stamp = 0;
    bool m_stampMoved = false;
    uint64_t m_lastStampMove = 0;
    std::vector<tProcessWatch> m_writers;
};

}  // namespace cx
