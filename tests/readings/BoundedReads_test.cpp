#include "readings/BoundedReads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cx {
namespace {

using namespace std::chrono_literals;

// Reads that hang until the test lets them go, as a driver stuck on its bus.
// What the reads touch is shared with them: a worker may still be in one
// when the test ends.
class tHangingDriver {
public:
    ~tHangingDriver() { Release(); }
    std::function<bool(std::string&)> Read() {
        return [gate = m_gate](std::string& into) {
            std::unique_lock lock(gate->mutex);
            ++gate->calls;
            gate->changed.wait(lock, [&] { return gate->released; });
            into = "41000\n";
            return true;
        };
    }
    void Release() {
        std::lock_guard lock(m_gate->mutex);
        m_gate->released = true;
        m_gate->changed.notify_all();
    }
    int Calls() const {
        std::lock_guard lock(m_gate->mutex);
        return m_gate->calls;
    }

private:
    struct tGate {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int calls = 0;
    };
    std::shared_ptr<tGate> m_gate = std::make_shared<tGate>();
};

std::function<bool(std::string&)> Healthy(const char* text) {
    return [text](std::string& into) {
        into = text;
        return true;
    };
}

// Polls until `done`; the deadline only guards against a hang.
template <typename F>
bool Eventually(F done) {
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(5ms)) {
        if (done()) return true;
    }
    return done();
}

TEST(BoundedReads, AHungReadIsLostOnceAndHidesNoOtherFile) {
    // A budget generous enough for a healthy read on a busy machine.
    tBoundedReads reads(tReadBudget{1s, 1s, 8});
    tHangingDriver driver;
    std::string buffer;
    ASSERT_TRUE(reads.Read("temp1_input", Healthy("38000\n"), buffer));
    EXPECT_EQ(buffer, "38000\n");

    EXPECT_FALSE(reads.Read("temp2_input", driver.Read(), buffer));
    EXPECT_TRUE(buffer.empty());
    EXPECT_TRUE(reads.Stuck("temp2_input"));
    // The other files still answer, on another worker.
    ASSERT_TRUE(reads.Read("temp1_input", Healthy("39000\n"), buffer));
    EXPECT_EQ(buffer, "39000\n");
    // The stuck file is not asked again while its read hangs.
    EXPECT_FALSE(reads.Read("temp2_input", driver.Read(), buffer));

    driver.Release();
    ASSERT_TRUE(Eventually([&] { return !reads.Stuck("temp2_input"); }));
    EXPECT_EQ(driver.Calls(), 1);
    ASSERT_TRUE(reads.Read("temp2_input", driver.Read(), buffer));
    EXPECT_EQ(buffer, "41000\n");
    EXPECT_EQ(driver.Calls(), 2);
    // The worker freed by the late answer is not kept beside the other.
    EXPECT_TRUE(Eventually([&] { return reads.Workers() == 1; }));
}

// A batch goes to one worker; a hung file in it fails once, the files
// after it come back unasked for their own reads, and the next batch skips
// the hung file until its read returns.
TEST(BoundedReads, AHungFileEndsABatchForItselfAlone) {
    tBoundedReads reads(tReadBudget{1s, 1s, 8});
    tHangingDriver driver;
    const auto batch = [&](std::function<bool(std::string&)> second) {
        std::vector<tEachRead> files(3);
        const std::function<bool(std::string&)> reads[3] = {Healthy("30000\n"), std::move(second),
                                                            Healthy("1200\n")};
        const char* names[3] = {"temp1_input", "temp2_input", "fan1_input"};
        for (size_t i = 0; i < 3; ++i) {
            struct tRead : IFileRead {
                std::function<bool(std::string&)> read;
                bool Read(const std::string&, std::string& into) override { return read(into); }
            };
            auto read = std::make_shared<tRead>();
            read->read = reads[i];
            files[i].file = names[i];
            files[i].read = read;
        }
        return files;
    };
    std::vector<tEachRead> files = batch(Healthy("31000\n"));
    reads.ReadEach(files);
    for (const tEachRead& each : files) EXPECT_TRUE(each.asked && each.ok) << each.file;
    EXPECT_EQ(files[1].buffer, "31000\n");

    files = batch(driver.Read());
    reads.ReadEach(files);
    EXPECT_TRUE(files[0].asked && files[0].ok);
    EXPECT_EQ(files[0].buffer, "30000\n");
    EXPECT_TRUE(files[1].asked);
    EXPECT_FALSE(files[1].ok);
    EXPECT_TRUE(files[1].buffer.empty());
    EXPECT_FALSE(files[2].asked);
    EXPECT_TRUE(reads.Stuck("temp2_input"));

    files = batch(driver.Read());
    reads.ReadEach(files);
    EXPECT_TRUE(files[0].ok && files[2].ok);
    EXPECT_EQ(files[2].buffer, "1200\n");
    EXPECT_TRUE(files[1].asked && !files[1].ok);
    EXPECT_EQ(driver.Calls(), 1);  // refused unasked while its read hangs

    driver.Release();
    ASSERT_TRUE(Eventually([&] { return !reads.Stuck("temp2_input"); }));
    files = batch(driver.Read());
    reads.ReadEach(files);
    EXPECT_TRUE(files[1].ok);
    EXPECT_EQ(files[1].buffer, "41000\n");
}

TEST(BoundedReads, HungFilesNeverStackUpThreads) {
    tBoundedReads reads(tReadBudget{50ms, 50ms, 2});
    tHangingDriver driver;
    std::string buffer;
    for (const char* file : {"fan1_input", "fan2_input", "fan3_input", "fan4_input"})
        EXPECT_FALSE(reads.Read(file, driver.Read(), buffer)) << file;
    // Two workers wait on hung reads; the later files were refused unasked.
    EXPECT_EQ(reads.Workers(), 2u);
    EXPECT_FALSE(reads.Read("in0_input", Healthy("1200\n"), buffer));
    driver.Release();
    ASSERT_TRUE(
        Eventually([&] { return !reads.Stuck("fan1_input") && !reads.Stuck("fan2_input"); }));
    EXPECT_EQ(driver.Calls(), 2);
    EXPECT_TRUE(reads.Read("in0_input", Healthy("1200\n"), buffer));
}

}  // namespace
}  // namespace cx
