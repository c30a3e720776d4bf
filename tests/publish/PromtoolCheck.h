#pragma once
// promtool, where it is installed, finds nothing to say about a page.
#include <gtest/gtest.h>

#include <string>

#include "http/HttpTestPeers.h"
#include "support/TempDir.h"

namespace cx::test {

inline void ExpectPromtoolClean(const std::string& text) {
    if (!HaveProgram("promtool")) return;
    tTempDir dir;
    dir.Write("metrics.txt", text);
    const tRun check =
        RunCommand("promtool check metrics < " + Quoted((dir / "metrics.txt").string()) + " 2>&1");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "") << text;
}

}  // namespace cx::test
