// The reading tick, break values at clock changes and standby, the uptime
// record, the tray tip and the timer intervals.
#include "monitor/core/ReadingCycle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "core/CoreFixture.h"
#include "monitor/core/DisplayStats.h"
#include "monitor/core/HistoryStore.h"

namespace cx::test {
namespace {

// Records what the cycle asks of a timer: SetInterval keeps the last interval and counts each call
// as a restart, and SetEnabled keeps the state and appends "+" or "-", so a test can check both
// the end state and the order of toggles.
class tFakeTimer : public ICycleTimer {
public:
    void SetInterval(uint32_t milliseconds) override {
        interval = milliseconds;
        ++restarts;
    }
    void SetEnabled(bool on) override {
        enabled = on;
        calls += on ? "+" : "-";
    }
    uint32_t interval = 0;
    // Starts true, so a timer the cycle never touches reads as running; only a suspend is expected
    // to turn these off.
    bool enabled = true;
    int restarts = 0;
    std::string calls;
};

class ReadingCycleTest : public tCoreFixture {
protected:
    // Each test starts from fresh logs holding one forced row, with the setup's events and passes
    // cleared so counts in the tests see only their own ticks.
    ReadingCycleTest() {
        ResetLogs(histories);
        InsertValue(context, true);
        ClearEvents();
        passes = 0;
    }
    // One tick `seconds` after the previous one.
    void Tick(double seconds) {
        clock.Advance(seconds);
        // The tip texts go in on every tick, so the tray tip is rebuilt even on a tick that adds
        // no row.
        cycle.OnReadTempTimer(texts);
    }
    // A break row is recognised by the no-value marker in the first temperature slot and in
    // MemUsed; its other columns are not checked.
    bool IsBreakRow(const tSample& row) const {
        return row.T[0] == kNoValue16 && row.MemUsed == kNoValue32;
    }

    tFakeTimer readTemp, logTimer, check, autoConnect;
    // Holds references to the four fakes declared just above; members initialise in declaration
    // order, so the fakes, then timers, must come before cycle.
    tCycleTimers timers{readTemp, logTimer, check, autoConnect};
    int redraws = 0;
    std::string tip;
    // The display hooks count redraws and keep the last tip text for the tray tip tests.
    tReadingCycle cycle{
        context, timers,
        tCycleDisplay{[this] { ++redraws; }, [this](const std::string& text) { tip = text; }}};
    // The last two members start empty; the tray tip tests later fill texts.alarms and
    // texts.temperature.
    tTrayTipTexts texts{"Uptime", "Upload active", "Upload inactive", {}, {}};
};

TEST_F(ReadingCycleTest, TickAddsThePreviousSampleAndTakesANewOne) {
    const int32_t before = histories.log8h.count;
    const TDateTime previousSample = rs.sample.time;
    Tick(20);
    EXPECT_EQ(passes, 1);
    EXPECT_FALSE(lastForce);
    EXPECT_EQ(histories.log8h.count, before);  // overwrote the open row
    EXPECT_DOUBLE_EQ(Value(histories.log8h.rows[before].time), previousSample);
    EXPECT_DOUBLE_EQ(Value(rs.sample.time), NowUTC(clock));
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(readTemp.interval, 20000u);
}

TEST_F(ReadingCycleTest, SubSecondTickAddsNothingButStillRedraws) {
    settings.ReadUpTime = false;
    const tT before = histories.log8h;
    // 0.9 s is under one second, so no pass runs and the rows stay byte for byte the same, yet the
    // redraw and tip still happen; with ReadUpTime off the tip has no uptime line.
    Tick(0.9);
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(histories.log8h.count, before.count);
    EXPECT_EQ(std::memcmp(histories.log8h.rows.data(), before.rows.data(),
                          before.rows.size() * sizeof(tSample)),
              0);
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(tip, "Calorix\r\nUpload active");
    EXPECT_EQ(readTemp.interval, 20000u);
}

TEST_F(ReadingCycleTest, AOneSecondIntervalReadsAtEveryTickEvenAnEarlyOne) {
    // A coarse timer at 1000 ms fires a little early or the last sample was
    // stamped a little late: each tick still reads, never one in two.
    settings.ReadTemp = 1000;
    // Four ticks 0.95 s apart give four passes with a 1000 ms interval.
    for (int i = 0; i < 4; ++i) Tick(0.95);
    EXPECT_EQ(passes, 4);
    // Two ticks at once still read once.
    Tick(0.1);
    EXPECT_EQ(passes, 4);
}

// The clock is set forward or back by `seconds` between two ticks.
struct tClockChangeCase {
    const char* name;
    double seconds;
    bool wantBreak;
};

class ClockChangeTest : public ReadingCycleTest,
                        public ::testing::WithParamInterface<tClockChangeCase> {};

TEST_P(ClockChangeTest, BreaksOnlyBeyondFiveMinutes) {
    const tClockChangeCase& c = GetParam();
    settings.ReadTemp = 7000;
    const int32_t before = histories.log8h.count;
    // The clock is moved directly rather than through Advance, as a system clock change would be,
    // before OnTimeChange is told of it.
    clock.local += c.seconds * kSecond;
    cycle.OnTimeChange();
    EXPECT_TRUE(Logged("Time change detected"));
    EXPECT_EQ(Logged("Inserting break value"), c.wantBreak);
    EXPECT_EQ(histories.log8h.count > before, c.wantBreak);
    EXPECT_EQ(readTemp.interval, 7000u);
}

// Exactly 300 s in either direction gives no break and 301 s does, so the limit is strictly beyond
// five minutes, forward or back.
INSTANTIATE_TEST_SUITE_P(Cases, ClockChangeTest,
                         ::testing::Values(tClockChangeCase{"forward_300", 300, false},
                                           tClockChangeCase{"back_300", -300, false},
                                           tClockChangeCase{"forward_301", 301, true},
                                           tClockChangeCase{"back_301", -301, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadingCycleTest, SuspendStopsTheTimersAndResumeBreaks) {
    for (int i = 0; i < 5; ++i) Tick(20);
    // A suspend is answered with 1 and all four timers are disabled.
    EXPECT_EQ(cycle.OnPowerBroadcast(kPowerSuspend), 1);
    EXPECT_FALSE(readTemp.enabled);
    EXPECT_FALSE(logTimer.enabled);
    EXPECT_FALSE(check.enabled);
    EXPECT_FALSE(autoConnect.enabled);
    EXPECT_TRUE(Logged("WMPowerBroadcast 4"));
    EXPECT_TRUE(Logged("Entering standby/suspend/hibernation"));

    // A standby of 200 s: beyond the 8-hour log's gap limit of 100 s, within
    // the 7-day log's 25 minutes.
    const int32_t count8h = histories.log8h.count;
    const int32_t count7d = histories.log7d.count;
    // After 200 s the 8-hour log grows by four: two break rows, then the fresh sample both as the
    // newest stored row and as the open row; the 7-day log grows by three, with one break row.
    clock.Advance(200);
    EXPECT_EQ(cycle.OnPowerBroadcast(kPowerResumeAutomatic), 1);
    const tT& log8h = histories.log8h;
    ASSERT_EQ(log8h.count, count8h + 4);
    EXPECT_TRUE(IsBreakRow(log8h.rows[count8h + 1]));
    EXPECT_TRUE(IsBreakRow(log8h.rows[count8h + 2]));
    const tT& log7d = histories.log7d;
    ASSERT_EQ(log7d.count, count7d + 3);
    EXPECT_TRUE(IsBreakRow(log7d.rows[count7d + 1]));
    for (const tT* log : {&log8h, &log7d}) {
        EXPECT_FALSE(IsBreakRow(log->rows[log->count - 1]));
        EXPECT_DOUBLE_EQ(Value(log->rows[log->count - 1].time), NowUTC(clock));
        EXPECT_DOUBLE_EQ(Value(log->rows[log->count].time), NowUTC(clock));
    }
    EXPECT_TRUE(readTemp.enabled);
    // After resume the timers are restarted with these fixed intervals of 10 s, 93 s and 40 s, not
    // with ReadTemp.
    EXPECT_EQ(readTemp.interval, 10000u);
    EXPECT_TRUE(logTimer.enabled);
    EXPECT_TRUE(check.enabled);
    EXPECT_EQ(check.interval, 93000u);
    EXPECT_TRUE(autoConnect.enabled);
    EXPECT_EQ(autoConnect.interval, 40000u);
    EXPECT_TRUE(Logged("Awaking from standby/suspend"));
}

TEST_F(ReadingCycleTest, ShortStandbyGivesOneBreakRow) {
    for (int i = 0; i < 3; ++i) Tick(20);
    cycle.OnPowerBroadcast(kPowerQueryStandby);
    const int32_t count8h = histories.log8h.count;
    // A 5 s standby still gives one break row, then the fresh sample stored with the same time as
    // the open row after it.
    clock.Advance(5);
    cycle.OnPowerBroadcast(kPowerResumeSuspend);
    const tT& log = histories.log8h;
    ASSERT_EQ(log.count, count8h + 3);
    EXPECT_TRUE(IsBreakRow(log.rows[count8h + 1]));
    EXPECT_FALSE(IsBreakRow(log.rows[count8h + 2]));
    EXPECT_DOUBLE_EQ(Value(log.rows[count8h + 2].time), Value(log.rows[count8h + 3].time));
}

TEST_F(ReadingCycleTest, OtherPowerEventsChangeNothing) {
    const tT before = histories.log8h;
    // An event code the cycle does not handle is still answered with 1 and logged, and neither the
    // log nor the read timer is touched.
    EXPECT_EQ(cycle.OnPowerBroadcast(10), 1);
    EXPECT_EQ(histories.log8h.count, before.count);
    EXPECT_TRUE(readTemp.calls.empty());
    EXPECT_EQ(readTemp.restarts, 0);
    EXPECT_TRUE(Logged("WMPowerBroadcast 10"));
}

TEST_F(ReadingCycleTest, TrayTipShowsUptimeAndUploadState) {
    // Hours, minutes and seconds are padded to two digits: 3 d 04:05:06 h.
    rs.uptimeDays = 3;
    rs.uptimeHours = 4;
    rs.uptimeMinutes = 5;
    rs.uptimeSeconds = 6;
    settings.AutoConnect = false;
    EXPECT_EQ(TrayTipText(rs, settings, texts),
              "Calorix\r\nUptime 3 d 04:05:06 h\r\nUpload inactive");
    settings.ReadUpTime = false;
    settings.AutoConnect = true;
    EXPECT_EQ(TrayTipText(rs, settings, texts), "Calorix\r\nUpload active");
    // Once a pass was timed, the first line shows what it cost.
    rs.passSeconds = 0.0042;
    EXPECT_EQ(TrayTipText(rs, settings, texts), "Calorix (pass 4.2 ms)\r\nUpload active");
    // Every alarm in force leads the tip.
    texts.alarms = {"! CPU 88 °C (85 °C)", "! F2 ?"};
    EXPECT_EQ(TrayTipText(rs, settings, texts),
              "Calorix (pass 4.2 ms)\r\n! CPU 88 °C (85 °C)\r\n! F2 ?\r\nUpload active");
}

TEST_F(ReadingCycleTest, TrayTipListsTheHottestReadingsAndIsNeverCut) {
    // The old tray's 63 characters cut the uptime off after one alarm; the
    // tip now holds every line, with the three hottest temperatures.
    settings.AutoConnect = false;
    rs.uptimeDays = 3;
    // All slots are cleared so only four hold a reading: 8800 leads, CPU and Board tie at 4550 and
    // appear in slot order, and slot 4 at 3000 is the fourth and is left out.
    for (int16_t& t : rs.sample.T) t = kNoValue16;
    rs.sample.T[0] = 4550;
    rs.sample.T[3] = 8800;
    rs.sample.T[4] = 3000;
    rs.sample.T[7] = 4550;
    settings.nameT[0] = "CPU";
    settings.nameT[3] = "GPU";
    settings.nameT[7] = "Board";
    texts.alarms = {"! GPU 88 °C (85 °C)", "! nct6775 SYSTIN 91 °C (80 °C)"};
    // The formatter prints the raw hundredths, so 8800 shows as "8800 c".
    texts.temperature = [](double hundredths) { return std::to_string(int(hundredths)) + " c"; };
    EXPECT_EQ(TrayTipText(rs, settings, texts),
              "Calorix\r\n! GPU 88 °C (85 °C)\r\n! nct6775 SYSTIN 91 °C (80 °C)\r\nGPU 8800 c\r\n"
              "CPU 4550 c\r\nBoard 4550 c\r\nUptime 3 d 00:00:00 h\r\nUpload inactive");
}

TEST_F(ReadingCycleTest, UptimeRecordKeepsTheLongestUptime) {
    // An uptime of 999 is below the 1000 s record, so the record stays.
    settings.upRecSeconds = 1000;
    rs.uptime = 999;
    Tick(20);
    EXPECT_EQ(settings.upRecSeconds, 1000u);
    // 90061 s is 86400 + 3600 + 60 + 1, one day, one hour, one minute and one second, matching the
    // parts set below.
    rs.uptime = 90061;
    rs.uptimeDays = 1;
    rs.uptimeHours = 1;
    rs.uptimeMinutes = 1;
    rs.uptimeSeconds = 1;
    Tick(0.5);  // the record is kept even on a tick that adds nothing
    EXPECT_EQ(settings.upRecSeconds, 90061u);
    EXPECT_EQ(settings.upRecTime, "90061");
    EXPECT_EQ(settings.upRecDays, 1);
    EXPECT_EQ(settings.upRecSecs, 1);

    // With ReadUpTime off the record is not updated, even by a longer uptime.
    settings.ReadUpTime = false;
    rs.uptime = 100000;
    Tick(20);
    EXPECT_EQ(settings.upRecSeconds, 90061u);
}

TEST_F(ReadingCycleTest, OptionsChangeGivesOneQuickTickThenTheReadInterval) {
    settings.ReadTemp = 5000;
    // Applying options gives one quick 2000 ms interval; the tick after it restores the 5000 ms
    // ReadTemp.
    cycle.OnOptionsApplied();
    EXPECT_EQ(readTemp.interval, 2000u);
    Tick(2);
    EXPECT_EQ(readTemp.interval, 5000u);
    Tick(5);
    EXPECT_EQ(readTemp.interval, 5000u);
    // An interval that is not a positive number of milliseconds falls back to 20 s.
    settings.ReadTemp = 0;
    Tick(5);
    EXPECT_EQ(readTemp.interval, 20000u);
}

TEST_F(ReadingCycleTest, LogTimerSavesWithoutBackupsWhileSaveLogIsOn) {
    // A save by the log timer disables that timer and re-enables it afterwards, giving "-+", and
    // keeps no backup file.
    cycle.OnLogTimer();
    EXPECT_EQ(logTimer.calls, "-+");
    EXPECT_TRUE(std::filesystem::exists(dir / "Calorix8h.log6"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Calorix8h.log6.backup"));
    std::filesystem::remove(dir / "Calorix8h.log6");
    settings.SaveLog = false;
    // With SaveLog off the timer is not toggled and no file is written.
    cycle.OnLogTimer();
    EXPECT_EQ(logTimer.calls, "-+");
    EXPECT_FALSE(std::filesystem::exists(dir / "Calorix8h.log6"));
}

TEST_F(ReadingCycleTest, DisplayStatsRunsEveryWindowEvenWhenOneFails) {
    std::string order;
    tDisplayTargets targets;
    targets.mainVisible = true;
    targets.showLight = true;
    targets.showBanner = true;
    // The main chart and light both throw; each throw is logged with its own prefix and the
    // remaining steps still run.
    targets.drawMain = [&] {
        order += "main ";
        throw std::runtime_error("no chart");
    };
    targets.unlockMain = [&] { order += "unlock "; };
    targets.drawLight = [&] {
        order += "light ";
        throw std::runtime_error("no light");
    };
    targets.drawBanner = [&] { order += "banner "; };
    targets.hideTaskbarEntry = [&] { order += "hide "; };
    // Unlocking the main window runs even after its draw fails, and the banner is drawn after the
    // light fails.
    DisplayStats(targets, events);
    EXPECT_EQ(order, "main unlock light banner ");
    EXPECT_TRUE(Logged("dis1 no chart"));
    EXPECT_TRUE(Logged("dis2 no light"));

    order.clear();
    targets.mainVisible = false;
    targets.showLight = false;
    // With the main window hidden and the light off, only unlock, banner and hiding the taskbar
    // entry run; the entry is hidden only in this case.
    DisplayStats(targets, events);
    EXPECT_EQ(order, "unlock banner hide ");
}

}  // namespace
}  // namespace cx::test
