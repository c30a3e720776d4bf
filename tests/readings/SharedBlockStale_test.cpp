#include "readings/SharedBlockStale.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "BlockTestHarness.h"
#include "readings/ReadingPass.h"
#include "readings/ValueBlock.h"
#include "support/PeerKeeper.h"

namespace cx {
namespace {

TEST(StaleBlock, WriterIsAskedOnlyForQuietBlocksAndNotOnEveryPass) {
    tStaleBlock judge;
    int asked = 0;
    const auto gone = [&] {
        ++asked;
        return tWriterState::Gone;
    };
    const tBlockLook same{true, false, 0};
    const tBlockLook changed{true, true, 0};
    uint64_t now = 1000;
    EXPECT_FALSE(judge.Judge(same, now, gone));  // the first look is a change
    for (int pass = 0; pass < 29; ++pass) EXPECT_FALSE(judge.Judge(same, now += 1000, gone));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(judge.Judge(same, now += 1000, gone));  // 30 s quiet
    for (int pass = 0; pass < 29; ++pass) EXPECT_TRUE(judge.Judge(same, now += 1000, gone));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(judge.Judge(same, now += 1000, gone));
    EXPECT_EQ(asked, 2);  // looked up again after 30 s
    EXPECT_FALSE(judge.Judge(changed, now += 1000, gone));
    // A block read before and not now is stale at once; one never read is not.
    EXPECT_TRUE(judge.Judge({false, false, 0}, now += 1000, gone));
    EXPECT_FALSE(tStaleBlock{}.Judge({false, false, 0}, now, gone));
    EXPECT_EQ(asked, 2);
}

TEST(StaleBlock, TimeStampCountsOnceSeenMoving) {
    const auto alive = [] { return tWriterState::Alive; };
    // A stamp that never moves (a field the publisher leaves alone) is no sign.
    tStaleBlock fixed;
    for (uint64_t minute = 0; minute <= 10; ++minute)
        EXPECT_FALSE(fixed.Judge({true, false, 77}, minute * 60'000, alive)) << minute;
    // One that moved and then stood still for five minutes is.
    tStaleBlock frozen;
    EXPECT_FALSE(frozen.Judge({true, true, 1}, 0, alive));
    EXPECT_FALSE(frozen.Judge({true, true, 2}, 1000, alive));
    EXPECT_FALSE(frozen.Judge({true, false, 2}, 1000 + tStaleBlock::kFrozenStampMs - 1, alive));
    EXPECT_TRUE(frozen.Judge({true, false, 2}, 1000 + tStaleBlock::kFrozenStampMs, alive));
    EXPECT_FALSE(frozen.Judge({true, true, 3}, 2000 + tStaleBlock::kFrozenStampMs, alive));
}

// A child process that holds a block, as a publisher does, until it is ended.
class tHolder {
public:
    enum class tHow { Open, Mapped };
    tHolder(const std::string& objectName, tHow how) {
        int ready[2];
        if (pipe(ready) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            test::DieWithTestProgram();
            close(ready[0]);
            const int fd = shm_open(objectName.c_str(), O_RDWR, 0);
            if (fd < 0) _exit(2);
            if (how == tHow::Mapped) {
                if (mmap(nullptr, 64, PROT_READ, MAP_SHARED, fd, 0) == MAP_FAILED) _exit(3);
                close(fd);
            }
            const char byte = 1;
            if (write(ready[1], &byte, 1) != 1) _exit(4);
            for (;;) pause();
        }
        close(ready[1]);
        char byte = 0;
        m_ready = m_pid > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~tHolder() { End(); }
    tHolder(const tHolder&) = delete;
    tHolder& operator=(const tHolder&) = delete;

    bool Ready() const { return m_ready; }
    void End() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

TEST(StaleBlock, WriterIsFoundAmongTheProcesses) {
    test::tShmPrefix prefix;
    const test::tBlockBytes bytes(64);
    test::tShmObject object("held", bytes.Bytes());
    const std::string objectName = SharedBlockObjectName("held");
    const tBlockIdentity block{kSharedMemoryFolder + objectName, geteuid()};
    // This process holds it too, and is no writer of its own readings.
    const int own = shm_open(objectName.c_str(), O_RDONLY, 0);
    ASSERT_GE(own, 0);
    EXPECT_EQ(ProcessWriterState("/proc", block), tWriterState::Gone);
    for (tHolder::tHow how : {tHolder::tHow::Open, tHolder::tHow::Mapped}) {
        tHolder holder(objectName, how);
        ASSERT_TRUE(holder.Ready());
        EXPECT_EQ(ProcessWriterState("/proc", block), tWriterState::Alive);
        holder.End();
        EXPECT_EQ(ProcessWriterState("/proc", block), tWriterState::Gone);
    }
    // One look at the processes serves the blocks of a pass: an answer is
    // kept for a second, then looked up afresh.
    {
        tHolder holder(objectName, tHolder::tHow::Mapped);
        ASSERT_TRUE(holder.Ready());
        const uint64_t at = 7'000'000'000;
        EXPECT_EQ(ProcessWriterStateAt("/proc", block, at), tWriterState::Alive);
        holder.End();
        EXPECT_EQ(ProcessWriterStateAt("/proc", block, at + kHeldBlocksMs - 1),
                  tWriterState::Alive);
        EXPECT_EQ(ProcessWriterStateAt("/proc", block, at + kHeldBlocksMs), tWriterState::Gone);
    }
    close(own);
    // Another user's block: its writer may be out of sight.
    if (geteuid() != 0) {
        EXPECT_EQ(ProcessWriterState("/proc", {block.path, geteuid() + 1}), tWriterState::Unknown);
    }
}

// The moments a block kept open between passes goes stale or fresh, seen in
// the slots of the value block's source.
class StaleBlockPass : public ::testing::Test {
protected:
    void SetUp() override {
        auto source = std::make_unique<tValueBlockSource>();
        source->SetWriterProbe([](const tBlockIdentity&) { return tWriterState::Alive; });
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
    auto gone = std::make_unique<tValueBlockSource>();
    gone->SetWriterProbe([](const tBlockIdentity&) { return tWriterState::Gone; });
    m_sources.valueBlock = std::move(gone);
    test::tShmObject object(kValueBlock.name, Block(45));
    for (int pass = 0; pass < 30; ++pass) EXPECT_FALSE(Pass()) << pass;
    EXPECT_TRUE(Pass());
    EXPECT_EQ(m_harness.rs.sample.T[0], 4500);
    EXPECT_FALSE(m_harness.rs.staleT[1]);
    EXPECT_EQ(m_harness.rs.sample.T[1], 3100);
}

}  // namespace
}  // namespace cx
