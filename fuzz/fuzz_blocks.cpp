// Every block reader over arbitrary bytes taken as the whole block, read two
// ways: from memory, and through the page copy that the block sources use,
// out of an in-memory object holding the same bytes. The first byte sets the
// zero-value switch (bit 0) and the name-refresh flags (bit 1); its six high
// bits choose how much of the object is cut away after its size was taken, as
// a publishing program that shrinks its block under the reader does (0: none,
// 63: all). The rest is the block. A read outside the bytes must be refused by
// the view (the sanitizers catch any that is not); a refused read is an
// ordinary failure. An object that was not cut must read exactly as the
// memory does, and every span of a cut one up to the cut.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "platform/Clock.h"
#include "readings/BlockATITool.h"
#include "readings/BlockATITrayTools.h"
#include "readings/BlockAida.h"
#include "readings/BlockCPUID.h"
#include "readings/BlockCoreTemp.h"
#include "readings/BlockMBM.h"
#include "readings/BlockRivaTuner.h"
#include "readings/BlockSmallSources.h"
#include "readings/BlockSpeedFan.h"

namespace {

using tBlockReader = void (*)(const cx::tBlockView&, cx::tReadingContext&);

constexpr tBlockReader kReaders[] = {
    cx::ReadAidaBlock,         cx::ReadCPUIDBlock,    cx::ReadCPUCooLBlock, cx::ReadVCoolBlock,
    cx::ReadHmonitorBlock,     cx::ReadSpeedFanBlock, cx::ReadATIToolBlock, cx::ReadRivaTunerBlock,
    cx::ReadATITrayToolsBlock, cx::ReadCoreTempBlock, cx::ReadMBM5190Block, cx::ReadMBM5107Block,
    cx::ReadMBM509xBlock,
};

// What the readers leave behind from one way of reading.
struct tOutcome {
    cx::tReadingSet rs;
    cx::tSettings settings;
};

// Runs every reader over the view `makeView` gives for each pass, twice: the
// second pass meets the fragments and names the first one changed.
template <typename tMakeView>
void ReadAll(uint8_t flags, tOutcome& outcome, tMakeView makeView) {
    static const bool debug = false;
    static const cx::tFakeClock clock;
    static const cx::tEventLog events("/dev/null", debug, clock);
    outcome.settings.AcceptZeroValue = (flags & 1) != 0;
    outcome.rs.refreshCPUIDNames = outcome.rs.refreshEverestNames = (flags & 2) != 0;
    cx::tReadingContext context{outcome.rs, outcome.settings, events, clock, "/"};
    for (int pass = 0; pass < 2; ++pass) {
        for (tBlockReader read : kReaders) {
            try {
                read(makeView(), context);
            } catch (const std::exception&) {
                // A block the reader refuses: the pass would log it and go on.
                continue;
            }
        }
    }
}

bool SameReadings(const tOutcome& a, const tOutcome& b) {
    return std::memcmp(&a.rs.sample, &b.rs.sample, sizeof a.rs.sample) == 0 &&
           a.settings.nameT == b.settings.nameT && a.settings.nameF == b.settings.nameF &&
           a.settings.nameV == b.settings.nameV &&
           a.settings.OrderRivaTunerT == b.settings.OrderRivaTunerT &&
           a.settings.OrderRivaTunerF == b.settings.OrderRivaTunerF;
}

// The page copy against the bytes themselves: spans that the block's first
// bytes pick (pairs of 16-bit offsets and lengths) read what memory holds up
// to the cut and are refused beyond it; texts end at the cut.
void CheckCopy(cx::tBlockPages& pages, int object, const uint8_t* block, size_t blockSize,
               size_t kept) {
    pages.Begin(object, blockSize);
    const cx::tBlockView copy(pages);
    const cx::tBlockView memory(block, blockSize);
    for (size_t i = 0; i + 4 <= blockSize && i < 64; i += 4) {
        const size_t offset = (block[i] | size_t{block[i + 1]} << 8) % (blockSize + 1);
        const size_t length = (block[i + 2] | size_t{block[i + 3]} << 8) % (blockSize - offset + 1);
        const bool beyond = length > 0 && offset + length > kept;
        try {
            const uint8_t* bytes = copy.At(offset, length);
            if (beyond || std::memcmp(bytes, memory.At(offset, length), length) != 0) std::abort();
        } catch (const std::out_of_range&) {
            if (!beyond) std::abort();
        }
        const size_t textRoom = offset < kept ? std::min(length, kept - offset) : 0;
        if (copy.TextUpTo(offset, length) != memory.TextUpTo(offset, textRoom)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    const uint8_t* block = data + 1;
    const size_t blockSize = size - 1;

    tOutcome fromMemory;
    ReadAll(flags, fromMemory, [&] { return cx::tBlockView(block, blockSize); });

    static const int object = memfd_create("fuzz-block", MFD_CLOEXEC);
    if (object < 0 || blockSize == 0) return 0;
    const unsigned cutAway = flags >> 2;
    const size_t kept = blockSize - blockSize * cutAway / 63;
    if (ftruncate(object, 0) != 0 ||
        pwrite(object, block, blockSize, 0) != static_cast<ssize_t>(blockSize) ||
        ftruncate(object, static_cast<off_t>(kept)) != 0) {
        std::abort();
    }
    cx::tBlockPages pages;
    tOutcome fromObject;
    ReadAll(flags, fromObject, [&] {
        pages.Begin(object, blockSize);
        return cx::tBlockView(pages);
    });
    if (kept == blockSize && !SameReadings(fromMemory, fromObject)) std::abort();
    CheckCopy(pages, object, block, blockSize, kept);
    return 0;
}
