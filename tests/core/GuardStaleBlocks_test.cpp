// A limit on a slot fed from a shared-memory block, judged through the whole
// reading pass and the guard: a block whose writer ended, or whose time stamp
// stands still, raises "lost" as a slot without a value does; values that
// change again clear it. The block is a real object in /dev/shm written
// through a mapping as its publishers write it; the writer's state and the
// clock are the test's.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/core/Guard.h"
#include "readings/BlockRivaTuner.h"
#include "readings/BlockTestHarness.h"
#include "readings/ReadingPass.h"
#include "readings/ValueBlock.h"

namespace cx {
namespace {

// A mapping of an existing block, written as its publisher writes it: no
// write call, so only the bytes tell that something changed.
class tMappedBlock {
public:
    tMappedBlock(std::string_view blockName, size_t size) : m_size(size) {
        const int fd = shm_open(SharedBlockObjectName(blockName).c_str(), O_RDWR, 0);
        if (fd < 0) return;
        void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (data != MAP_FAILED) m_data = static_cast<uint8_t*>(data);
    }
    ~tMappedBlock() {
        if (m_data) munmap(m_data, m_size);
    }
    tMappedBlock(const tMappedBlock&) = delete;
    tMappedBlock& operator=(const tMappedBlock&) = delete;

    bool Mapped() const { return m_data != nullptr; }
    template <typename T>
    void Put(size_t offset, T value) {
        std::memcpy(m_data + offset, &value, sizeof value);
    }

private:
    uint8_t* m_data = nullptr;
    size_t m_size;
};

class GuardStaleBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        m_harness.settings.AlarmReadings = 3;
        m_sources.idleSeconds = [] { return int64_t{-1}; };
    }

    // Runs `passes` passes `secondsApart` apart, `write` acting before each
    // (pass numbers from 1), and lists the guard's changes of `slot` as
    // "pass:level".
    std::string Run(int passes, double secondsApart, const std::string& slot,
                    const std::function<void(int pass)>& write) {
        std::string out;
        for (int pass = 1; pass <= passes; ++pass) {
            write(pass);
            m_harness.clock.Advance(secondsApart);
            ReadValues(m_harness.context, m_sources, false);
            for (const tAlarm& change : m_guard.Feed(GuardWatches(m_harness.rs, m_harness.settings),
                                                     m_harness.settings.AlarmReadings)) {
                if (change.slot != slot) continue;
                if (!out.empty()) out += ' ';
                out += std::to_string(pass) + ":" + std::string(AlarmLevelName(change.level));
            }
        }
        return out;
    }

    test::tShmPrefix m_prefix;
    test::tSystemReaderHarness m_harness;
    tReadingSources m_sources;
    tGuard m_guard;
    tWriterState m_writer = tWriterState::Alive;
};

TEST_F(GuardStaleBlocks, ValueBlockWithAWriterThatEndedIsLost) {
    tValueBlock block;
    ASSERT_TRUE(block.Create(m_harness.events));
    tMappedBlock writer(kValueBlock.name, kValueBlockSize);
    ASSERT_TRUE(writer.Mapped());
    auto source = std::make_unique<tValueBlockSource>();
    source->SetWriterProbe([this](const tBlockIdentity&) { return m_writer; });
    m_sources.valueBlock = std::move(source);
    m_harness.settings.critT[0] = 90;  // T1

    struct tCase {
        const char* what;
        tWriterState writer;
        bool varying;  // the writer puts a new temperature in before every pass
        const char* changes;
    };
    // Passes 10 s apart. Identical bytes are quiet after 30 s (pass 4); three
    // stale passes then raise "lost" (pass 6). A new value on pass 9 clears
    // it, and as it is beyond the limit, its third pass (11) is critical.
    const tCase cases[] = {
        {"writer gone, same bytes", tWriterState::Gone, false, "6:lost 9:cleared 11:critical"},
        {"writer alive, same bytes", tWriterState::Alive, false, "11:critical"},
        {"writer cannot be told, same bytes", tWriterState::Unknown, false, "11:critical"},
        {"writer gone, values vary", tWriterState::Gone, true, "11:critical"},
        {"writer alive, values vary", tWriterState::Alive, true, "11:critical"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_guard = tGuard{};
        m_writer = c.writer;
        // The last three passes lie beyond the limit: a slot judged by its
        // value shows its critical alarm rise there.
        const std::string changes = Run(11, 10, "T1", [&](int pass) {
            if (pass == 1 || c.varying || pass == 9) {
                writer.Put<double>(kValueBlockTempOffset, pass >= 9 ? 95.0 + pass : 40.0 + pass);
            }
        });
        EXPECT_EQ(changes, c.changes);
        // Each case begins after a change: a quiet block of the last case
        // would count from where it left.
        writer.Put<double>(kValueBlockTempOffset, 20.0);
        m_harness.clock.Advance(1);
        ReadValues(m_harness.context, m_sources, false);
    }
}

TEST_F(GuardStaleBlocks, FrozenTimeStampOfALiveWriterIsLost) {
    // A block of the known layout with one sensor whose name the default
    // fragments put into T4.
    test::tBlockBytes bytes(0x14 + 64);
    bytes.Put<uint32_t>(0, kRivaTunerSignature).Put<uint32_t>(4, 0x10000).Put<int32_t>(8, 1);
    bytes.PutText(0x14, "GPU temperature").Put<float>(0x14 + 0x38, 60.0f);
    test::tShmObject object(kRivaTunerBlock.name, bytes.Bytes());
    tMappedBlock writer(kRivaTunerBlock.name, bytes.Bytes().size());
    ASSERT_TRUE(writer.Mapped());
    auto source = std::make_unique<tRivaTunerSource>();
    source->SetWriterProbe([](const tBlockIdentity&) { return tWriterState::Alive; });
    m_sources.rivaTuner = std::move(source);
    m_harness.settings.critT[3] = 90;  // T4
    m_harness.settings.ReadRivaTuner = true;

    // A pass a minute. The stamp moves for three passes and stands still from
    // pass 4 (the last move seen on pass 3): five minutes later, on pass 8,
    // the block is stale; three stale passes raise "lost" on pass 10. The
    // stamp moves again on pass 13 and the alarm clears.
    const std::string changes = Run(14, 60, "T4", [&](int pass) {
        if (pass <= 3 || pass >= 13) writer.Put<uint32_t>(kRivaTunerTimeOffset, 1000 + pass);
    });
    EXPECT_EQ(changes, "10:lost 13:cleared");
    EXPECT_EQ(m_harness.rs.sample.T[3], 6000);  // the value itself stays as it was
}

}  // namespace
}  // namespace cx
