// The AMD and Intel GPU source on a fake machine with an amdgpu card, an
// Intel discrete card (i915 with its energy counter), a processor's own
// graphics and an NVIDIA card, in the shape of the kernel's real trees.
#include "readings/DrmGpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "SystemReaderHarness.h"
#include "readings/Hwmon.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::SysFixture;
using test::tSystemReaderHarness;

const std::string kAmdId = "pci0000:00_0000:00:01.0_0000:01:00.0";
const std::string kArcId = "pci0000:00_0000:00:1c.0_0000:04:00.0_0000:05:01.0_0000:06:00.0";
const std::string kArc =
    "/sys/devices/pci0000:00/0000:00:1c.0/0000:04:00.0/0000:05:01.0/0000:06:00.0";
const std::string kAmd = "/sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0";

// The metrics of one chip of the last pass, by family.
std::map<std::string, double> MetricsOf(const tReadingSet& rs, const std::string& id) {
    std::map<std::string, double> metrics;
    for (const tExtraChip& chip : rs.extraChips) {
        if (chip.id != id) continue;
        for (const tExtraMetric& metric : chip.metrics) metrics[metric.family] = metric.value;
    }
    return metrics;
}

// A copy of the fixture that a test may change.
struct tGpuMachine {
    test::tTempDir root;
    tSystemReaderHarness h;
    tDrmGpuSource source;

    tGpuMachine() {
        fs::copy(SysFixture("gpus"), root.Path(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        h.context.root = root.Path().string();
    }
    void Pass(double seconds = 0) {
        h.clock.Advance(seconds);
        h.rs.extraChips.clear();
        source.Read(h.context);
    }
    void Write(const std::string& file, const std::string& text) {
        root.Write(file.substr(1), text);
    }
};

TEST(DrmGpus, AmdAndIntelCardsOnTheIdsOfTheirHwmonChips) {
    tSystemReaderHarness h(SysFixture("gpus"));
    tDrmGpuSource source;
    source.Read(h.context);
    // The processor's graphics (no energy counter) and the NVIDIA card
    // (read through its own library) give no chip; connectors are no cards.
    ASSERT_EQ(h.rs.extraChips.size(), 2u);
    const tExtraChip& amd = h.rs.extraChips[0];
    EXPECT_EQ(amd.source, "drm");
    EXPECT_EQ(amd.id, kAmdId);
    EXPECT_EQ(amd.name, "amdgpu");
    EXPECT_TRUE(amd.sensors.empty());
    const std::map<std::string, double> expected{{"calorix_gpu_busy_ratio", 0.37},
                                                 {"calorix_gpu_memory_busy_ratio", 0.12},
                                                 {"calorix_gpu_memory_used_bytes", 1612709888.0},
                                                 {"calorix_gpu_memory_total_bytes", 8573157376.0},
                                                 {"calorix_gpu_gtt_used_bytes", 48209920.0}};
    EXPECT_EQ(MetricsOf(h.rs, kAmdId), expected);
    EXPECT_EQ(h.rs.extraChips[1].id, kArcId);
    EXPECT_EQ(h.rs.extraChips[1].name, "i915");

    // The same ids as the hwmon chips of the same devices, so a GPU's extras
    // sit beside its temperature.
    std::map<std::string, std::string> hwmonIds;
    for (const tHwmonChip& chip : ScanHwmonChips(SysFixture("gpus"))) hwmonIds[chip.name] = chip.id;
    EXPECT_EQ(hwmonIds["amdgpu"], kAmdId);
    EXPECT_EQ(hwmonIds["i915"], kArcId);
}

TEST(DrmGpus, IntelPowerIsTheEnergyCountedBetweenTwoPasses) {
    tGpuMachine m;
    m.Pass();
    // One reading of the counter gives no average yet.
    EXPECT_FALSE(MetricsOf(m.h.rs, kArcId).contains("calorix_gpu_power_watts"));

    m.Write(kArc + "/hwmon/hwmon4/energy1_input", "4611000000\n");  // 90 J later
    m.Pass(2.0);
    EXPECT_DOUBLE_EQ(MetricsOf(m.h.rs, kArcId)["calorix_gpu_power_watts"], 45.0);
    ASSERT_EQ(m.h.rs.extraChips.size(), 2u);
    ASSERT_EQ(m.h.rs.extraChips[1].metrics.size(), 1u);
    EXPECT_EQ(m.h.rs.extraChips[1].metrics[0].labels,
              (std::vector<std::pair<std::string, std::string>>{{"sensor", "energy1"}}));

    // Each step: the counter's text, the seconds since the last pass, and the
    // average that pass gives (-1: none).
    struct tStep {
        const char* counter;
        double seconds, watts;
    };
    const tStep steps[] = {
        // A counter that went back (the driver loaded again) gives no
        // average across the reset; the next pass averages from the new count.
        {"1000000", 1, -1},
        {"31000000", 1, 30},
        // An unreadable counter gives nothing, and no average spans the gap.
        {"busy", 1, -1},
        {"41000000", 1, -1},
        {"46000000", 1, 5},
    };
    for (const tStep& step : steps) {
        m.Write(kArc + "/hwmon/hwmon4/energy1_input", std::string(step.counter) + "\n");
        m.Pass(step.seconds);
        const std::map<std::string, double> metrics = MetricsOf(m.h.rs, kArcId);
        if (step.watts < 0) {
            EXPECT_FALSE(metrics.contains("calorix_gpu_power_watts")) << step.counter;
        } else {
            EXPECT_DOUBLE_EQ(metrics.at("calorix_gpu_power_watts"), step.watts) << step.counter;
        }
    }
}

TEST(DrmGpus, ASleepingAmdCardIsNotWokenAndMissingValuesAreLeftOut) {
    tGpuMachine m;
    m.Write(kAmd + "/power/runtime_status", "suspended\n");
    m.Write(kAmd + "/mem_info_gtt_used", "");
    fs::remove(m.root.Path() / (kAmd.substr(1) + "/mem_busy_percent"));
    m.Pass();
    // Its busy counters would wake it; its memory accounts do not.
    const std::map<std::string, double> expected{{"calorix_gpu_memory_used_bytes", 1612709888.0},
                                                 {"calorix_gpu_memory_total_bytes", 8573157376.0}};
    EXPECT_EQ(MetricsOf(m.h.rs, kAmdId), expected);

    m.Write(kAmd + "/power/runtime_status", "active\n");
    m.Pass();
    EXPECT_DOUBLE_EQ(MetricsOf(m.h.rs, kAmdId)["calorix_gpu_busy_ratio"], 0.37);
    EXPECT_FALSE(MetricsOf(m.h.rs, kAmdId).contains("calorix_gpu_memory_busy_ratio"));
}

TEST(DrmGpus, ACardThatGoesAwayTakesItsChipWithIt) {
    tGpuMachine m;
    m.Pass();
    ASSERT_EQ(m.h.rs.extraChips.size(), 2u);
    fs::remove(m.root.Path() / "sys/class/drm/card1");
    m.Pass();
    ASSERT_EQ(m.h.rs.extraChips.size(), 1u);
    EXPECT_EQ(m.h.rs.extraChips[0].id, kArcId);
}

}  // namespace
}  // namespace cx
