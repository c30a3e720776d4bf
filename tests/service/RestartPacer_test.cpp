#include "service/RestartPacer.h"

#include <gtest/gtest.h>

namespace cx {
namespace {

// One failed start: started, and found ended two seconds later.
bool FailOnce(tRestartPacer& pacer, tFakeClock& clock) {
    pacer.Started(true);
    clock.Advance(2);
    return pacer.Ended(clock.MonotonicMilliseconds());
}

TEST(RestartPacer, FifthFailedStartInARowDoublesTheWaitUpToFiveMinutes) {
    tFakeClock clock;
    tRestartPacer pacer(clock);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_FALSE(FailOnce(pacer, clock)) << "failed start " << i << " keeps the normal pace";
        EXPECT_TRUE(pacer.Due());
        clock.Advance(4);
    }
    const uint64_t expectedWaits[] = {12'000, 24'000, 48'000, 96'000, 192'000, 300'000, 300'000};
    for (uint64_t expected : expectedWaits) {
        const uint64_t before = pacer.WaitMs();
        EXPECT_EQ(FailOnce(pacer, clock), expected != before) << "one line per change of pace";
        EXPECT_EQ(pacer.WaitMs(), expected);
        // The wait counts from the last start, two seconds ago.
        clock.Advance(expected / 1000.0 - 2 - 0.5);
        EXPECT_FALSE(pacer.Due());
        clock.Advance(0.5);
        EXPECT_TRUE(pacer.Due());
    }
}

// A run that ended six seconds after its start but was found ended only at
// the check ten seconds after it is still a failed start.
TEST(RestartPacer, ARunIsMeasuredFromItsStartToItsRealEndNotToTheCheck) {
    tFakeClock clock;
    tRestartPacer pacer(clock);
    for (int i = 0; i < 5; ++i) {
        pacer.Started(true);
        const uint64_t endedAt = clock.MonotonicMilliseconds() + 6'000;
        clock.Advance(10);
        pacer.Ended(endedAt);
        clock.Advance(1);
    }
    EXPECT_EQ(pacer.FailedStartsInARow(), 5);
    EXPECT_EQ(pacer.WaitMs(), 12'000u);

    // A run that really lasted ten seconds is no failed start.
    pacer.Started(true);
    const uint64_t endedAt = clock.MonotonicMilliseconds() + 10'000;
    clock.Advance(14);
    EXPECT_FALSE(pacer.Ended(endedAt));
    EXPECT_EQ(pacer.FailedStartsInARow(), 5);
}

TEST(RestartPacer, AStartThatFailsOutrightCountsLikeARunThatEndsAtOnce) {
    tFakeClock clock;
    tRestartPacer pacer(clock);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(pacer.Started(false));
    EXPECT_TRUE(pacer.Started(false));
    EXPECT_EQ(pacer.WaitMs(), 12'000u);
    EXPECT_FALSE(pacer.Ended(clock.MonotonicMilliseconds())) << "nothing ran, nothing ended";
}

TEST(RestartPacer, OnlyARunOfAMinuteBringsBackTheNormalPace) {
    tFakeClock clock;
    tRestartPacer pacer(clock);
    for (int i = 0; i < 6; ++i) FailOnce(pacer, clock);
    ASSERT_EQ(pacer.WaitMs(), 24'000u);

    // A run of ten seconds is no failed start, nor does it end the back-off.
    pacer.Started(true);
    clock.Advance(10);
    EXPECT_FALSE(pacer.Ended(clock.MonotonicMilliseconds()));
    EXPECT_EQ(pacer.WaitMs(), 24'000u);
    EXPECT_EQ(pacer.FailedStartsInARow(), 6);

    // A run still going after a minute is seen by the check and ends it.
    pacer.Started(true);
    clock.Advance(59);
    EXPECT_FALSE(pacer.StillRunning());
    clock.Advance(1);
    EXPECT_TRUE(pacer.StillRunning());
    EXPECT_EQ(pacer.WaitMs(), 0u);
    EXPECT_EQ(pacer.FailedStartsInARow(), 0);
    EXPECT_FALSE(pacer.StillRunning()) << "the change is reported once";
    clock.Advance(100);
    EXPECT_FALSE(pacer.Ended(clock.MonotonicMilliseconds()));
    EXPECT_TRUE(pacer.Due());

    // Found ended after more than a minute between two checks: the same.
    for (int i = 0; i < 5; ++i) FailOnce(pacer, clock);
    ASSERT_EQ(pacer.WaitMs(), 12'000u);
    pacer.Started(true);
    clock.Advance(65);
    EXPECT_TRUE(pacer.Ended(clock.MonotonicMilliseconds()));
    EXPECT_EQ(pacer.WaitMs(), 0u);
}

}  // namespace
}  // namespace cx
