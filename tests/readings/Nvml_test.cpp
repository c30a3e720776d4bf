// The NVML source against a fake libnvidia-ml.so.1 that the tests build. The
// source runs in nvml_passes, started with the fake's folder first on
// LD_LIBRARY_PATH, so the dynamic loader's own search finds it; the fake
// answers from a file the test rewrites between passes.
#include "readings/Nvml.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SystemReaderHarness.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::SysFixture;

// The fixture machine has the first GPU's PCI device; the second is not there,
// so its chip takes the bus id alone.
const std::string kFirstId = "pci0000:00_0000:00:03.1_0000:0a:00.0";
const std::string kSecondId = "0000:0b:00.0";

const std::string kTwoGpus = R"(init=0
count=2
0.busid=00000000:0A:00.0
0.name=Fake GPU 3080
0.temp=64
0.slowdown=90
0.shutdown=95
0.fan=40
0.power=120500
0.limit=320000
0.util=55
0.memutil=20
0.memtotal=10737418240
0.memused=2147483648
0.graphics=1800
0.sm=1785
0.mem=9501
1.busid=00000000:0B:00.0
1.name=Fake GPU T4
1.temp=51
1.slowdown=88
1.shutdown=96
1.fan=!3
1.power=30000
1.limit=70000
1.util=0
1.memutil=0
1.memtotal=16106127360
1.memused=0
1.graphics=300
1.sm=300
1.mem=405
)";

struct tChip {
    std::string id, name, source;
    bool present = false;
    double value = 0, max = 0, crit = 0;
    std::map<std::string, double> metrics;  // "family{labels}" -> value
};

// nvml_passes with the fake library, over the fixture machine.
class tNvmlRun {
public:
    explicit tNvmlRun(const std::string& values, bool withFake = true) {
        SetValues(values);
        int in[2], out[2];
        // Close-on-exec, so the program holds no end of its own input open.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
        test::tPeerStart start;
        start.words = {CALORIX_NVML_PASSES, SysFixture("gpus"), (m_dir / "events").string()};
        start.environment = std::vector<std::string>{
            "CALORIX_FAKE_NVML=" + (m_dir / "values").string(),
            std::string("LD_LIBRARY_PATH=") +
                (withFake ? CALORIX_NVML_FAKE_DIR : m_dir.Path().string())};
        start.errorsToTest = true;
        start.fds = {{in[0], 0}, {out[1], 1}};
        m_pid = test::SpawnPeer(start);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~tNvmlRun() {
        ::close(m_in);
        // Its input closed, it ends on its own, and cleanly (no sanitizer report).
        EXPECT_EQ(test::WaitForExit(m_pid, std::chrono::seconds(60)), 0);
        ::close(m_out);
    }

    // Replaces the fake's answers at once (a new file, never a half-written one).
    void SetValues(const std::string& values) {
        m_dir.Write("values.new", values);
        fs::rename(m_dir / "values.new", m_dir / "values");
    }
    std::string Events() const { return m_dir.Read("events"); }

    // One pass with the clock moved on by `seconds`: its chips by id.
    std::map<std::string, tChip> Pass(double seconds = 1) {
        const std::string command = "pass " + std::to_string(seconds) + "\n";
        EXPECT_EQ(::write(m_in, command.data(), command.size()), ssize_t(command.size()));
        std::map<std::string, tChip> chips;
        tChip* chip = nullptr;
        for (std::string line; ReadLine(line) && line != "end";) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "chip") {
                tChip c;
                words >> c.id >> c.name >> c.source;
                chip = &(chips[c.id] = c);
            } else if (kind == "sensor" && chip) {
                std::string sensor, label;
                words >> sensor >> label >> chip->present >> chip->value >> chip->max >> chip->crit;
            } else if (kind == "metric" && chip) {
                const size_t close = line.rfind('}');
                const std::string family = line.substr(7, line.find(' ', 7) - 7);
                const std::string labels = line.substr(line.find('{'), close - line.find('{') + 1);
                chip->metrics[family + (labels == "{}" ? "" : labels)] =
                    std::stod(line.substr(close + 2));
            }
        }
        return chips;
    }

private:
    // A line of the program's output; false when it ended or did not answer
    // within a deadline that only guards against a hang.
    bool ReadLine(std::string& line) {
        line.clear();
        for (;;) {
            const size_t newline = m_pending.find('\n');
            if (newline != std::string::npos) {
                line = m_pending.substr(0, newline);
                m_pending.erase(0, newline + 1);
                return true;
            }
            pollfd ready{m_out, POLLIN, 0};
            if (::poll(&ready, 1, 60'000) <= 0) {
                ADD_FAILURE() << "nvml_passes gave no answer";
                return false;
            }
            char block[4096];
            const ssize_t got = ::read(m_out, block, sizeof block);
            if (got <= 0) return false;
            m_pending.append(block, size_t(got));
        }
    }

    test::tTempDir m_dir;
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_pending;
};

std::string With(std::string values, const std::string& key, const std::string& value) {
    const size_t at = values.find("\n" + key + "=");
    if (at == std::string::npos) return values + key + "=" + value + "\n";
    const size_t end = values.find('\n', at + 1);
    return values.replace(at + 1, end - at - 1, key + "=" + value);
}

TEST(NvmlSource, TwoGpusEachAChipWithTheirThresholdsAndMetrics) {
    tNvmlRun run(kTwoGpus);
    std::map<std::string, tChip> chips = run.Pass();
    ASSERT_EQ(chips.size(), 2u);
    const tChip& first = chips[kFirstId];
    EXPECT_EQ(first.name, "nvidia");
    EXPECT_EQ(first.source, "nvml");
    EXPECT_TRUE(first.present);
    EXPECT_EQ(first.value, 64);
    EXPECT_EQ(first.max, 90);   // slowdown
    EXPECT_EQ(first.crit, 95);  // shutdown
    const std::map<std::string, double> expected{
        {"calorix_gpu_info{model=Fake GPU 3080}", 1},
        {"calorix_gpu_fan_speed_ratio", 0.40},
        {"calorix_gpu_power_watts", 120.5},
        {"calorix_gpu_power_limit_watts", 320},
        {"calorix_gpu_busy_ratio", 0.55},
        {"calorix_gpu_memory_busy_ratio", 0.20},
        {"calorix_gpu_memory_used_bytes", 2147483648.0},
        {"calorix_gpu_memory_total_bytes", 10737418240.0},
        {"calorix_gpu_clock_hertz{clock=graphics}", 1.8e9},
        {"calorix_gpu_clock_hertz{clock=sm}", 1.785e9},
        {"calorix_gpu_clock_hertz{clock=memory}", 9.501e9}};
    EXPECT_EQ(first.metrics, expected);
    // A GPU without a fan of its own (NVML: not supported) has no fan metric.
    const tChip& second = chips[kSecondId];
    EXPECT_TRUE(second.present);
    EXPECT_EQ(second.value, 51);
    EXPECT_FALSE(second.metrics.contains("calorix_gpu_fan_speed_ratio"));
    EXPECT_EQ(second.metrics.at("calorix_gpu_power_watts"), 30);

    // Every pass asks again.
    run.SetValues(With(With(kTwoGpus, "0.temp", "71"), "0.power", "250000"));
    chips = run.Pass();
    EXPECT_EQ(chips[kFirstId].value, 71);
    EXPECT_EQ(chips[kFirstId].metrics.at("calorix_gpu_power_watts"), 250);
}

TEST(NvmlSource, AnErrorOrALostGpuReadsAsLostAndALostGpuIsFoundAgainByARestart) {
    tNvmlRun run(kTwoGpus);
    run.Pass();
    // An error of the temperature: the sensor is lost for the pass, never 0
    // nor its last value; what else answered still counts.
    run.SetValues(With(kTwoGpus, "1.temp", "!999"));
    std::map<std::string, tChip> chips = run.Pass();
    EXPECT_FALSE(chips[kSecondId].present);
    EXPECT_EQ(chips[kSecondId].crit, 96);  // its limits stay, so the guard sees it lost
    EXPECT_EQ(chips[kSecondId].metrics.at("calorix_gpu_power_watts"), 30);
    EXPECT_TRUE(chips[kFirstId].present);

    // Fallen off the bus: lost with no metrics at all, and it stays lost
    // while the library is not started again, even when it answers.
    run.SetValues(With(kTwoGpus, "1.temp", "!15"));
    chips = run.Pass();
    EXPECT_FALSE(chips[kSecondId].present);
    EXPECT_TRUE(chips[kSecondId].metrics.empty());
    EXPECT_TRUE(chips[kFirstId].present);
    run.SetValues(kTwoGpus);
    EXPECT_FALSE(run.Pass(10)[kSecondId].present);

    // Half a minute after it was lost the library is started again and
    // finds it by its bus id.
    chips = run.Pass(20);
    EXPECT_TRUE(chips[kSecondId].present);
    EXPECT_EQ(chips[kSecondId].value, 51);
    EXPECT_TRUE(chips[kFirstId].present);

    // A GPU that the restart does not find stays a lost chip.
    run.SetValues(With(With(kTwoGpus, "1.temp", "!15"), "count", "1"));
    run.Pass();
    chips = run.Pass(31);
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_FALSE(chips[kSecondId].present);
    EXPECT_TRUE(chips[kFirstId].present);

    // The event log has each change once, not a line a pass.
    const std::string events = run.Events();
    EXPECT_NE(events.find("NVML GPU 0000:0b:00.0 answers Unknown Error"), std::string::npos)
        << events;
    EXPECT_NE(events.find("NVML GPU 0000:0b:00.0 is lost: GPU is lost"), std::string::npos);
    EXPECT_NE(events.find("NVML GPU 0000:0b:00.0 answers again"), std::string::npos);
}

TEST(NvmlSource, ALibraryThatDoesNotStartIsTriedAgainLaterNotEveryPass) {
    tNvmlRun run(With(kTwoGpus, "init", "!9"));
    for (int n = 0; n < 5; ++n) EXPECT_TRUE(run.Pass().empty());
    // The driver loads; the next start after the back-off finds the GPUs.
    run.SetValues(kTwoGpus);
    EXPECT_TRUE(run.Pass(1).empty());
    EXPECT_EQ(run.Pass(30).size(), 2u);
    const std::string events = run.Events();
    EXPECT_NE(events.find("NVML did not start: Driver Not Loaded"), std::string::npos) << events;
    EXPECT_EQ(events.find("did not start"), events.rfind("did not start")) << events;
    EXPECT_NE(events.find("NVML started"), std::string::npos) << events;
}

TEST(NvmlSource, WithoutTheLibraryNothingIsReadAndOneLineSaysSo) {
    if (std::system("/sbin/ldconfig -p | grep -q libnvidia-ml.so.1") == 0) {
        GTEST_SKIP() << "this machine has NVIDIA's library";
    }
    tNvmlRun run(kTwoGpus, false);
    for (int n = 0; n < 3; ++n) EXPECT_TRUE(run.Pass().empty());
    const std::string events = run.Events();
    EXPECT_NE(events.find("NVML not found, no NVIDIA GPUs read: libnvidia-ml.so.1"),
              std::string::npos)
        << events;
    EXPECT_EQ(events.find("NVML"), events.rfind("NVML")) << events;
}

TEST(NvmlSource, AHangingDriverCostsAPassItsBudgetOnceAndHoldsTheGpuLost) {
    tNvmlRun run(kTwoGpus);
    run.Pass();
    run.SetValues(With(kTwoGpus, "0.fan", "hang"));
    std::map<std::string, tChip> chips = run.Pass();
    EXPECT_FALSE(chips[kFirstId].present);
    EXPECT_TRUE(chips[kSecondId].present);
    // Still stuck: refused at once, the other GPU read as ever.
    chips = run.Pass();
    EXPECT_FALSE(chips[kFirstId].present);
    EXPECT_TRUE(chips[kSecondId].present);
    // The call returns; the GPU is read again once its stuck call is done.
    run.SetValues(kTwoGpus);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!chips[kFirstId].present && std::chrono::steady_clock::now() < deadline) {
        chips = run.Pass();
    }
    EXPECT_TRUE(chips[kFirstId].present);
    EXPECT_EQ(chips[kFirstId].value, 64);
}

TEST(NvmlSource, BusIdsInTheFormSysfsGivesThem) {
    const std::pair<std::string, std::string> cases[] = {
        {"00000000:0A:00.0", "0000:0a:00.0"},
        {"00000001:81:00.1", "0001:81:00.1"},
        {"0000:01:00.0", "0000:01:00.0"},
        {"00010000:01:00.0", ""},  // a domain sysfs cannot name
        {"00000000:0A:00", ""},
        {"garbage", ""},
        {"", ""}};
    for (const auto& [nvml, sysfs] : cases) EXPECT_EQ(SysfsBusId(nvml), sysfs) << nvml;
}

}  // namespace
}  // namespace cx
