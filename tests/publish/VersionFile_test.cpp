/*
 * Checks the update-check helpers of VersionFile.h: splitting the downloaded text into lines,
 * judging it against the build date, building the question shown to the user, and screening the
 * download address before it goes to the browser. It also checks reading a program's file version
 * from its version resource, using the synthetic images of VersionFilePe.h, and comparing that
 * version as zero-padded text. Each table-driven test streams the row's name or input into a
 * failing expectation, so the report names the case.
 */
#include "monitor/publish/VersionFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "publish/VersionFilePe.h"

namespace cx {
namespace {

using tLines = std::vector<std::string>;

TEST(VersionFile, SplitsLinesAtEveryKindOfBreak) {
    const struct {
        const char* name;
        std::string text;
        tLines lines;
    } rows[] = {
        {"empty", "", {}},
        {"no_final_break", "a", {"a"}},
        {"crlf_with_final_break", "a\r\nb\r\n", {"a", "b"}},
        {"lf_only", "a\nb", {"a", "b"}},
        {"lone_cr", "a\rb\r", {"a", "b"}},
        {"empty_lines_kept", "a\n\n\r\n\rb", {"a", "", "", "", "b"}},
        {"cr_cr_lf", "a\r\r\nb", {"a", "", "b"}},
    };
    // Each of CRLF, a lone LF and a lone CR ends one line, and a final break adds no empty line; a
    // CR directly before LF still ends its own empty line, as in "cr_cr_lf".
    for (const auto& row : rows) EXPECT_EQ(SplitLines(row.text), row.lines) << row.name;
}

TEST(VersionFile, DateRulesAgainstTheBuildDate) {
    const struct {
        const char* name;
        tLines lines;
        tVersionVerdict verdict;
    } rows[] = {
        {"two_lines", {"3.40", "2011-01-01"}, tVersionVerdict::TooShort},
        {"nothing", {}, tVersionVerdict::TooShort},
        {"three_lines_newer", {"3.40", "2011-01-01", "http://x/"}, tVersionVerdict::NewVersion},
        {"day_after_build", {"3.37", "2010-12-18", "u"}, tVersionVerdict::NewVersion},
        {"build_date_exactly", {"3.36", "2010-12-17", "u"}, tVersionVerdict::NoNewVersion},
        {"older_release", {"3.30", "2009-05-01", "u"}, tVersionVerdict::NoNewVersion},
        {"year_2000_exactly", {"1.0", "2000", "u"}, tVersionVerdict::NoNewVersion},
        {"bare_2050_is_last_accepted", {"9", "2050", "u"}, tVersionVerdict::NewVersion},
        {"beyond_2050", {"9", "2050-01-01", "u"}, tVersionVerdict::NoNewVersion},
        {"far_future", {"9", "9999-01-01", "u"}, tVersionVerdict::NoNewVersion},
        {"trailing_blank_still_a_date", {"3.40", "2011-02-03 ", "u"}, tVersionVerdict::NewVersion},
        {"before_2000", {"1", "1999-12-31", "u"}, tVersionVerdict::NotAVersionFile},
        {"empty_date_line", {"Error", "", "Not found"}, tVersionVerdict::NotAVersionFile},
        {"html_tag_line", {"<html>", "<head><title>502</title>", "x"},
         tVersionVerdict::NotAVersionFile},
        {"text_line", {"Sorry", "Warning: download.php failed", "x"},
         tVersionVerdict::NotAVersionFile},
        {"year_too_short", {"1", "205", "x"}, tVersionVerdict::NotAVersionFile},
    };
    for (const auto& row : rows) {
        // Against the build date 2010-12-17: fewer than three lines is TooShort. A second line
        // that reads as a date from 2000 up to a bare 2050 is NewVersion only when it is later
        // than the build date. Later dates, such as 2050-01-01, are NoNewVersion. Anything else on
        // that line, including 1999, is NotAVersionFile.
        EXPECT_EQ(JudgeVersionFile(row.lines, "2010-12-17"), row.verdict) << row.name;
    }
}

TEST(VersionFile, QuestionHoldsVersionNotesAndOffer) {
    const std::string offer = "Download and install it now?";
    // The first line fills the pattern's %s, then comes a blank line, lines four onward joined by
    // CRLF, another blank line, and the offer.
    EXPECT_EQ(UpdateQuestion({"3.40", "2011-01-01", "http://x/setup.exe", "Faster", "Fixed a"},
                             "Calorix %s is available.", offer),
              "Calorix 3.40 is available.\r\n\r\nFaster\r\nFixed a\r\n\r\n" + offer);
    // Exactly three lines: no release notes between the two parts.
    EXPECT_EQ(UpdateQuestion({"3.40", "2011-01-01", "http://x/"}, "Calorix %s is available.", offer),
              "Calorix 3.40 is available.\r\n\r\n\r\n" + offer);
    // The web site's text is an argument, never a pattern.
    EXPECT_EQ(UpdateQuestion({"%s%d%n", "2011-01-01", "u"}, "[%s]", "?"), "[%s%d%n]\r\n\r\n\r\n?");
}

TEST(VersionFile, OnlyWebAddressesGoToTheBrowser) {
    const struct {
        const char* address;
        bool web;
    } rows[] = {
        {"https://calorix.example.org/download/setup.exe", true},
        {"HTTP://mirror.example.net/a?b=c", true},
        {"http://", false},
        {"https:///etc/passwd", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"-h", false},
        {"http://host/a b", false},
        {"http://host/a\tb", false},
        {"http://host/\x7f", false},
        {"", false},
    };
    // Only http or https in any letter case, followed by a host, passes; other schemes, an empty
    // host, spaces, tabs, DEL and the empty string all fail.
    for (const auto& row : rows) EXPECT_EQ(IsWebAddress(row.address), row.web) << row.address;
}

TEST(VersionFile, FileVersionsCompareCharacterByCharacter) {
    EXPECT_TRUE(IsNewerFileVersion("002.004.001.006", "002.004.001.005"));
    // The zero padding makes text order match numeric order here: "010" sorts after "009".
    EXPECT_TRUE(IsNewerFileVersion("002.010.000.000", "002.009.999.999"));
    EXPECT_FALSE(IsNewerFileVersion("002.004.001.005", "002.004.001.005"));
    EXPECT_FALSE(IsNewerFileVersion("002.004.001.004", "002.004.001.005"));
    // A program without a version resource has the empty version: anything is newer.
    EXPECT_TRUE(IsNewerFileVersion("000.000.000.001", ""));
    EXPECT_EQ(FileVersionText({2, 4, 1, 5}), "002.004.001.005");
    // Each part is padded to at least three digits, and wider parts keep all their digits.
    EXPECT_EQ(FileVersionText({1000, 65535, 0, 12}), "1000.65535.000.012");
}

TEST(VersionFile, ReadsTheFileVersionOfAProgram) {
    for (bool pe32Plus : {false, true}) {
        const std::string image = test::BuildPeImage(pe32Plus, {{2, 4, 1, 5}});
        // The PE32 and PE32+ images differ in optional-header size and data-directory position, so
        // both layouts are exercised.
        const auto parts = PeFileVersion(image);
        ASSERT_TRUE(parts.has_value()) << pe32Plus;
        EXPECT_EQ(FileVersionText(*parts), "002.004.001.005");
    }
    test::tTempDir dir;
    dir.Write("speedfan.exe", test::BuildPeImage(false, {{4, 52, 0, 0}}));
    EXPECT_EQ(FileVersionOf(dir / "speedfan.exe"), "004.052.000.000");
    // An unreadable file yields the empty version, which per the test above counts as older than
    // any real one.
    EXPECT_EQ(FileVersionOf(dir / "missing.exe"), "");
}

TEST(VersionFile, DamagedProgramsHaveNoVersion) {
    const std::string image = test::BuildPeImage(false, {{2, 4, 1, 5}});
    EXPECT_FALSE(PeFileVersion(test::BuildPeImage(false, std::nullopt)).has_value())
        << "no resource directory";
    // The version resource ends the image: every cut loses it, and no cut
    // reads past the end (the sanitizer build watches).
    for (size_t length = 0; length < image.size(); ++length) {
        // Every strict prefix of the image must yield nothing, from zero bytes up to one short of
        // the last fixed-part field.
        EXPECT_FALSE(PeFileVersion(image.substr(0, length)).has_value()) << length;
    }
    std::string wrongSignature = image;
    // These are the little-endian bytes of the 0xFEEF04BD signature that BuildPeImage writes at
    // the start of the fixed part.
    const size_t at = wrongSignature.rfind("\xBD\x04\xEF\xFE");
    ASSERT_NE(at, std::string::npos);
    wrongSignature[at] = 'X';
    EXPECT_FALSE(PeFileVersion(wrongSignature).has_value()) << "fixed part's signature";
    // Offsets pointing anywhere (here: the resource root pointing at itself
    // as its own subdirectory) end in nothing, never in a loop.
    std::string selfReferring = image;
    // The resource section sits at file offset 0x200, so its tree root begins there.
    const size_t root = 0x200;
    const uint32_t loop = 0x80000000u;
    // Offset 20 holds the root entry's target; the high bit marks a subdirectory and offset 0
    // points back at the root itself.
    std::memcpy(&selfReferring[root + 20], &loop, 4);
    EXPECT_FALSE(PeFileVersion(selfReferring).has_value());
    EXPECT_FALSE(PeFileVersion("MZ").has_value());
    // A buffer of all 0xFF bytes has no valid headers at any position.
    EXPECT_FALSE(PeFileVersion(std::string(4096, '\xFF')).has_value());
}

}  // namespace
}  // namespace cx
