// Whether the emergency power action could act, asked of the recording
// power backend on the readiness thread and answered through the event loop.
#include "monitor/app/EmergencyReadiness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "AppFixture.h"
#include "support/TempDir.h"

namespace cx {
namespace {

using test::ProcessEventsUntil;

TEST(EmergencyReadinessTest, OnlyYesIsReadyAndEachRefusalSaysWhy) {
    const std::pair<tPowerAnswer, const char*> cases[] = {
        {tPowerAnswer::Challenge, "would ask for a password"},
        {tPowerAnswer::No, "refuses it"},
        {tPowerAnswer::NotAvailable, "this machine cannot do it"},
        {tPowerAnswer::NoAnswer, "gave no answer"},
    };
    for (const auto& [answer, why] : cases) {
        const std::string text = tEmergencyReadiness::NotReadyText(tPowerAction::PowerOff, answer);
        EXPECT_NE(text.find(why), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("(CanPowerOff: ") + PowerAnswerText(answer) + ")"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(tEmergencyReadiness::NotReadyText(tPowerAction::Suspend, tPowerAnswer::Yes), "");
    EXPECT_EQ(ParsePowerAnswer("challenge"), tPowerAnswer::Challenge);
    EXPECT_EQ(ParsePowerAnswer("maybe"), tPowerAnswer::NoAnswer);
}

// Start, reloads that turn the action off, switch it to standby and change
// it while a question is under way: each answer belongs to the settings in
// force, and only a refusal is said.
TEST(EmergencyReadinessTest, AnswersFollowTheSettingsInForce) {
    test::TestApplication();
    const test::tTempDir dir;
    const bool debug = true;
    const tEventLog events(dir / "CXEvents.txt", debug);
    const std::string linesPath = (dir / "lines.txt").string();
    std::FILE* lines = std::fopen(linesPath.c_str(), "w");
    ASSERT_NE(lines, nullptr);
    tRecordingPowerBackend power;
    power.answers = {{"CanPowerOff", "challenge"}, {"CanSuspend", "yes"}};
    int answered = 0;
    {
        tEmergencyReadiness readiness(power, events, lines, [&] { ++answered; });
        EXPECT_FALSE(readiness.Ready());

        readiness.Check(true, false);
        ASSERT_TRUE(ProcessEventsUntil([&] { return answered == 1; }));
        EXPECT_EQ(readiness.Ready(), 0);

        readiness.Check(false, false);
        EXPECT_FALSE(readiness.Ready());
        EXPECT_EQ(answered, 2);

        // A power-off question overtaken by a change to standby: the
        // standby's answer is the one kept.
        readiness.Check(true, false);
        readiness.Check(true, true);
        ASSERT_TRUE(ProcessEventsUntil([&] { return answered == 3; }));
        EXPECT_EQ(readiness.Ready(), 1);

        // Turned off while asked: the late answer is dropped.
        readiness.Check(true, false);
        readiness.Check(false, false);
        EXPECT_FALSE(readiness.Ready());
    }
    std::fclose(lines);
    std::ifstream in(linesPath);
    const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Only the first check said the refusal: the overtaken and the dropped
    // questions said nothing.
    const std::string refusal = "Emergency power-off is not ready: logind would ask for a password";
    EXPECT_EQ(said.find(refusal), 0u) << said;
    EXPECT_EQ(said.find(refusal, 1), std::string::npos) << said;
    EXPECT_EQ(said.find("standby"), std::string::npos) << said;
}

}  // namespace
}  // namespace cx
