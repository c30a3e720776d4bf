// The peaks of the coarse logs: readings folded into their rows' steps through
// the reading cycle, kept aligned through breaks and cropping, and saved and
// loaded with the logs.
#include "monitor/core/HistoryPeaks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/CoreFixture.h"
#include "monitor/core/HistoryFiles.h"
#include "monitor/core/HistoryPeakFiles.h"
#include "monitor/core/HistoryStore.h"
#include "monitor/core/ReadingCycle.h"
#include "platform/AtomicFile.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;

constexpr int16_t kCalm = 7000;  // 70 degrees
constexpr int16_t kHot = 8800;   // 88 degrees

class HistoryPeaksTest : public tCoreFixture {
protected:
    HistoryPeaksTest() {
        // T1 follows the script; the other slots stay at their base.
        context.readValues = [this](bool) {
            ++passes;
            FillSample(rs.sample, rs.sample2, NowUTC(clock), kCalm);
            rs.sample.T[0] = reading;
        };
        ReadLogs(context, tLogLoad::Maintenance);
    }

    // One tick of the reading cycle 20 s after the last: the sample taken on
    // the tick before goes into the logs, then T1 reads `next`.
    void Tick(int16_t next) {
        clock.Advance(20);
        reading = next;
        InsertValue(context, false);
    }
    void Ticks(int count, int16_t value) {
        for (int i = 0; i < count; ++i) Tick(value);
    }
    // Ticks until one opens a new 7-day row. A 7-day row takes 15 readings,
    // and the reading taken on this last tick is its second.
    void TickToANewStep() {
        const int32_t before = histories.log7d.count;
        while (histories.log7d.count == before) Tick(kCalm);
    }
    // Half an hour calm, then 4 minutes at 88 degrees (readings 3 to 14 of
    // a 7-day row, so its last reading is calm again), then 10 minutes calm.
    void Overheat() {
        Ticks(90, kCalm);
        TickToANewStep();
        Ticks(12, kHot);
        Ticks(30, kCalm);
    }

    // The newest row of the 7-day log whose T1 peaks reach `high`, or -1.
    static int32_t RowPeakingAt(const tT& log, int16_t high) {
        for (int32_t i = log.count; i >= 0; --i) {
            const tStepPeaks* peaks = PeaksOfRow(log, i);
            if (peaks && peaks->extremes.high[0] == high) return i;
        }
        return -1;
    }

    // Every row with peaks holds its own readings within them, and no break
    // row has any.
    static void ExpectPeaksHoldTheirRows(const tT& log) {
        ASSERT_EQ(log.peaks.size(), log.rows.size());
        for (int32_t i = 0; i <= log.count; ++i) {
            const tStepPeaks* peaks = PeaksOfRow(log, i);
            if (!peaks) continue;
            const tSample& row = log.rows[size_t(i)];
            for (int slot = 0; slot < kTempSlots; ++slot) {
                const int16_t v = row.T[slot];
                if (v == kNoValue16) continue;
                EXPECT_LE(peaks->extremes.low[slot], v) << "row " << i << " slot " << slot;
                EXPECT_GE(peaks->extremes.high[slot], v) << "row " << i << " slot " << slot;
            }
            if (IsBreakRow(row)) {
                EXPECT_EQ(peaks->extremes.high[0], kNoValue16) << "break row " << i;
            }
        }
    }

    int16_t reading = kCalm;
};

// Four minutes at 88 degrees inside one 5-minute step: the row keeps the
// step's last reading, 70 degrees, and its peaks the 88.
TEST_F(HistoryPeaksTest, ShortOverheatInsideAStepStaysInItsPeaks) {
    Overheat();

    for (const tT* log : {&histories.log7d, &histories.log1a}) {
        for (int32_t i = 0; i <= log->count; ++i) EXPECT_NE(Value(log->rows[i].T[0]), kHot) << i;
        const int32_t row = RowPeakingAt(*log, kHot);
        ASSERT_GE(row, 0);
        const tStepPeaks* peaks = PeaksOfRow(*log, row);
        EXPECT_EQ(peaks->extremes.low[0], kCalm);
        EXPECT_EQ(peaks->extremes.low[1], kCalm + 1);
        EXPECT_EQ(peaks->extremes.high[1], kCalm + 1);
        ExpectPeaksHoldTheirRows(*log);
    }
    // The 8-hour log keeps each reading in a row of its own: no peaks.
    EXPECT_TRUE(histories.log8h.peaks.empty());
}

// A reading the filter takes out never becomes a peak: one that jumps too far
// from the row before, and the last reading of a row that the next row shows
// to be a one-reading spike.
TEST_F(HistoryPeaksTest, ReadingsTheFilterRemovesAreNoPeaks) {
    Ticks(30, kCalm);
    TickToANewStep();
    const int32_t spikeRow = histories.log7d.count;
    Tick(kCalm + 2600);  // 26 degrees above the row before: faulty
    Ticks(11, kCalm);
    Tick(kCalm + 600);  // the row's last reading, 6 degrees up
    Ticks(3, kCalm);    // and the next row back at 70
    ASSERT_EQ(histories.log7d.count, spikeRow + 1);

    const tT& log = histories.log7d;
    const tStepPeaks* peaks = PeaksOfRow(log, spikeRow);
    ASSERT_NE(peaks, nullptr);
    // Whatever the row keeps of its last reading bounds its peaks with the calm ones.
    const int16_t kept = log.rows[size_t(spikeRow)].T[0];
    EXPECT_EQ(peaks->extremes.high[0], std::max<int16_t>(kCalm, kept == kNoValue16 ? kCalm : kept));
    EXPECT_EQ(RowPeakingAt(log, kCalm + 2600), -1);
    ExpectPeaksHoldTheirRows(log);
}

// Breaks and cropping keep one entry per row, each with its own row's stamp.
TEST_F(HistoryPeaksTest, BreaksAndCroppingKeepThePeaksAligned) {
    tT log = LogWithPeaks();
    ResetLog(log);
    log.cropLimit = 20;
    tSample sample{};
    tSample2 sample2{};
    const tLocaleFormats locale;
    // Two hours of a log with a 1-hour span and 5-minute steps, a break in the middle.
    for (int tick = 0; tick < 360; ++tick) {
        const TDateTime t = kMarch10At15 + tick * 20 * kSecond;
        FillSample(sample, sample2, t, int16_t(kCalm + (tick % 15) * 10));
        if (tick == 200) AddBreakValue(log, t, events);
        const tHistoryInput input{sample, sample2, t, true, events, locale};
        AddToStats(log, input, false, kLog7d.gapLimit, kLog7d.step, 1.0 / 24);
    }
    // Cropped: the rows of the first half hour are gone.
    ASSERT_GT(Value(log.rows[1].time), kMarch10At15 + 1.0 / 48);
    ExpectPeaksHoldTheirRows(log);
    int withPeaks = 0;
    for (int32_t i = 0; i <= log.count; ++i) {
        if (PeaksOfRow(log, i) && !IsBreakRow(log.rows[size_t(i)])) ++withPeaks;
    }
    EXPECT_GE(withPeaks, log.count - 2);
    // A full step of readings lies in a frozen row: 70.00 up to 71.40.
    const tStepPeaks* frozen = PeaksOfRow(log, log.count - 2);
    ASSERT_NE(frozen, nullptr);
    EXPECT_EQ(frozen->extremes.low[0], kCalm);
    EXPECT_EQ(frozen->extremes.high[0], kCalm + 140);
}

TEST_F(HistoryPeaksTest, PeaksSurviveASaveAndALoadWithTheirBackup) {
    Overheat();
    WriteLogs(context, false);
    clock.Advance(20);
    WriteLogs(context, true);
    const tT saved = histories.log7d;
    for (const char* name : {"Calorix7d.logP", "Calorix7d.logP.backup", "Calorix1a.logP"}) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "Calorix8h.logP"));

    // The file is lost but for its backup, and a killed save left its
    // temporary file: the load takes the backup and cleans up.
    fs::remove(dir / "Calorix7d.logP");
    dir.Write(".Calorix7d.logP.tmp-Xy12Zw", "CXPEAKS1 half a record");
    tHistories loaded;
    tCoreContext reload{loaded, rs, settings, events, clock, dir.Path(), {}, tLocaleFormats{}};
    ReadStatsLog(loaded.log7d, dir.Path(), kLog7d.stem, events, tLogLoad::Maintenance);
    ReadStepPeaks(loaded.log7d, dir.Path(), kLog7d.stem, events, tLogLoad::Maintenance);
    EXPECT_TRUE(fs::exists(dir / "Calorix7d.logP"));
    EXPECT_FALSE(fs::exists(dir / ".Calorix7d.logP.tmp-Xy12Zw"));

    // The backup was taken before the second save's forced row: every row
    // but that one has the peaks it was saved with.
    const tT& log = loaded.log7d;
    ASSERT_EQ(log.count, saved.count);
    int matched = 0;
    for (int32_t i = 0; i < log.count; ++i) {
        const tStepPeaks* was = PeaksOfRow(saved, i);
        const tStepPeaks* is = PeaksOfRow(log, i);
        ASSERT_EQ(was != nullptr, is != nullptr) << i;
        if (!is) continue;
        EXPECT_EQ(std::memcmp(&was->extremes, &is->extremes, sizeof was->extremes), 0) << i;
        ++matched;
    }
    EXPECT_GT(matched, 5);
    EXPECT_GE(RowPeakingAt(log, kHot), 0);
    ExpectPeaksHoldTheirRows(log);

    // Break rows are written with markers under their own stamps.
    const std::string bytes = PeakFileBytes(saved);
    for (int32_t i = 0; i <= saved.count; ++i) {
        if (!IsBreakRow(saved.rows[size_t(i)])) continue;
        int16_t high[kTempSlots];
        TDateTime time;
        std::memcpy(&time, bytes.data() + 8 + size_t(i) * 48, sizeof time);
        std::memcpy(high, bytes.data() + 8 + size_t(i) * 48 + 28, sizeof high);
        EXPECT_EQ(time, Value(saved.rows[size_t(i)].time));
        for (int16_t v : high) EXPECT_EQ(v, kNoValue16);
    }
}

// A save killed between the log's pair and its peaks file: the pair is newer
// than the peaks, and its rows were cropped in between. Each row finds the
// peaks saved under its stamp; the rows the peaks file never saw have none.
TEST_F(HistoryPeaksTest, PeaksOfAnOlderSaveAttachByStamp) {
    Overheat();
    const tT older = histories.log7d;
    WriteStepPeaks(older, dir.Path(), kLog7d.stem, false, events);

    tT newer = older;
    newer.rows.erase(newer.rows.begin(), newer.rows.begin() + 3);
    newer.rows2.erase(newer.rows2.begin(), newer.rows2.begin() + 3);
    newer.count -= 3;
    for (int i = 1; i <= 2; ++i) {
        tSample s;
        tSample2 s2;
        FillSample(s, s2, Value(older.rows[size_t(older.count)].time) + i * 300 * kSecond, kCalm);
        newer.rows.push_back(s);
        newer.rows2.push_back(s2);
        ++newer.count;
    }
    WriteStatsLog(newer, dir.Path(), kLog7d.stem, false, events);

    tT loaded = LogWithPeaks();
    ReadStatsLog(loaded, dir.Path(), kLog7d.stem, events, tLogLoad::ReadOnly);
    ReadStepPeaks(loaded, dir.Path(), kLog7d.stem, events, tLogLoad::ReadOnly);
    ASSERT_EQ(loaded.count, newer.count);
    for (int32_t i = 0; i <= loaded.count; ++i) {
        const tStepPeaks* is = PeaksOfRow(loaded, i);
        if (i + 3 > older.count) {
            EXPECT_EQ(is, nullptr) << i;
            continue;
        }
        const tStepPeaks* was = PeaksOfRow(older, i + 3);
        ASSERT_EQ(was != nullptr, is != nullptr) << i;
        if (is) {
            EXPECT_EQ(std::memcmp(&was->extremes, &is->extremes, sizeof was->extremes), 0) << i;
        }
    }
    EXPECT_GE(RowPeakingAt(loaded, kHot), 0);
}

// A damaged peaks file means "no peaks" for the rows it damages, and the
// rest keep theirs.
TEST_F(HistoryPeaksTest, DamagedPeaksFilesLeaveRowsWithoutPeaks) {
    Overheat();
    const tT& log = histories.log7d;
    const int32_t hotRow = RowPeakingAt(log, kHot);
    ASSERT_GT(hotRow, 0);
    const std::string good = PeakFileBytes(log);
    const size_t hotAt = 8 + size_t(hotRow) * 48;

    struct tCase {
        const char* name;
        std::function<void(std::string&)> damage;
        bool hotRowKeepsPeaks;
        bool othersKeepPeaks;
    };
    const tCase cases[] = {
        {"intact", [](std::string&) {}, true, true},
        {"wrong header", [](std::string& b) { b[0] = 'X'; }, false, false},
        {"empty file", [](std::string& b) { b.clear(); }, false, false},
        {"cut inside the last record", [](std::string& b) { b.resize(b.size() - 5); }, true, true},
        {"stamp out of range", [&](std::string& b) { std::memset(&b[hotAt], 0, 8); }, false, true},
        {"lowest above highest",
         [&](std::string& b) {
             const int16_t high = 1000;
             std::memcpy(&b[hotAt + 28], &high, sizeof high);
         },
         false, true},
        {"peaks that leave out the row's reading",
         [&](std::string& b) {
             const int16_t low = kHot - 1;
             std::memcpy(&b[hotAt + 8], &low, sizeof low);
         },
         false, true},
        {"records shifted by one",
         [&](std::string& b) { b.erase(8, 48); },
         true, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        c.damage(bytes);
        tT read = log;
        ClearPeaks(read);
        AttachStepPeaks(read, bytes, events);
        ExpectPeaksHoldTheirRows(read);
        EXPECT_EQ(PeaksOfRow(read, hotRow) != nullptr, c.hotRowKeepsPeaks);
        int others = 0;
        for (int32_t i = 1; i < log.count; ++i) {
            if (i != hotRow && PeaksOfRow(read, i)) ++others;
        }
        if (c.othersKeepPeaks) {
            EXPECT_GT(others, 2);
        } else {
            EXPECT_EQ(others, 0);
        }
    }
}

}  // namespace
}  // namespace cx::test
