// The history file pairs: format, backups, legacy files and every failure rule of loading.
#include "monitor/core/HistoryFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <thread>

#include "core/CoreFixture.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;

// Each test uses the shared core fixture: files go to its temporary folder `dir`, and log lines to
// `events`, which Logged, Events and ClearEvents inspect.
class HistoryFilesTest : public tCoreFixture {
protected:
    // A log of `rows` rows, 20 s apart, slot T1 holding the row's index.
    static tT MakeLog(int rows, TDateTime start = kMarch10At15) {
        // ResetLog first, so that each row's increment of `count` starts from the empty log's
        // value.
        tT log;
        ResetLog(log);
        for (int i = 0; i < rows; ++i) {
            tSample s;
            tSample2 s2;
            // Rows are 20 s apart and T1 holds the row's index. ActiveSeconds also holds the
            // index, so a test can tell which second row ended up paired with which main row.
            FillSample(s, s2, start + i * 20 * kSecond, static_cast<int16_t>(i));
            s2.ActiveSeconds = i;
            log.rows.push_back(s);
            log.rows2.push_back(s2);
            ++log.count;
        }
        return log;
    }
    std::string Stem() const { return kLog8h.stem; }
    std::string Read(const std::string& name) const { return dir.Read(name); }
    // Loads in ReadOnly mode, so checking the result changes nothing in the folder.
    tT ReadBack() const {
        tT read;
        ReadStatsLog(read, dir.Path(), Stem(), events, tLogLoad::ReadOnly);
        return read;
    }

    // A temporary file that a save killed before its rename left behind.
    static constexpr const char* kLeftover = ".Calorix8h.log6.tmp-Xy12Zw";

    // The pair is lost; its backup holds three rows, and a killed save left a
    // temporary file beside it.
    void LoseThePairKeepingItsBackup() {
        // The first save makes a three-row pair. The second save backs that pair up and writes two
        // rows. Removing the main pair then leaves the three-row backup as the only copy.
        WriteStatsLog(MakeLog(3), dir.Path(), Stem(), false, events);
        WriteStatsLog(MakeLog(2), dir.Path(), Stem(), true, events);
        fs::remove(dir / "Calorix8h.log6");
        fs::remove(dir / "Calorix8h.log7");
        // The leftover holds one real main row, so it looks like a save cut short and not like
        // random bytes.
        dir.Write(kLeftover, MainRowBytes(MakeLog(1)));
        // Cleared so that the tests see only the lines of the load that follows.
        ClearEvents();
    }

    // Every file of the settings folder with its content.
    std::map<std::string, std::string> Snapshot() const {
        // Maps each file name to its content, so comparing two snapshots catches any file added,
        // removed or changed.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            files[entry.path().filename().string()] = Read(entry.path().filename().string());
        }
        return files;
    }
};

TEST_F(HistoryFilesTest, WritesPlainRowsAndReadsThemBack) {
    const tT written = MakeLog(5);
    WriteStatsLog(written, dir.Path(), Stem(), false, events);
    const std::string main = Read("Calorix8h.log6");
    const std::string second = Read("Calorix8h.log7");
    // A main row takes 141 bytes and a second row 172 bytes, so five rows make 705 and 860 bytes.
    ASSERT_EQ(main.size(), 5 * 141u);
    ASSERT_EQ(second.size(), 5 * 172u);
    // Row 3's slot T1 sits at offset 8 of its record, little-endian.
    int16_t t1 = 0;
    // Row 3 starts at 3 * 141 = 423, so T1 sits at byte 431.
    std::memcpy(&t1, main.data() + 3 * 141 + 8, 2);
    EXPECT_EQ(t1, 3);
    EXPECT_TRUE(Logged("Writing " + (dir / "Calorix8h.log6").string()));
    EXPECT_TRUE(Logged("Writing " + (dir / "Calorix8h.log7").string()));
    // No backup is made unless the save asks for one.
    EXPECT_FALSE(fs::exists(dir / "Calorix8h.log6.backup"));

    tT read;
    ReadStatsLog(read, dir.Path(), Stem(), events, tLogLoad::ReadOnly);
    // `count` holds the index of the last row, so five rows read back as 4.
    ASSERT_EQ(read.count, 4);
    EXPECT_EQ(read.cropLimit, 7);
    // A bytewise comparison of whole records, so every field must come back exactly as written.
    EXPECT_EQ(std::memcmp(read.rows.data(), written.rows.data(), 5 * sizeof(tSample)), 0);
    EXPECT_EQ(std::memcmp(read.rows2.data(), written.rows2.data(), 5 * sizeof(tSample2)), 0);
    EXPECT_TRUE(Logged("Loading " + (dir / "Calorix8h.log6").string()));
    EXPECT_TRUE(Logged("Loading " + (dir / "Calorix8h.log7").string()));
}

TEST_F(HistoryFilesTest, BackupKeepsThePreviousPair) {
    WriteStatsLog(MakeLog(2), dir.Path(), Stem(), false, events);
    const std::string oldMain = Read("Calorix8h.log6");
    const std::string oldSecond = Read("Calorix8h.log7");
    WriteStatsLog(MakeLog(3), dir.Path(), Stem(), true, events);
    // The backups hold the two-row pair as it was before the three-row save replaced it.
    EXPECT_EQ(Read("Calorix8h.log6.backup"), oldMain);
    EXPECT_EQ(Read("Calorix8h.log7.backup"), oldSecond);
    EXPECT_EQ(Read("Calorix8h.log6").size(), 3 * 141u);

    // A save without backups leaves the backups alone.
    WriteStatsLog(MakeLog(4), dir.Path(), Stem(), false, events);
    // A save with the backup flag off leaves the existing backups untouched.
    EXPECT_EQ(Read("Calorix8h.log6.backup"), oldMain);
}

TEST_F(HistoryFilesTest, WritingDeletesOlderGenerations) {
    // Older file names of the same stem. A file of another stem ("Calorix7d") must survive, so the
    // cleanup is limited to this log's stem.
    const char* legacy[] = {"Calorix8h.log",  "Calorix8h.log.backup",
                            "Calorix8h.log2", "Calorix8h.log3.backup",
                            "Calorix8h.log5", "Calorix8h.log5.backup"};
    for (const char* name : legacy) dir.Write(name, "old");
    dir.Write("Calorix7d.log2", "other log");
    tT empty;
    ResetLog(empty);
    // A reset log with no rows: the older generations go even though no new pair is written.
    WriteStatsLog(empty, dir.Path(), Stem(), false, events);
    for (const char* name : legacy) EXPECT_FALSE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::exists(dir / "Calorix7d.log2"));
    // An empty log writes no pair.
    EXPECT_FALSE(fs::exists(dir / "Calorix8h.log6"));
}

TEST_F(HistoryFilesTest, LegacyMarkersReadAsNoValue) {
    tT log = MakeLog(1);
    // The V fields use 0 and 25500 as no-value markers, but -1 is an ordinary value.
    log.rows[0].V[0] = 0;
    log.rows[0].V[1] = 25500;
    log.rows[0].V[2] = -1;
    // In F only 255 is a marker; 256 is an ordinary value. A T value of 0 is not a marker either.
    log.rows[0].F[0] = 255;
    log.rows[0].F[1] = 256;
    log.rows[0].T[0] = 0;
    WriteStatsLog(log, dir.Path(), Stem(), false, events);
    tT read;
    ReadStatsLog(read, dir.Path(), Stem(), events, tLogLoad::ReadOnly);
    // One row reads back as a count of 0, the index of that row.
    ASSERT_EQ(read.count, 0);
    EXPECT_EQ(Value(read.rows[0].V[0]), kNoValue16);
    EXPECT_EQ(Value(read.rows[0].V[1]), kNoValue16);
    EXPECT_EQ(Value(read.rows[0].V[2]), -1);
    EXPECT_EQ(Value(read.rows[0].F[0]), kNoValue16);
    EXPECT_EQ(Value(read.rows[0].F[1]), 256);
    EXPECT_EQ(Value(read.rows[0].T[0]), 0);
}

// A second file that does not fit its main file: rows without a partner get
// no-value second rows, each with its log line.
struct tSecondFileCase {
    // Also the name of the case as instantiated below.
    const char* fault;
    int secondRows;     // rows of the second file
    int secondStart;    // index of the main row its first row belongs to
    int wantPartnered;  // rows that keep their second row
    const char* line;   // logged once per row without partner
    int lines;
};

class SecondFileTest : public HistoryFilesTest,
                       public ::testing::WithParamInterface<tSecondFileCase> {};

TEST_P(SecondFileTest, RowsWithoutPartnerGetNoValue) {
    const tSecondFileCase& c = GetParam();
    // Four main rows. The second file is then overwritten with rows from a log shifted by
    // `secondStart` rows.
    WriteStatsLog(MakeLog(4), dir.Path(), Stem(), false, events);
    // A start of -1 puts the first second row 20 s before the first main row, so no pair shares a
    // time.
    const tT other = MakeLog(c.secondRows, kMarch10At15 + c.secondStart * 20 * kSecond);
    dir.Write("Calorix8h.log7", SecondRowBytes(other));
    ClearEvents();

    tT read;
    ReadStatsLog(read, dir.Path(), Stem(), events, tLogLoad::ReadOnly);
    // The main file alone decides the row count, whatever the second file holds.
    ASSERT_EQ(read.count, 3);
    for (int i = 0; i < 4; ++i) {
        // Every second row takes its main row's time, including those filled with no-value.
        EXPECT_DOUBLE_EQ(Value(read.rows2[i].time), Value(read.rows[i].time));
        if (i < c.wantPartnered) {
            EXPECT_EQ(Value(read.rows2[i].ActiveSeconds), i) << i;
        } else {
            EXPECT_EQ(Value(read.rows2[i].ActiveSeconds), kNoValue32) << i;
            EXPECT_EQ(Value(read.rows2[i].Reserved1[0]), kNoValue32) << i;
        }
    }
    int found = 0;
    for (const std::string& line : Events()) found += line == c.line;
    EXPECT_EQ(found, c.lines);
}

// A file three rows long leaves main row 3 unpaired and logs one "Read beyond end" line. Five rows
// from row 0 pair all four, and the extra row at the end is ignored without a line. Five rows from
// -1 mismatch every pair and log four "Time mismatch" lines.
INSTANTIATE_TEST_SUITE_P(Cases, SecondFileTest,
                         ::testing::Values(tSecondFileCase{"one_row_shorter", 3, 0, 3,
                                                           "rsl3 Read beyond end of file", 1},
                                           tSecondFileCase{"one_row_longer_at_the_end", 5, 0, 4, "",
                                                           0},
                                           tSecondFileCase{"one_row_longer_at_the_front", 5, -1, 0,
                                                           "rsl3 Time mismatch", 4}),
                         [](const auto& info) { return std::string(info.param.fault); });

// A missing second file gives second rows of zeros, time included. This differs from a mismatched
// file, whose unpaired rows get no-value markers and the main row's time.
TEST_F(HistoryFilesTest, MissingSecondFileGivesZeroSecondRows) {
    WriteStatsLog(MakeLog(2), dir.Path(), Stem(), false, events);
    fs::remove(dir / "Calorix8h.log7");
    tT read;
    ReadStatsLog(read, dir.Path(), Stem(), events, tLogLoad::ReadOnly);
    ASSERT_EQ(read.count, 1);
    EXPECT_EQ(Value(read.rows2[1].time), 0);
    EXPECT_EQ(Value(read.rows2[1].ActiveSeconds), 0);
}

// With no main file, the log passed in keeps its rows, count and cropLimit. The orphan second file
// is not even opened, so nothing is logged.
TEST_F(HistoryFilesTest, MissingMainFileLeavesTheLog) {
    dir.Write("Calorix8h.log7", SecondRowBytes(MakeLog(2)));
    tT log = MakeLog(3);
    log.cropLimit = 55;
    ReadStatsLog(log, dir.Path(), Stem(), events, tLogLoad::ReadOnly);
    EXPECT_EQ(log.count, 2);
    EXPECT_EQ(log.cropLimit, 55);
    EXPECT_TRUE(Events().empty());
}

// Maintenance mode copies each backup back into place, logs each restore and deletes the leftover
// temporary file. The log then holds the backup's three rows.
TEST_F(HistoryFilesTest, MaintenanceRestoresLostFilesAndRemovesLeftovers) {
    LoseThePairKeepingItsBackup();
    tT read;
    ReadStatsLog(read, dir.Path(), Stem(), events, tLogLoad::Maintenance);
    EXPECT_EQ(read.count, 2);
    EXPECT_EQ(Value(read.rows2[2].ActiveSeconds), 2);
    const std::string a = (dir / "Calorix8h.log6").string();
    const std::string b = (dir / "Calorix8h.log7").string();
    EXPECT_TRUE(Logged("Restoring backup: " + a + ".backup -> " + a));
    EXPECT_TRUE(Logged("Restoring backup: " + b + ".backup -> " + b));
    EXPECT_EQ(Read("Calorix8h.log6"), Read("Calorix8h.log6.backup"));
    EXPECT_EQ(Read("Calorix8h.log7"), Read("Calorix8h.log7.backup"));
    EXPECT_FALSE(fs::exists(dir / kLeftover));
}

// cxrender or any other program beside the monitor: it loads the backup where
// it lies and changes nothing in the folder, not even a stale leftover.
TEST_F(HistoryFilesTest, ReaderLoadsTheBackupAndLeavesTheFolderAlone) {
    // The snapshot is taken before the load, so any file the load creates, restores or deletes
    // shows up as a difference.
    LoseThePairKeepingItsBackup();
    const std::map<std::string, std::string> before = Snapshot();
    tTempDir elsewhere;
    // The reader logs to a folder of its own, so its event file cannot change the snapshot.
    tEventLog readerEvents(elsewhere / "CXEvents.txt", debug, clock);
    tT read;
    ReadStatsLog(read, dir.Path(), Stem(), readerEvents, tLogLoad::ReadOnly);
    ASSERT_EQ(read.count, 2);
    EXPECT_EQ(Value(read.rows[2].T[0]), 2);
    EXPECT_EQ(Value(read.rows2[2].ActiveSeconds), 2);
    EXPECT_EQ(Snapshot(), before);
    const std::string events = elsewhere.Read("CXEvents.txt");
    // The reader opened the backups directly. Each load line ends in CRLF.
    for (const char* file : {"Calorix8h.log6.backup", "Calorix8h.log7.backup"}) {
        EXPECT_NE(events.find("] Loading " + (dir / file).string() + "\r\n"), std::string::npos)
            << events;
    }
}

// The monitor saves a long log again and again while a reader loads the same
// folder in a loop: no save may lose its temporary file to the reader.
TEST_F(HistoryFilesTest, ReaderNeverBreaksAWritersSave) {
    // 20000 rows make each save long enough for the reader's loads to overlap it.
    tT log = MakeLog(20000);
    tTempDir writerLogDir;
    tEventLog writerEvents(writerLogDir / "CXEvents.txt", debug, clock);
    WriteStatsLog(log, dir.Path(), Stem(), false, writerEvents);
    std::atomic<bool> writing{true};
    std::atomic<int> loads{0};
    std::atomic<int> wrongLoads{0};
    std::thread reader([&] {
        const bool quiet = false;
        const tEventLog readerEvents("/dev/null", quiet);
        while (writing) {
            tT read;
            ReadStatsLog(read, dir.Path(), Stem(), readerEvents, tLogLoad::ReadOnly);
            // A load counts as wrong unless it has all 20000 rows and the last row keeps its own
            // second row.
            if (read.count != 19999 || Value(read.rows2[19999].ActiveSeconds) != 19999) {
                ++wrongLoads;
            }
            ++loads;
        }
    });
    // The saves start once the reader is under way, so the two overlap.
    while (loads == 0) std::this_thread::yield();
    for (int save = 0; save < 40; ++save) {
        log.rows[0].T[0] = int16_t(save);
        // Even saves make backups, so the reader races both kinds of save.
        WriteStatsLog(log, dir.Path(), Stem(), save % 2 == 0, writerEvents);
    }
    writing = false;
    reader.join();
    const std::string lines = writerLogDir.Read("CXEvents.txt");
    // "wsl1 " begins the line of a failed save (see the last test), so no save may have failed.
    EXPECT_EQ(lines.find("wsl1 "), std::string::npos) << lines;
    // The last save wrote 39 into row 0's T1.
    EXPECT_EQ(Value(ReadBack().rows[0].T[0]), 39);
    EXPECT_EQ(wrongLoads, 0);
    // More than one load shows that the reader actually ran during the saves.
    EXPECT_GT(loads, 1);
}

// Times no working clock writes. Such a row is read as a break row stamped
// with the time of the row before it (0 for the first row) and its partner
// goes with it; the rows around it keep theirs.
TEST_F(HistoryFilesTest, RowsWithImplausibleTimesReadAsBreakRows) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct tCase {
        const char* name;
        TDateTime time;
        int row;
        bool plausible;
    };
    // The valid range includes kFirstRowTime and excludes kRowTimeLimit. Each bound is tested from
    // both sides.
    const tCase cases[] = {
        {"not_a_number", nan, 2, false},
        {"not_a_number_in_the_first_row", nan, 0, false},
        {"plus_infinity", infinity, 2, false},
        {"minus_infinity", -infinity, 2, false},
        {"plus_1e300", 1e300, 2, false},
        {"minus_1e300", -1e300, 2, false},
        {"zero", 0, 2, false},
        {"last_second_of_1989", kFirstRowTime - kSecond, 2, false},
        {"first_moment_of_2201", kRowTimeLimit, 2, false},
        {"first_moment_of_1990", kFirstRowTime, 2, true},
        {"last_second_of_2200", kRowTimeLimit - kSecond, 2, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        tT written = MakeLog(4);
        // Both files get the same bad time, so the pair still matches and only the range check can
        // reject the row.
        written.rows[size_t(c.row)].time = c.time;
        written.rows2[size_t(c.row)].time = c.time;
        WriteStatsLog(written, dir.Path(), Stem(), false, events);
        const tT read = ReadBack();
        ASSERT_EQ(read.count, 3);
        for (int i = 0; i < 4; ++i) {
            // A rejected row is compared with the expected break row below. Every other row must
            // come back unchanged.
            if (i == c.row && !c.plausible) continue;
            EXPECT_EQ(std::memcmp(&read.rows[i], &written.rows[i], sizeof(tSample)), 0) << i;
            EXPECT_EQ(std::memcmp(&read.rows2[i], &written.rows2[i], sizeof(tSample2)), 0) << i;
        }
        if (c.plausible) continue;
        // A break row in row 0 has no row before it, so its stamp is 0.
        const TDateTime stamp = c.row == 0 ? 0 : Value(written.rows[c.row - 1].time);
        tSample breakRow;
        tSample2 breakRow2;
        // Builds the pair a rejected row must read back as. Its partner is replaced too.
        MakeBreakRow(stamp, breakRow, breakRow2);
        EXPECT_EQ(std::memcmp(&read.rows[c.row], &breakRow, sizeof breakRow), 0);
        EXPECT_EQ(std::memcmp(&read.rows2[c.row], &breakRow2, sizeof breakRow2), 0);
        EXPECT_TRUE(Logged("rsl1 Time out of range"));
        // Cleared so that the next case cannot pass on this case's "rsl1" line.
        ClearEvents();
    }
}

TEST_F(HistoryFilesTest, TrailingPartialMainRowIsDropped) {
    const tT log = MakeLog(3);
    // The 100 stray bytes are less than one 141-byte row, so the reader drops them and keeps three
    // whole rows.
    dir.Write("Calorix8h.log6", MainRowBytes(log) + std::string(100, 'x'));
    dir.Write("Calorix8h.log7", SecondRowBytes(log));
    tT read;
    ReadStatsLog(read, dir.Path(), Stem(), events, tLogLoad::ReadOnly);
    EXPECT_EQ(read.count, 2);
    EXPECT_EQ(read.cropLimit, 5);
    EXPECT_EQ(Value(read.rows2[2].ActiveSeconds), 2);
}

TEST_F(HistoryFilesTest, EmptyMainFileGivesAnEmptyLog) {
    // An empty file replaces whatever the log held. A missing file, by contrast, leaves the log as
    // it was.
    dir.Write("Calorix8h.log6", "");
    tT read = MakeLog(3);
    ReadStatsLog(read, dir.Path(), Stem(), events, tLogLoad::ReadOnly);
    EXPECT_EQ(read.count, -1);
    EXPECT_TRUE(read.rows.empty());
    EXPECT_EQ(read.cropLimit, 2);
}

TEST_F(HistoryFilesTest, FailedWriteKeepsTheOldPairAndLogs) {
    WriteStatsLog(MakeLog(2), dir.Path(), Stem(), false, events);
    const std::string oldSecond = Read("Calorix8h.log7");
    // A folder in the main file's place makes its replacement fail.
    fs::remove(dir / "Calorix8h.log6");
    // With a directory in the main file's place, the rename onto it fails.
    fs::create_directory(dir / "Calorix8h.log6");
    WriteStatsLog(MakeLog(3), dir.Path(), Stem(), false, events);
    // The second file keeps its old bytes too, so the failed save leaves the pair as it was.
    EXPECT_EQ(Read("Calorix8h.log7"), oldSecond);
    bool logged = false;
    // `rfind` from position 0 checks that the line begins with the prefix.
    for (const std::string& line : Events()) logged |= line.rfind("wsl1 ", 0) == 0;
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace cx::test
