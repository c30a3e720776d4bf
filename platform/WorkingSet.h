#pragma once
// Trimming the process's working set when the user keeps memory low: the
// pages go out of the process but stay in the system's cache, so what is
// used again comes back with a soft fault and nothing is lost.
#include <cstddef>

namespace cx {

struct tTrimResult {
    size_t codeBytes = 0;  // read-only pages of loaded programs and libraries let go
};

// Gives freed heap back to the kernel and lets go of the pages of every
// loaded object's read-only segments (code and constants). Those pages are
// never written, so dropping them from the page tables loses nothing: the
// next touch maps the same page from the page cache. Writable segments, the
// heap and the stacks are left alone.
tTrimResult TrimWorkingSet();

}  // namespace cx
