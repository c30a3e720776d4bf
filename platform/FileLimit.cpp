/*
 * Lifts the soft descriptor limit to the hard one, using fs.nr_open in place of an unlimited hard
 * limit. Both functions give 0 when getrlimit fails and report an unlimited soft limit as that
 * ceiling.
 */
#include "platform/FileLimit.h"

#include <sys/resource.h>

#include <fstream>

namespace cx {

namespace {

// The most descriptors the kernel gives one process (fs.nr_open).
rlim_t KernelCeiling() {
    std::ifstream file("/proc/sys/fs/nr_open");
    unsigned long long ceiling = 0;
    if (file >> ceiling && ceiling > 0) return rlim_t(ceiling);
    // Used when nr_open cannot be read or reads zero.
    return 1048576;
}

}  // namespace

uint64_t RaiseOpenFileLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 0;
    rlim_t wanted = files.rlim_max;
    if (wanted == RLIM_INFINITY) wanted = KernelCeiling();
    if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= wanted) return OpenFileLimit();
    files.rlim_cur = wanted;
    // A refused setrlimit is ignored: the limit read back is the old one.
    setrlimit(RLIMIT_NOFILE, &files);
    return OpenFileLimit();
}

uint64_t OpenFileLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 0;
    return files.rlim_cur == RLIM_INFINITY ? uint64_t(KernelCeiling()) : uint64_t(files.rlim_cur);
}

}  // namespace cx
