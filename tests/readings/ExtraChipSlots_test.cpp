// The chips of the sources beyond hwmon in the reading pass: a fake source
// appends them to the reading set as the real ones do, and the hwmon step
// gives their sensors slots beside the hwmon chips'.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>

#include "SystemReaderHarness.h"
#include "readings/Hwmon.h"
#include "readings/ReadingPass.h"
#include "readings/SensorCatalogue.h"
#include "support/ExtraChipFixtures.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::SysFixture;
using test::tSystemReaderHarness;

using test::ExtraSensor;
using test::tFakeExtraSource;

// A GPU with a fan besides its temperature.
tExtraChip GpuWithFan(std::string id, double celsius) {
    // test::Gpu gives an nvml chip named nvidia with one temperature labelled "GPU" (max 90, crit
    // 95 in the catalogue test); the added fan reads 1500 rpm.
    tExtraChip chip = test::Gpu(std::move(id), celsius);
    chip.sensors.push_back(ExtraSensor("fan1", "fan1", 1500, 0, 0, tExtraKind::Fan));
    return chip;
}

// Runs the real reading pass with hwmon on, a fake nvml source serving the chips vector and the
// hwmon source laying out slots.
struct tPass {
    tSystemReaderHarness h;
    std::vector<tExtraChip> chips;
    tReadingSources sources;

    explicit tPass(const std::string& root, tHwmonBindings bindings = {}) : h(root) {
        h.settings.ReadHwmon = true;
        h.settings.OrderHwmon = std::move(bindings);
        // Names are preset to T1.., F1.., V1..; the tests below show them replaced by each
        // sensor's default name.
        for (int i = 0; i < 10; ++i) {
            h.settings.nameT[i] = "T" + std::to_string(i + 1);
            h.settings.nameF[i] = "F" + std::to_string(i + 1);
            h.settings.nameV[i] = "V" + std::to_string(i + 1);
        }
        // The fake source keeps a pointer to chips, so a test can change the chips between reads;
        // chips is declared before sources and therefore outlives it.
        sources.nvml = std::make_unique<tFakeExtraSource>(&chips);
        sources.hwmon = std::make_unique<tHwmonSource>();
        // InitReadings has to run once before any ReadValues.
        InitReadings(h.context, sources);
    }
    void Read() { ReadValues(h.context, sources, false); }
    // Slots are 1-based here but 0-based in the sample; values are hundredths of a degree, so 61
    // °C reads 6100.
    int16_t T(int n) const { return h.rs.sample.T[n - 1]; }
};

// The hwmon fixture fills T1..T5 (coretemp T1..T3, nct6775 T4, acpitz T5).
TEST(ExtraChipSlotsTest, ExtraSensorsTakeSlotsByIdentityAfterTheHwmonChips) {
    struct tCase {
        const char* what;
        tHwmonBindings bindings;
        // Each step: the GPUs present (ids), then the expected T6, T7, T8.
        std::vector<std::pair<std::vector<const char*>, std::array<int16_t, 3>>> steps;
    };
    // In the first case gpuA takes T6 and gpuB T7 by id; with gpuA gone T6 is empty, and on its
    // return gpuA takes T6 again. In the second, gpuB never inherits gpuA's remembered T6. In the
    // third, T2 is bound to nvidia:GPU, so gpuA takes T2. hwmon's five sensors then take T1 and T3
    // to T6, which puts acpitz's 2780 in T6 and pushes gpuB to T7.
    const tCase cases[] = {
        {"running numbers after hwmon; a GPU that goes leaves its slot empty; back in it",
         {},
         {{{"gpuA", "gpuB"}, {6100, 6200, kNoValue16}},
          {{"gpuB"}, {kNoValue16, 6200, kNoValue16}},
          {{"gpuB", "gpuA"}, {6100, 6200, kNoValue16}}}},
        {"a new GPU takes the next free slot, never a gone one's",
         {},
         {{{"gpuA"}, {6100, kNoValue16, kNoValue16}}, {{"gpuB"}, {kNoValue16, 6200, kNoValue16}}}},
        {"bound by name:label (same label on two chips: the first takes the binding, the "
         "other the next running number)",
         {{"T2", "nvidia:GPU"}},
         {{{"gpuA", "gpuB"}, {2780, 6200, kNoValue16}}}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh pass for each case, so slot memory from one case cannot leak into the next.
        tPass pass(SysFixture("hwmon"), c.bindings);
        for (const auto& [present, expected] : c.steps) {
            pass.chips.clear();
            for (const char* id : present)
                pass.chips.push_back(GpuWithFan(id, std::string(id) == "gpuA" ? 61 : 62));
            pass.Read();
            EXPECT_EQ((std::array<int16_t, 3>{pass.T(6), pass.T(7), pass.T(8)}), expected);
        }
        if (!c.bindings.empty()) {
            EXPECT_EQ(pass.T(2), 6100);
            EXPECT_EQ(pass.T(1), 4500) << "hwmon's running numbers step over the bound slot";
        }
    }
}

// A slot's default name is its sensor's own label where that tells it
// apart, with the chip's name where labels repeat, and numbered where even
// that repeats; a kernel's bare sensor name always goes with its chip.
TEST(ExtraChipSlotsTest, DefaultNamesAreShortAndDistinct) {
    // Both nvidia chips share chip name and label, so they are numbered; amdgpu's "GPU" repeats as
    // a label but not with its chip name, so the chip name alone is enough.
    tPass pass(SysFixture("hwmon"));
    tExtraChip amd{"drm", "pci0000:00_0000:00:03.0_0000:03:00.0", "amdgpu", {}, {}};
    amd.sensors.push_back(ExtraSensor("edge", "GPU", 50));
    pass.chips = {test::Gpu("gpuA", 61), test::Gpu("gpuB", 62), amd};
    pass.Read();
    const std::vector<std::string> names(pass.h.settings.nameT.begin(),
                                         pass.h.settings.nameT.begin() + 8);
    EXPECT_EQ(names, (std::vector<std::string>{"Package id 0", "Core 0", "Core 8", "nct6775 temp1",
                                               "acpitz temp1", "nvidia GPU 1", "nvidia GPU 2",
                                               "amdgpu GPU"}));
}

TEST(ExtraChipSlotsTest, SlotsCarryTheSensorsLimitsSourceAndDefaultName) {
    tPass pass(SysFixture("hwmon"));
    tExtraChip drive{"udisks2", "ata-WDC_WD40_WX12", "drive", {}, {}};
    // A max of 20 and a crit of 255 are both rejected as limits; the empty label makes the default
    // name "drive temp1".
    drive.sensors.push_back(ExtraSensor("temp1", "", 38, 20, 255));  // both implausible
    pass.chips = {GpuWithFan("gpuA", 61), drive};
    pass.Read();
    EXPECT_EQ(pass.T(6), 6100);
    // Index 5 is T6, which holds the GPU's limits of 90 and 95 °C in hundredths.
    EXPECT_EQ(pass.h.rs.sensorMaxT[5], 9000);
    EXPECT_EQ(pass.h.rs.sensorCritT[5], 9500);
    EXPECT_STREQ(pass.h.rs.sourceT[5], "nvml");
    EXPECT_STREQ(pass.h.rs.sourceT[0], "hwmon");
    EXPECT_EQ(pass.h.settings.nameT[5], "GPU");
    EXPECT_EQ(pass.h.settings.nameT[6], "drive temp1");
    // Ignored limits act on nothing and are kept apart, as a hwmon chip's.
    EXPECT_EQ(pass.h.rs.sensorMaxT[6], 0);
    // Rejected limits are kept apart in ignoredMaxT/ignoredCritT and listed per chip, while
    // sensorMaxT stays 0.
    EXPECT_EQ(pass.h.rs.ignoredMaxT[6], 2000);
    EXPECT_EQ(pass.h.rs.ignoredCritT[6], 25500);
    bool listed = false;
    for (const tIgnoredChipLimit& l : pass.h.rs.ignoredChipLimits)
        listed = listed || (l.chipId == "ata-WDC_WD40_WX12" && l.sensor == "temp1");
    EXPECT_TRUE(listed);
    // The fan takes F3, after nct6775's F1 and F2; the pass tells each sensor its slot.
    EXPECT_EQ(pass.h.rs.sample.F[2], 1500);
    EXPECT_STREQ(pass.h.rs.sourceF[2], "nvml");
    // The slot index is written back into the pass's copy of the sensor, here F3 as index 2.
    EXPECT_EQ(pass.h.rs.extraChips.at(0).sensors.at(1).slot, 2);

    // Not present: no value (never the last one, never 0), the limits stay
    // so the guard calls it lost.
    pass.chips[0].sensors[0].present = false;
    pass.chips[0].sensors[0].value = 0;
    pass.chips[0].sensors[1].present = false;
    pass.Read();
    EXPECT_EQ(pass.T(6), kNoValue16);
    EXPECT_EQ(pass.h.rs.sensorCritT[5], 9500);
    EXPECT_TRUE(pass.h.rs.unreadableF[2]) << "a fan that does not answer is lost, not stopped";
}

TEST(ExtraChipSlotsTest, ATextfileSeriesIsBoundByItsNameAndLabels) {
    const std::string cpu1 = "ipmi_temperature_celsius{sensor=\"CPU1\"}";
    const std::string cpu2 = "ipmi_temperature_celsius{sensor=\"CPU2\"}";
    // The binding key is "textfile:" plus the series name with its labels, so CPU1 lands in T7
    // while CPU2 takes the first running slot, T6.
    tPass pass(SysFixture("hwmon"), {{"T7", "textfile:" + cpu1}});
    tExtraChip textfile{"textfile", "textfile", "textfile", {}, {}};
    textfile.sensors = {ExtraSensor(cpu2, cpu2, 50), ExtraSensor(cpu1, cpu1, 48.5)};
    pass.chips = {textfile};
    pass.Read();
    EXPECT_EQ(pass.T(7), 4850);
    EXPECT_EQ(pass.T(6), 5000);
    EXPECT_STREQ(pass.h.rs.sourceT[6], "textfile");
}

TEST(ExtraChipSlotsTest, ExtraSensorsOutsideTheSlotsWithALimitGoToTheGuard) {
    tPass pass(SysFixture("hwmon"));
    tExtraChip many{"textfile", "textfile", "textfile", {}, {}};
    // Six sensors fill T6 to T10 after hwmon's five, so the seventh has no slot.
    for (int n = 1; n <= 6; ++n)
        many.sensors.push_back(ExtraSensor("t" + std::to_string(n), "t" + std::to_string(n), 40));
    many.sensors.push_back(ExtraSensor("cpu1", "CPU1", 88, 85, 100));  // beyond T10
    pass.chips = {many};
    pass.Read();
    ASSERT_EQ(pass.h.rs.chipSensors.size(), 1u);
    // With no slot but with limits, the sensor is handed to the guard under "chipid/sensor" with
    // hundredths, e.g. 88 → 8800.
    const tChipSensor& s = pass.h.rs.chipSensors[0];
    EXPECT_EQ(s.key, "textfile/cpu1");
    EXPECT_EQ(s.label, "textfile CPU1");
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.value, 8800);
    EXPECT_EQ(s.warn, 8500);
    EXPECT_EQ(s.crit, 10000);
    // The chip goes: listed without a value, with its last limits.
    pass.chips.clear();
    pass.Read();
    ASSERT_EQ(pass.h.rs.chipSensors.size(), 1u);
    EXPECT_FALSE(pass.h.rs.chipSensors[0].present);
    EXPECT_EQ(pass.h.rs.chipSensors[0].crit, 10000);
}

TEST(ExtraChipSlotsTest, TheCatalogueListsEverySensorWithItsSlot) {
    std::vector<tExtraChip> extra{GpuWithFan("gpuA", 61.5)};
    // The extra chip comes after the hwmon chips, and the T9 binding shows up as the GPU sensor's
    // slot.
    const std::vector<tCatalogueChip> catalogue =
        SensorCatalogue(SysFixture("hwmon"), extra, {{"T9", "nvidia:GPU"}});
    ASSERT_FALSE(catalogue.empty());
    const tCatalogueChip& gpu = catalogue.back();
    EXPECT_EQ(gpu.source, "nvml");
    ASSERT_EQ(gpu.sensors.size(), 2u);
    EXPECT_EQ(gpu.sensors[0].slot, "T9");
    EXPECT_DOUBLE_EQ(gpu.sensors[0].value, 61.5);
    EXPECT_EQ(SlotBinding(gpu, gpu.sensors[0]), "nvidia:GPU");
    EXPECT_EQ(catalogue.front().source, "hwmon");
    EXPECT_EQ(catalogue.front().sensors.front().slot, "T1");

    // The editor offers every sensor of a kind by its binding, once each.
    extra.push_back(GpuWithFan("gpuB", 62));
    // gpuA and gpuB both give "nvidia:GPU", yet the choice list holds it once.
    const std::vector<std::string> temperatures = SlotBindingChoices(
        SensorCatalogue(SysFixture("hwmon"), extra, {}), tHwmonKind::Temperature);
    EXPECT_EQ(temperatures, (std::vector<std::string>{"coretemp:Package id 0", "coretemp:Core 0",
                                                      "coretemp:Core 8", "nct6775:temp1",
                                                      "acpitz:temp1", "nvidia:GPU"}));
    EXPECT_EQ(SlotBindingChoices(SensorCatalogue(SysFixture("hwmon"), extra, {}), tHwmonKind::Fan),
              (std::vector<std::string>{"nct6775:fan1", "nct6775:fan2", "nvidia:fan1"}));
}

TEST(ExtraChipSlotsTest, TheCataloguesTextAndJsonMarkIgnoredLimitsLostAndFailing) {
    tExtraChip drive{"udisks2", "ata-WDC_WD40_WX12", "drive", {}, {}};
    drive.sensors.push_back(ExtraSensor("temp1", "Drive", 41, 60, 255));
    drive.sensors[0].failing = true;
    tExtraChip gpu = GpuWithFan("gpuA", 61);
    gpu.sensors[0].present = false;
    const std::vector<tCatalogueChip> catalogue =
        ReadSensorCatalogue(LayOutSensors({}, {drive, gpu}, {}), {drive, gpu});
    // The degree sign is split from "C" because "\xB0C" would read C as a further hex digit.
    const std::string deg =
        "\xC2\xB0"
        "C";
    // An absent sensor shows "-" in place of a value, and a rejected limit shows the reason for
    // rejecting it.
    EXPECT_EQ(FormatSensorCatalogue(catalogue),
              "drive (udisks2 ata-WDC_WD40_WX12)\n"
              "  Drive (temp1)  41 " +
                  deg + "       max 60 " + deg + ", crit 255 " + deg + " (ignored: above 150 " +
                  deg +
                  ")  slot T1  FAILING\n"
                  "nvidia (nvml gpuA)\n"
                  "  GPU (gpu)  -           max 90 " +
                  deg + ", crit 95 " + deg +
                  "  slot T2\n"
                  "  fan1       1500 rpm    slot F1\n");
    const std::string json = SensorCatalogueJson(catalogue);
    EXPECT_NE(json.find("\"value\": 41, \"max\": 60, \"crit\": 255, \"min\": null, "
                        "\"maxIgnored\": null, \"critIgnored\": \"above 150 \xC2\xB0"
                        "C\", "
                        "\"slot\": \"T1\", \"binding\": \"drive:Drive\", \"failing\": true}"),
              std::string::npos)
        << json;
    // An absent sensor's value is null in the JSON, not 0.
    EXPECT_NE(json.find("\"sensor\": \"gpu\", \"label\": \"GPU\", \"kind\": \"temperature\", "
                        "\"unit\": \"\xC2\xB0"
                        "C\", \"value\": null"),
              std::string::npos)
        << json;
}

}  // namespace
}  // namespace cx
