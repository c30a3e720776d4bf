#include "platform/WorkingSet.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace cx {
namespace {

// Resident kilobytes of the process's file pages, from /proc/self/status.
long ResidentFileKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssFile:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

// Data the loader or the program wrote: a relocated table of pointers (kept
// read-only after relocation), a written global and a virtual call.
const char* const kRelocatedTable[] = {"light", "banner", "chart"};
int g_written = 0;
struct tShape {
    virtual ~tShape() = default;
    virtual int Corners() const = 0;
};
struct tSquare final : tShape {
    int Corners() const override { return 4; }
};

// The trim lets go of the code pages and loses nothing: what the loader
// relocated and what the program wrote reads the same afterwards, and the
// library code in use (streams, regular expressions, virtual calls) runs on.
TEST(WorkingSet, TrimLetsGoOfCodeAndKeepsEverythingWritten) {
    g_written = 1234;
    std::vector<std::unique_ptr<tShape>> shapes;
    shapes.push_back(std::make_unique<tSquare>());
    EXPECT_TRUE(std::regex_match("cxlight.png", std::regex("cx[a-z]+\\.png")));
    const long before = ResidentFileKb();
    ASSERT_GT(before, 0);

    const tTrimResult result = TrimWorkingSet();
    const long after = ResidentFileKb();

    EXPECT_GT(result.codeBytes, 1024u * 1024u);
    EXPECT_LT(after, before - 512) << before << " kB before, " << after << " kB after";
    EXPECT_STREQ(kRelocatedTable[1], "banner");
    EXPECT_EQ(g_written, 1234);
    EXPECT_EQ(shapes.front()->Corners(), 4);
    EXPECT_TRUE(std::regex_match("cxwide.png", std::regex("cx[a-z]+\\.png")));
    // A second trim right after is as harmless.
    TrimWorkingSet();
    EXPECT_STREQ(kRelocatedTable[2], "chart");
}

}  // namespace
}  // namespace cx
