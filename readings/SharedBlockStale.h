#pragma once
// Whether a shared-memory block still carries live readings. A block outlives
// the program that writes it: the values it held when its writer ended stay in
// it, and the pass would go on reading them as if they were fresh. The judge
// here looks at a block once per pass and calls it stale when
//   - its bytes have stayed exactly the same for a while and no process other
//     than this one holds it open or mapped (its writer is gone), or
//   - its own time stamp, where its layout carries one, has stood still for
//     five minutes after it was seen moving (its writer hangs), or
//   - it was read before and cannot be read now (removed, cut short).
// A block whose bytes change, or that sees a write, is never stale.
//
// No block names its writer: none of the layouts read carries a process id
// or a lock, and the value block is made by the monitor itself and written by
// any program of the user. So the writer is whichever other process holds the
// block open or mapped, as a publisher holds its block while it runs. Of the
// layouts, only RivaTuner's header carries a time stamp (its poll time).
//
// The clock is passed in and the writer is asked through a function, so tests
// need neither waiting nor processes of their own.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace cx {

// What is known of a block's writer.
enum class tWriterState {
    Alive,    // a process other than this one holds the block open or mapped
    Gone,     // none does
    Unknown,  // cannot be told (the block belongs to another user)
};

// What a writer probe is told: the block's file in the shared-memory folder
// ("/dev/shm/<object name>") and the user that owns it.
struct tBlockIdentity {
    std::string path;
    uid_t owner = 0;
};

// Asks for the state of a block's writer.
using tWriterProbe = std::function<tWriterState(const tBlockIdentity& block)>;

// Where the shared-memory files of the blocks lie, as /proc names them.
inline constexpr const char* kSharedMemoryFiles = "/dev/shm/";

// The shared-memory files that processes other than this one hold open (their
// /fd) or mapped (their /maps), looked up under `procFolder` ("/proc" on a
// real machine). Only the processes this user may inspect are looked into.
struct tHeldBlocks {
    std::set<std::string, std::less<>> paths;
    bool found = false;     // the folder could be read
    bool complete = false;  // every process was looked into (this process runs as root)
};
tHeldBlocks HeldBlocks(const std::string& procFolder);

// Whether a process other than this one holds the block. A block of another
// user is Unknown unless every process could be looked into.
tWriterState ProcessWriterState(const std::string& procFolder, const tBlockIdentity& block);
// The same from one look at the processes kept for kHeldBlocksMs on the
// monotonic clock, so that the quiet blocks of one pass share it.
inline constexpr uint64_t kHeldBlocksMs = 1000;
tWriterState ProcessWriterStateAt(const std::string& procFolder, const tBlockIdentity& block,
                                  uint64_t nowMs);

// One pass's look at a block.
struct tBlockLook {
    bool read = false;     // the block was read in this pass without failing
    bool changed = false;  // its bytes differ from the last pass's, or it was written,
                           // made anew or resized since
    uint64_t stamp = 0;    // the block's own time stamp; 0 where its layout has none
};

class tStaleBlock {
public:
    // Bytes unchanged this long before the writer is looked for.
    static constexpr uint64_t kQuietMs = 30'000;
    // A writer's state is looked up again after this long.
    static constexpr uint64_t kWriterRecheckMs = 30'000;
    // A time stamp standing still this long makes the block stale.
    static constexpr uint64_t kFrozenStampMs = 5 * 60'000;

    // Takes the look of the pass at `nowMs` (a monotonic clock) and tells
    // whether the values the block last gave are stale. `writer` is asked
    // only once the bytes have been quiet for kQuietMs, and then at most once
    // per kWriterRecheckMs.
    bool Judge(const tBlockLook& look, uint64_t nowMs, const std::function<tWriterState()>& writer);

private:
    bool m_fed = false;  // the block has been read since it was made
    uint64_t m_lastChange = 0;
    uint64_t m_stamp = 0;
    bool m_stampMoved = false;
    uint64_t m_lastStampMove = 0;
    std::optional<tWriterState> m_writer;
    uint64_t m_writerAsked = 0;
};

}  // namespace cx
