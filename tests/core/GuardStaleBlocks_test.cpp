// A limit on a slot fed from a shared-memory block, judged through the whole
// reading pass and the guard: a block whose writer ended, or whose time stamp
// stands still, gives no readings and raises "lost" as a slot without a value
// does; values that change again clear it. The blocks are real objects in
// /dev/shm written through mappings as their publishers write them.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/core/EmergencyRule.h"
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
};

// The value block written by real processes and read by passes a second
// apart, with the guard and the emergency power-off (5 s) behind them. The
// writer is looked for among the real processes. "n:level" is a change of
// T1's alarm in pass n, "n:countdown" the start of the countdown and
// "n:poweroff" the power action it ends in.
TEST_F(GuardStaleBlocks, ValueBlockWrittenByAProcessThatEnds) {
    using test::tWriterProcess;
    struct tCase {
        const char* what;
        double value;
        tWriterProcess::tAfter after;
        int endBefore;  // the pass before which a writer that stays is ended; 0: never
        const char* events;
    };
    // The writer writes before pass 2. A writer that ends gave one reading:
    // its bytes stand still on pass 3, the look finds no writer, and three
    // passes without a reading are "lost" (pass 5). A writer that runs gives
    // a reading on every pass, however still its temperature: critical after
    // three (pass 4), power action when the countdown runs out (pass 8); its
    // end is seen on the next pass, and "lost" does not stop the countdown.
    const tCase cases[] = {
        {"one 100 °C write, then the writer ends", 100, tWriterProcess::tAfter::Exit, 0, "5:lost"},
        {"a running writer whose 96 °C stands still", 96, tWriterProcess::tAfter::Stay, 0,
         "4:critical 4:countdown 8:poweroff"},
        {"a running writer at 96 °C that ends", 96, tWriterProcess::tAfter::Stay, 5,
         "4:critical 4:countdown 7:lost 8:poweroff"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::tSystemReaderHarness harness;
        harness.settings.AlarmReadings = 3;
        harness.settings.critT[0] = 90;  // T1
        tValueBlock block;
        ASSERT_TRUE(block.Create(harness.events));
        tReadingSources sources;
        sources.idleSeconds = [] { return int64_t{-1}; };
        sources.valueBlock = std::make_unique<tValueBlockSource>();
        tGuard guard;
        tEmergencyRule emergency;
        std::unique_ptr<tWriterProcess> writer;
        std::string out;
        const auto note = [&](int pass, std::string_view what) {
            if (!out.empty()) out += ' ';
            out += std::to_string(pass) + ":" + std::string(what);
        };
        for (int pass = 1; pass <= 15; ++pass) {
            if (pass == 2) {
                writer = std::make_unique<tWriterProcess>(
                    kValueBlock.name, tWriterProcess::tHold::Mapped, c.after,
                    tWriterProcess::tWrite{kValueBlockTempOffset, c.value});
                ASSERT_TRUE(writer->Ready());
            }
            if (pass == c.endBefore) writer->End();
            harness.clock.Advance(1);
            ReadValues(harness.context, sources, false);
            for (const tAlarm& change : guard.Feed(GuardWatches(harness.rs, harness.settings), 3)) {
                if (change.slot == "T1") note(pass, AlarmLevelName(change.level));
            }
            for (const std::optional<tEmergencyEvent>& event :
                 {emergency.Feed(guard.ActiveAlarms(), true, 5), emergency.Tick()}) {
                if (event && event->kind == tEmergencyKind::Started) note(pass, "countdown");
                if (event && event->kind == tEmergencyKind::Expired) note(pass, "poweroff");
            }
        }
        EXPECT_EQ(out, c.events);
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
    // The writer is this test program, which runs throughout.
    source->SetWriterSearch([](const tBlockIdentity&) {
        std::vector<tProcessWatch> found;
        if (std::optional<tProcessWatch> self = tProcessWatch::Of("/proc", getpid()))
            found.push_back(std::move(*self));
        return found;
    });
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
