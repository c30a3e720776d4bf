#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/FileLimit.h"

namespace cx {
namespace {

// A soft limit of 256 left a web server's clients and the monitor's own files
// fighting over 256 descriptors while the system allowed far more.
TEST(FileLimit, SoftLimitIsRaisedToTheHardLimit) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max <= 256) GTEST_SKIP() << "hard limit too low";
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_EQ(OpenFileLimit(), 256u);
    const uint64_t raised = RaiseOpenFileLimit();
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_GT(raised, 256u);
    EXPECT_EQ(raised, uint64_t(now.rlim_cur));
    if (saved.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    }
}

}  // namespace
}  // namespace cx
