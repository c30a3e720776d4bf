// The version and its release date are written once, in the changelog's
// newest entry; every place that shows them follows it. The entry is read
// here on its own, not through the build's reading of it.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "monitor/publish/HttpPages.h"
#include "monitor/publish/Metrics.h"
#include "monitor/publish/UpdateCheck.h"
#include "monitor/publish/VersionFile.h"
#include "platform/ProgramInfo.h"
#include "support/TempDir.h"

namespace cx {
namespace {

struct tChangelogEntry {
    std::string version, date;
};

tChangelogEntry NewestChangelogEntry() {
    std::ifstream in(std::string(CALORIX_SOURCE_DIR) + "/debian/changelog");
    std::string line;
    tChangelogEntry entry;
    std::smatch match;
    static const std::regex head(R"(^calorix \(([0-9.]+)(-[^)]*)?\) )");
    static const std::regex trailer(
        R"(^ -- .*>  [A-Z][a-z]{2}, ([0-9]{1,2}) ([A-Z][a-z]{2}) ([0-9]{4}) )");
    static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    while (std::getline(in, line)) {
        if (entry.version.empty() && std::regex_search(line, match, head)) entry.version = match[1];
        if (std::regex_search(line, match, trailer)) {
            const size_t month = months.find(match[2].str()) / 3 + 1;
            const std::string day =
                match[1].str().size() == 1 ? "0" + match[1].str() : match[1].str();
            entry.date =
                match[3].str() + "-" + (month < 10 ? "0" : "") + std::to_string(month) + "-" + day;
            break;
        }
    }
    return entry;
}

TEST(ProductVersion, EveryPlaceFollowsTheChangelog) {
    const tChangelogEntry entry = NewestChangelogEntry();
    ASSERT_FALSE(entry.version.empty());
    ASSERT_EQ(entry.date.size(), 10u) << entry.date;
    const std::string& version = entry.version;

    EXPECT_EQ(ProductVersion(), version);
    EXPECT_EQ(ProductReleaseDate(), entry.date);
    EXPECT_EQ(VersionLine("calorix"),
              "calorix " + version + " (commit " + std::string(BuildCommit()) + ")");
    EXPECT_EQ(VersionLine("cxread"),
              "cxread (calorix " + version + ", commit " + std::string(BuildCommit()) + ")");
    // The pictures, the windows and the pages show the same line.
    EXPECT_EQ(std::string(ProductLine()), "Calorix " + version);
    EXPECT_NE(StartPage("cxlight.png", true, "cxwide.png", true)
                  .find("<address>Calorix " + version + " <a "),
              std::string::npos);
    EXPECT_NE(FormatMetrics(tReadingSet{}, tSettings{})
                  .find("calorix_build_info{version=\"" + version + "\",commit=\""),
              std::string::npos);

    // The update check names this version and takes the entry's date as the
    // build's: the same date offers nothing, the next year does.
    test::tTempDir dir;
    bool debug = false;
    tFakeClock clock;
    tEventLog events{dir / "CXEvents.txt", debug, clock};
    EXPECT_TRUE(UpdateUserAgent("host", events).starts_with("Calorix/" + version + "."));
    EXPECT_EQ(JudgeVersionFile({version, entry.date, "u"}), tVersionVerdict::NoNewVersion);
    const std::string nextYear = std::to_string(std::stoi(entry.date.substr(0, 4)) + 1);
    EXPECT_EQ(JudgeVersionFile({"9", nextYear + entry.date.substr(4), "u"}),
              tVersionVerdict::NewVersion);
}

}  // namespace
}  // namespace cx
