/*
 * Checks that IdleMilliseconds reports -1, meaning unknown, when DISPLAY is unset, empty or names
 * a display that cannot be opened, and a non-negative idle time on a virtual X server.
 */
#include "platform/Idle.h"

#include <gtest/gtest.h>
#include <string>

#include "platform/EnvGuard.h"
#include "support/VirtualDisplay.h"

namespace cx {
namespace {

TEST(Idle, UnknownWithoutADisplay) {
    test::tEnvGuard display("DISPLAY", nullptr);
    EXPECT_EQ(IdleMilliseconds(), -1);
    test::tEnvGuard empty("DISPLAY", "");
    EXPECT_EQ(IdleMilliseconds(), -1);
}

TEST(Idle, UnknownWhenTheDisplayCannotBeOpened) {
    // Display numbers this high are never served.
    test::tEnvGuard display("DISPLAY", ":59999");
    EXPECT_EQ(IdleMilliseconds(), -1);
}

TEST(Idle, MeasuredOnARealDisplay) {
    if (!test::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
    test::tVirtualDisplay server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    // The display is pointed at the virtual server before measuring.
    test::tEnvGuard display("DISPLAY", server.Display());
    EXPECT_GE(IdleMilliseconds(), 0);
}

}  // namespace
}  // namespace cx
