/*
 * Checks that LoadGuardSettings reads the guard keys of an INI text into a tSettings and reports
 * each key it cannot use as one message in guardKeyProblems, naming the section, key, value,
 * reason and what applies instead. Out-of-range numbers are clamped to the nearest bound, while
 * text that is not a number falls back to a default. The case table loads each text into a fresh
 * tSettings. The closing part reuses one tSettings to show that a second load replaces earlier
 * problems and values.
 */
#include "settings/GuardSettings.h"

#include <gtest/gtest.h>

namespace cx {
namespace {

// A typo must not switch protection off without a word: every guard key
// that cannot be used is named with its value and what applies instead.
TEST(GuardSettings, ATypoIsSaidAndNeverSwitchesProtectionOff) {
    // One case: the INI text, a piece of text the single problem message must contain, and
    // optionally a pointer to one int32_t member with the value it must end up holding.
    struct tCase {
        const char* ini;
        const char* problem;                  // empty: none
        int32_t tSettings::*field = nullptr;  // a single value to check
        int32_t expected = 0;
    };
    // Out-of-range values take the nearest bound: 0 and 4 give 5, while 3601 and 7200 give 3600. A
    // non-number such as "abc" takes 60 instead.
    const tCase cases[] = {
        {"[PowerOff]\nEmergencyDelay=0\n",
         "Setting [PowerOff] EmergencyDelay=0 cannot be used (is outside 5 to 3600): 5 is used",
         &tSettings::EmergencyDelay, 5},
        {"[PowerOff]\nEmergencyDelay=4\n", "(is outside 5 to 3600): 5 is used",
         &tSettings::EmergencyDelay, 5},
        {"[PowerOff]\nEmergencyDelay=3601\n", "(is outside 5 to 3600): 3600 is used",
         &tSettings::EmergencyDelay, 3600},
        {"[PowerOff]\nEmergencyDelay=7200\n", "EmergencyDelay=7200 cannot be used",
         &tSettings::EmergencyDelay, 3600},
        {"[PowerOff]\nEmergencyDelay=abc\n",
         "Setting [PowerOff] EmergencyDelay=abc cannot be used (is not a whole number): 60 is used",
         &tSettings::EmergencyDelay, 60},
        {"[PowerOff]\nEmergencyDelay=3600\n", "", &tSettings::EmergencyDelay, 3600},
        {"[Alarms]\nReadings=0\n", "Readings=0 cannot be used (is outside 1 to 1000): 1 is used",
         &tSettings::AlarmReadings, 1},
        {"[Alarms]\nHysteresis=500\n", "Hysteresis=500 cannot be used (is outside 0 to 100): 3",
         &tSettings::AlarmHysteresis, 3},
        {"[Fans]\nminF1=-600\n", "minF1=-600 cannot be used (is outside 0 to 32766): the fan",
         nullptr, 0},
        {"[Battery]\nwarnBat=ten\n", "warnBat=ten cannot be used (is not a whole number)",
         &tSettings::warnBat, 0},
        {"[PowerOff]\nEmergencyActive=yes\n", "EmergencyActive=yes cannot be used (is not 0 or 1)",
         nullptr, 0},
        {"[PowerOff]\nEmergencySuspend=on\n",
         "EmergencySuspend=on cannot be used (is not 0 or 1): it stays off", nullptr, 0},
        {"[Temperatures]\ncritT2=95\nwarnT2=0\n", "", nullptr, 0},
    };
    for (const tCase& c : cases) {
        tSettings s;
        LoadGuardSettings(tIniFile::FromText(c.ini), s);
        if (std::string(c.problem).empty()) {
            // The streamed front() is only evaluated when the expectation fails, and the list is
            // then non-empty, so it stays in range.
            EXPECT_TRUE(s.guardKeyProblems.empty()) << c.ini << s.guardKeyProblems.front();
        } else {
            // An ASSERT ends the whole test, so indexing element 0 below never runs on an empty
            // list.
            ASSERT_EQ(s.guardKeyProblems.size(), 1u) << c.ini;
            // Matching by substring lets a case check only the part of the message it cares about.
            EXPECT_NE(s.guardKeyProblems[0].find(c.problem), std::string::npos)
                << s.guardKeyProblems[0];
        }
        if (c.field != nullptr) {
            // s.*c.field reads whichever member the case's pointer names.
            EXPECT_EQ(s.*c.field, c.expected) << c.ini;
        }
    }

    // A temperature limit that cannot be used leaves the sensor's own limit
    // in force, never switches the slot's limit off.
    tSettings s;
    // Slots are numbered from 1 in the keys, so critT2 is critT[1]. The three keys fail as a
    // non-number, as a negative value and as a value above range.
    LoadGuardSettings(tIniFile::FromText("[Temperatures]\ncritT2=95C\ncritT3=-5\nwarnT1=400\n"), s);
    EXPECT_EQ(s.critT[1], kLimitFromSensor);
    EXPECT_EQ(s.critT[2], kLimitFromSensor);
    EXPECT_EQ(s.warnT[0], kLimitFromSensor);
    ASSERT_EQ(s.guardKeyProblems.size(), 3u);
    // The message for critT2 is the second of the three.
    EXPECT_EQ(s.guardKeyProblems[1],
              "Setting [Temperatures] critT2=95C cannot be used (is not a whole number): the "
              "sensor's own limit applies");
    // Loading again starts afresh.
    LoadGuardSettings(tIniFile::FromText("[Temperatures]\ncritT2=95\n"), s);
    // The earlier critT2 problem is gone, and the slot now holds the value just read.
    EXPECT_TRUE(s.guardKeyProblems.empty());
    EXPECT_EQ(s.critT[1], 95);
}

}  // namespace
}  // namespace cx
