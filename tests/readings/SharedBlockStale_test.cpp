#include "readings/SharedBlockStale.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "BlockTestHarness.h"
#include "readings/ReadingPass.h"
#include "readings/SystemFiles.h"
#include "readings/ValueBlock.h"
#include "support/TempDir.h"

namespace cx {
namespace {

// The start time of a running process.
uint64_t StartTimeOf(pid_t pid) {
    std::string text;
    if (!ReadSystemFile("/proc/" + std::to_string(pid) + "/stat", text)) return 0;
    const std::optional<tProcessStat> stat = ParseProcessStat(text);
    return stat ? stat->startTime : 0;
}

TEST(ProcessStat, StateAndStartTimeFollowTheCommandName) {
    const std::string tail = " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 4242 19 20\n";
    struct tCase {
        const char* text;
        std::optional<char> state;
    };
    const std::string blanks = "7 (a b) S" + tail;
    const std::string parentheses = "7 (x) (y)) Z" + tail;
    const tCase cases[] = {
        {blanks.c_str(), 'S'},
        {parentheses.c_str(), 'Z'},
        {"7 (cut) S 1 2 3", std::nullopt},
        {"no command name", std::nullopt},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<tProcessStat> stat = ParseProcessStat(c.text);
        ASSERT_EQ(stat.has_value(), c.state.has_value());
        if (!stat) continue;
        EXPECT_EQ(stat->state, *c.state);
        EXPECT_EQ(stat->startTime, 4242u);
    }
}

// A process is watched until it ends, through a pidfd on the kernel's /proc
// and through its start time elsewhere (a /proc that is a copy, as under a
// --root tree): a zombie has ended, and so has a process whose id names
// another one.
TEST(ProcessWatch, SeesTheEndOfAProcess) {
    test::tShmPrefix prefix;
    test::tShmObject object("watched", std::vector<uint8_t>(64));
    const test::tTempDir copy;
    for (const bool kernelProc : {true, false}) {
        SCOPED_TRACE(kernelProc ? "pidfd" : "start time");
        test::tWriterProcess child("watched", test::tWriterProcess::tHold::Open,
                                   test::tWriterProcess::tAfter::Stay);
        ASSERT_TRUE(child.Ready());
        const pid_t pid = child.Pid();
        std::string procFolder = "/proc";
        if (!kernelProc) {
            procFolder = (copy / "proc").string();
            std::filesystem::create_directories(procFolder);
            std::filesystem::create_directory_symlink("/proc/" + std::to_string(pid),
                                                      procFolder + "/" + std::to_string(pid));
        }
        const uint64_t start = StartTimeOf(pid);
        ASSERT_NE(start, 0u);
        EXPECT_FALSE(tProcessWatch::Of(procFolder, pid, start + 1)) << "another process's id";
        std::optional<tProcessWatch> watch = tProcessWatch::Of(procFolder, pid);
        ASSERT_TRUE(watch);
        EXPECT_EQ(watch->HasPidfd(), kernelProc);
        EXPECT_FALSE(watch->Ended());
        // Killed and not yet reaped: a zombie.
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
        EXPECT_TRUE(watch->Ended());
        child.End();
        EXPECT_TRUE(watch->Ended());
        EXPECT_FALSE(tProcessWatch::Of(procFolder, pid, start));
    }
}

TEST(BlockWriters, AreTheOwnersProcessesThatHoldTheBlockForWriting) {
    test::tShmPrefix prefix;
    test::tShmObject object("held", std::vector<uint8_t>(64));
    const std::string objectName = SharedBlockObjectName("held");
    struct stat info {};
    ASSERT_EQ(stat((kSharedMemoryFolder + objectName).c_str(), &info), 0);
    const tBlockIdentity block{info.st_uid, info.st_dev, info.st_ino};
    // This process holds it too, and is no writer of its own readings (its
    // children inherit this descriptor: read-only, it makes none a writer).
    const int own = shm_open(objectName.c_str(), O_RDONLY, 0);
    ASSERT_GE(own, 0);
    EXPECT_TRUE(FindBlockWriters("/proc", block).empty());
    using tHold = test::tWriterProcess::tHold;
    struct tCase {
        const char* what;
        tHold hold;
        bool writer;
    };
    const tCase cases[] = {
        {"open for writing", tHold::Open, true},
        {"mapped writable", tHold::Mapped, true},
        {"open read-only: a reader", tHold::ReadOnly, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::tWriterProcess holder("held", c.hold, test::tWriterProcess::tAfter::Stay);
        ASSERT_TRUE(holder.Ready());
        std::vector<tProcessWatch> found = FindBlockWriters("/proc", block);
        if (!c.writer) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].Pid(), holder.Pid());
        EXPECT_FALSE(found[0].Ended());
        // Processes of other users are not looked into.
        EXPECT_TRUE(
            FindBlockWriters("/proc", {block.owner + 1, block.device, block.inode}).empty());
        holder.End();
        EXPECT_TRUE(found[0].Ended());
        EXPECT_TRUE(FindBlockWriters("/proc", block).empty());
    }
    close(own);
    // A pass holds even a block it opens with all access read-only, so the
    // passes of other programs are never taken for its writer.
    const std::optional<tSharedBlock> pass = tSharedBlock::OpenObject(objectName, true);
    ASSERT_TRUE(pass);
    EXPECT_EQ(fcntl(pass->Descriptor(), F_GETFL) & O_ACCMODE, O_RDONLY);
}

// The judge over sequences of passes. Each pass is one character:
//   'n' new bytes, the writer runs     'N' new bytes, the writer has ended
//   '-' same bytes, the writer runs    '_' same bytes, the writer has ended
//   'u' the block cannot be read
// The verdicts are 'S' (stale: no reading) or '.' (a reading), and the
// writer search is counted. The writer is a real process, ended at the
// first pass that says so.
TEST(StaleBlock, AReadingIsNewBytesOrARunningWriter) {
    struct tCase {
        const char* what;
        const char* passes;
        const char* verdicts;
        int searches;
    };
    const tCase cases[] = {
        {"a running writer whose temperature stands still", "n-----", "......", 1},
        {"the end of the writer is seen on the next pass", "n--___", "...SSS", 1},
        {"a last write, then the end", "n-N__", "...SS", 2},
        {"a new write after the writer ended starts afresh", "n-_N__", "..S.SS", 2},
        {"first seen after its writer ended", "___", "SSS", 1},
        {"changing bytes need no writer", "NNNN", "S...", 1},
        {"read before and not now", "n-u", "..S", 1},
        {"never read", "uu", "..", 0},
    };
    test::tShmPrefix prefix;
    test::tShmObject object("judged", std::vector<uint8_t>(64));
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::tWriterProcess writer("judged", test::tWriterProcess::tHold::Open,
                                    test::tWriterProcess::tAfter::Stay);
        ASSERT_TRUE(writer.Ready());
        const pid_t pid = writer.Pid();
        const uint64_t start = StartTimeOf(pid);
        tStaleBlock judge;
        int searches = 0;
        const auto search = [&] {
            ++searches;
            std::vector<tProcessWatch> found;
            if (std::optional<tProcessWatch> watch = tProcessWatch::Of("/proc", pid, start))
                found.push_back(std::move(*watch));
            return found;
        };
        std::string verdicts;
        uint64_t now = 0;
        for (const char* pass = c.passes; *pass != '\0'; ++pass) {
            if (*pass == 'N' || *pass == '_') writer.End();
            judge.Look({*pass != 'u', *pass == 'n' || *pass == 'N', 0}, now += 1000);
            verdicts += judge.Stale(search) ? 'S' : '.';
        }
        EXPECT_EQ(verdicts, c.verdicts);
        EXPECT_EQ(searches, c.searches);
    }
}

TEST(StaleBlock, TimeStampCountsOnceSeenMoving) {
    const auto running = [] {
        std::vector<tProcessWatch> found;
        if (std::optional<tProcessWatch> self = tProcessWatch::Of("/proc", getpid()))
            found.push_back(std::move(*self));
        return found;
    };
    // A stamp that never moves (a field the publisher leaves alone) is no sign.
    tStaleBlock fixed;
    for (uint64_t minute = 0; minute <= 10; ++minute) {
        fixed.Look({true, false, 77}, minute * 60'000);
        EXPECT_FALSE(fixed.Stale(running)) << minute;
    }
    // One that moved and then stood still for five minutes is.
    struct tStep {
        tBlockLook look;
        uint64_t at;
        bool stale;
    };
    const tStep steps[] = {
        {{true, true, 1}, 0, false},
        {{true, true, 2}, 1000, false},
        {{true, false, 2}, 1000 + tStaleBlock::kFrozenStampMs - 1, false},
        {{true, false, 2}, 1000 + tStaleBlock::kFrozenStampMs, true},
        {{true, true, 3}, 2000 + tStaleBlock::kFrozenStampMs, false},
    };
    tStaleBlock frozen;
    for (const tStep& step : steps) {
        frozen.Look(step.look, step.at);
        EXPECT_EQ(frozen.Stale(running), step.stale) << step.at;
    }
}

// The moments a block kept open between passes goes stale or fresh, seen in
// the slots of the value block's source.
class StaleBlockPass : public ::testing::Test {
protected:
    void SetUp() override {
        auto source = std::make_unique<tValueBlockSource>();
        m_source = source.get();
        // The writer is this test program, which runs throughout.
        m_source->SetWriterSearch([this](const tBlockIdentity&) {
            ++m_searches;
            std::vector<tProcessWatch> found;
            if (std::optional<tProcessWatch> self = tProcessWatch::Of("/proc", getpid()))
                found.push_back(std::move(*self));
            return found;
        });
        m_sources.valueBlock = std::move(source);
        m_sources.idleSeconds = [] { return int64_t{-1}; };
    }
    // One pass a second later; true when T1 is marked stale afterwards.
    bool Pass() {
        m_harness.clock.Advance(1);
        ReadValues(m_harness.context, m_sources, false);
        return m_harness.rs.staleT[0];
    }
    std::vector<uint8_t> Block(double t1) {
        std::vector<uint8_t> bytes(kValueBlockSize);
        FillValueBlockMarkers(bytes.data());
        std::memcpy(bytes.data() + kValueBlockTempOffset, &t1, sizeof t1);
        return bytes;
    }

    test::tShmPrefix m_prefix;
    test::tSystemReaderHarness m_harness;
    tReadingSources m_sources;
    tValueBlockSource* m_source = nullptr;
    int m_searches = 0;
};

TEST_F(StaleBlockPass, RemovedOrCutShortIsStaleAtOnceAndANewBlockIsFresh) {
    auto object = std::make_unique<test::tShmObject>(kValueBlock.name, Block(45));
    EXPECT_FALSE(Pass());
    EXPECT_EQ(m_harness.rs.sample.T[0], 4500);
    EXPECT_FALSE(m_harness.rs.staleT[1]);  // no value from the block: not its slot

    object.reset();  // removed: the value stays, stale
    EXPECT_TRUE(Pass());
    EXPECT_EQ(m_harness.rs.sample.T[0], 4500);

    // Made anew with the very same bytes: another object, fresh.
    object = std::make_unique<test::tShmObject>(kValueBlock.name, Block(45));
    EXPECT_FALSE(Pass());
    EXPECT_FALSE(Pass());

    // Cut shorter than its layout while open: the read fails, stale.
    const std::string name = SharedBlockObjectName(kValueBlock.name);
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 100), 0);
    EXPECT_TRUE(Pass());
    // Back to its size and written again: fresh.
    const std::vector<uint8_t> bytes = Block(46);
    ASSERT_EQ(ftruncate(fd, kValueBlockSize), 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    close(fd);
    EXPECT_FALSE(Pass());
    EXPECT_EQ(m_harness.rs.sample.T[0], 4600);
}

TEST_F(StaleBlockPass, SlotsTakeTheVerdictOfTheSourceThatLastWroteThem) {
    // An earlier live source writes T1 and T2 on every pass; the block, whose
    // writer is gone, overrides T1 and has nothing for T2.
    class tLive : public IReadingSource {
    public:
        void Read(tReadingContext& context) override {
            context.rs.sample.T[0] = 3000;
            context.rs.sample.T[1] = 3100;
        }
    };
    m_harness.settings.ReadSpeedFan = true;
    m_sources.speedFan = std::make_unique<tLive>();
    m_source->SetWriterSearch([](const tBlockIdentity&) { return std::vector<tProcessWatch>{}; });
    test::tShmObject object(kValueBlock.name, Block(45));
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_TRUE(Pass()) << pass;
        EXPECT_EQ(m_harness.rs.sample.T[0], 4500);
        EXPECT_FALSE(m_harness.rs.staleT[1]);
        EXPECT_EQ(m_harness.rs.sample.T[1], 3100);
    }
}

// The monitor's own value block with no outside program gives no value, so
// it is never judged and no process is looked into, however long it runs;
// the first value an outside program writes makes it judged, and the writer
// is looked for once, on the first pass its bytes stand still.
TEST_F(StaleBlockPass, ABlockNeverWrittenIsNeverJudged) {
    tValueBlock block;
    ASSERT_TRUE(block.Create(m_harness.events));
    for (int pass = 0; pass < 100; ++pass) Pass();
    EXPECT_EQ(m_searches, 0);

    test::tWriterProcess writer(kValueBlock.name, test::tWriterProcess::tHold::Mapped,
                                test::tWriterProcess::tAfter::Exit,
                                test::tWriterProcess::tWrite{kValueBlockTempOffset, 45.5});
    ASSERT_TRUE(writer.Ready());
    EXPECT_FALSE(Pass());
    EXPECT_EQ(m_harness.rs.sample.T[0], 4550);
    EXPECT_EQ(m_searches, 0);
    for (int pass = 0; pass < 10; ++pass) Pass();
    EXPECT_EQ(m_searches, 1);
}

}  // namespace
}  // namespace cx
