#pragma once
// RivaTuner's hardware-monitoring block "RTHMSharedMemory": a header with
// signature, version, entry count and entry size, then named entries. Entries
// go to the slots whose name fragment they contain.
#include "readings/SharedBlock.h"

namespace cx {

// The signature "RTHM" that marks a block of the known layout.
inline constexpr uint32_t kRivaTunerSignature = 0x5254484D;
// The header's time stamp: the publisher's time of its last poll of the
// sensors (32-bit seconds), between the entry count and the entry size.
inline constexpr size_t kRivaTunerTimeOffset = 0x0C;

// Logs the block's version and every entry, and fills T and F by the
// "OrderRivaTuner" fragments, each matched fragment becoming the full
// lower-case name so that the sensor keeps its slot on later passes. Throws
// when the entries the header counts do not fit the block.
void ReadRivaTunerBlock(const tBlockView& view, tReadingContext& context);

class tRivaTunerSource : public tSharedBlockSource {
public:
    tRivaTunerSource() : tSharedBlockSource(kRivaTunerBlock) {}

protected:
    void ReadBlock(const tBlockView& view, tReadingContext& context) override {
        ReadRivaTunerBlock(view, context);
    }
    // A block of the known layout carries its publisher's poll time.
    uint64_t BlockStamp(const tBlockView& view) const override {
        if (view.U32(0) != kRivaTunerSignature) return 0;
        return view.U32(kRivaTunerTimeOffset);
    }
};

}  // namespace cx
