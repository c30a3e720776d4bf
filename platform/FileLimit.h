#pragma once
// The process's limit on open file descriptors. A server with many clients
// needs more than the usual soft limit of 1024; the hard limit is what the
// system allows this process, so the monitor raises the soft one to it.
#include <cstdint>

namespace cx {

// Raises the soft open-file limit to the hard limit (on an unlimited hard
// limit, to the kernel's ceiling for one process). The soft limit in force
// afterwards; unchanged when the system refuses.
uint64_t RaiseOpenFileLimit();

// The soft open-file limit in force.
uint64_t OpenFileLimit();

}  // namespace cx
