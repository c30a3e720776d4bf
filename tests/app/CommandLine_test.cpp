/*
 * Checks that ParseCommandLine turns argument lists into the expected tCommandLine, and that
 * WithoutWait strips the wait switches. Each table row pairs arguments with an expected result,
 * and ExpectSame compares the two field by field.
 */
#include "monitor/app/CommandLine.h"

#include <gtest/gtest.h>

namespace cx {
namespace {

// One table row: a name shown in failure traces, the arguments to parse, and the result they
// should give.
struct tCase {
    const char* name;
    std::vector<std::string> arguments;
    tCommandLine expected;
};

// Starts from a default tCommandLine and applies the lambda to it, so a row names only the fields
// that differ from the defaults.
tCommandLine With(auto&& change) {
    tCommandLine line;
    change(line);
    return line;
}

// Only the fields listed here are compared, so a new tCommandLine field goes unchecked until it is
// added. SCOPED_TRACE tags each failure with the row's name.
void ExpectSame(const tCommandLine& got, const tCommandLine& want, const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(got.oneShot, want.oneShot);
    EXPECT_EQ(got.debug, want.debug);
    EXPECT_EQ(got.expert, want.expert);
    EXPECT_EQ(got.zeroValue, want.zeroValue);
    EXPECT_EQ(got.dontForcePO, want.dontForcePO);
    EXPECT_EQ(got.exitOnly, want.exitOnly);
    EXPECT_EQ(got.checkForUpdate, want.checkForUpdate);
    EXPECT_EQ(got.headless, want.headless);
    EXPECT_EQ(got.waitSeconds, want.waitSeconds);
}

TEST(CommandLine, SwitchesInEveryFormAndOrder) {
    const tCase cases[] = {
        {"nothing", {}, {}},
        {"close", {"-close"}, With([](auto& l) { l.oneShot = tOneShot::Close; })},
        {"slash and capitals", {"/CLOSE"}, With([](auto& l) { l.oneShot = tOneShot::Close; })},
        // The close acts at once: what follows it is never looked at.
        {"debug then close", {"-debug", "-close"}, With([](auto& l) {
             // The debug switch counts here because it comes before the close.
             l.debug = true;
             l.oneShot = tOneShot::Close;
         })},
        {"close then debug", {"-close", "-debug"}, With([](auto& l) {
             // The debug switch comes after the close, so debug keeps its default of false.
             l.oneShot = tOneShot::Close;
         })},
        {"suspend stops the parse", {"-suspend", "-poweroff", "-exit"}, With([](auto& l) {
             // The -poweroff and -exit that follow the suspend are never applied.
             l.oneShot = tOneShot::Suspend;
         })},
        {"poweroff", {"/PowerOff"}, With([](auto& l) { l.oneShot = tOneShot::PowerOff; })},
        {"wait then exit", {"-wait", "5", "-exit"}, With([](auto& l) {
             l.waitSeconds = 5;
             l.exitOnly = true;
         })},
        {"wait before a word", {"-wait", "five", "-exit"}, With([](auto& l) {
             // "five" is not a number, so waitSeconds stays 0 and the -exit after it is still
             // read.
             l.exitOnly = true;
         })},
        {"wait last", {"-debug", "-wait"}, With([](auto& l) { l.debug = true; })},
        // The word after -wait is examined as a switch in its own turn.
        {"wait before a switch", {"-wait", "-expert"}, With([](auto& l) { l.expert = true; })},
        {"wait beyond the counter", {"/wait", "70000"}, With([](auto& l) {
             // The wait is kept modulo 65536, so 70000 − 65536 = 4464; the next row's -1 becomes
             // 65535 the same way.
             l.waitSeconds = 4464;
         })},
        {"negative wait", {"-wait", "-1"}, With([](auto& l) { l.waitSeconds = 65535; })},
        {"state switches",
         {"-Expert", "-ZEROVALUE", "/dontforcepo", "-checkforupdate", "-headless"},
         With([](auto& l) {
             l.expert = true;
             l.zeroValue = true;
             l.dontForcePO = true;
             l.checkForUpdate = true;
             l.headless = true;
         })},
        // The double-dash form a Linux user types names the same switches.
        {"double dash", {"--headless", "--DEBUG", "--wait", "3", "--close"}, With([](auto& l) {
             l.headless = true;
             l.debug = true;
             l.waitSeconds = 3;
             l.oneShot = tOneShot::Close;
         })},
        {"near misses are ignored",
         {"debug", "-debugx", "-", "/", "-close2", "--", "---debug", "//debug", "-/debug"},
         {}},
    };
    for (const tCase& c : cases) ExpectSame(ParseCommandLine(c.arguments), c.expected, c.name);
}

TEST(CommandLine, HandingOnDropsOnlyTheWait) {
    // The wait switch is dropped in every spelling and case, while the "5" that followed it stays
    // in the list.
    EXPECT_EQ(WithoutWait({"-wait", "5", "-debug", "/WAIT", "--wait", "-expert"}),
              (std::vector<std::string>{"5", "-debug", "-expert"}));
    // The number left behind matches nothing, so nothing waits again.
    EXPECT_EQ(ParseCommandLine(WithoutWait({"-wait", "5", "-debug"})).waitSeconds, 0);
}

}  // namespace
}  // namespace cx
