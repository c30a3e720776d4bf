// The current sample in Prometheus's text format.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "PromtoolCheck.h"
#include "http/HttpTestPeers.h"
#include "monitor/publish/Metrics.h"
#include "monitor/publish/SensorMetrics.h"
#include "monitor/publish/ServedData.h"
#include "support/ExtraChipFixtures.h"
#include "support/TempDir.h"

namespace cx {
namespace {

// Builds a reading set with every temperature, voltage, fan and CPU slot first marked kNoValue16,
// then fills a few, so the tests can check a present slot and the absence of an empty one. Values
// are in the sample's raw units, as the expected series show: hundredths for T, V, F and CPU,
// kilobytes for memory and disks, and kilohertz for clocks.
tReadingSet FullSample() {
    tReadingSet rs;
    tSample& s = rs.sample;
    // Empty slots must be marked explicitly, because a zero is a real reading and would produce a
    // series.
    for (auto& t : s.T) t = kNoValue16;
    for (auto& v : s.V) v = kNoValue16;
    for (auto& f : s.F) f = kNoValue16;
    for (auto& c : s.CPU) c = kNoValue16;
    s.time = 46366.5;  // 2026-12-10 12:00:00 UTC
    // 4250 hundredths becomes 42.5 on T1's temperature series, and T3's -550 checks that a
    // negative keeps its sign as -5.5.
    s.T[0] = 4250;
    s.T[2] = -550;
    s.V[0] = 1205;
    s.F[0] = 1800;
    // A negative fan value is read as a duty rather than a speed: -4550 comes out as
    // calorix_fan_duty_ratio 0.455.
    s.F[1] = -4550;  // a fan that reports its duty
    s.CPU[0] = 2550;
    s.NetIn[0] = 2048;
    s.NetOut[0] = 1;
    // Memory counts are kilobytes: 4000000 × 1024 is expected as 4096000000 bytes, and PageFree 20
    // and Cache 30 give 20480 and 30720.
    s.MemUsed = 4000000;
    s.MemFree = 1000;
    s.PageUsed = 10;
    s.PageFree = 20;
    s.Cache = 30;
    // 2400000 kHz × 1000 gives calorix_cpu_clock_hertz 2400000000, and maxClock 3000000 gives
    // 3000000000 the same way.
    s.Clock = 2400000;
    // The factor is 3.6, consistent with milliwatt-hours: 30000 becomes 108000 joules remaining,
    // and 60000 becomes 216000 joules full.
    s.BatRemaining = 30000;
    s.BatFull = 60000;
    s.OnMains = 1;
    rs.sample2.ActiveSeconds = 77;
    rs.maxClock = 3000000;
    rs.uptime = 3600;
    rs.processorCount = 4;
    // Only the second disk slot is filled, so Disk1 must stay off the page. The quotes in its name
    // test label escaping, and size 2000 and free 500 kilobytes become 2048000 and 512000 bytes.
    rs.diskSlots[1] = {"/home \"x\"", 2000, 500};
    return rs;
}

using test::ExpectPromtoolClean;

// Runs FormatMetrics over the full sample, with source chips attached to some slots, and checks
// exact lines. A slot without a source gets chip="slot", values are converted to base units, and
// slot names appear only on the sensor_info series.
TEST(Metrics, SlotsInBaseUnitsKeyedByTheirSource) {
    tSettings settings;
    settings.nameT[0] = "CPU";
    // The expected label shows each escape: the backslash is doubled, the quotes and the newline
    // are escaped, and the single byte 0xB0 is re-encoded as UTF-8 C2 B0.
    settings.nameT[2] = "Outside \\ \"North\"\n\xb0";  // escapes; Windows-1252 degree sign
    tReadingSet rs = FullSample();
    rs.sourceT[0] = "speedfan";
    rs.sourceT[2] = "aquaero";
    rs.sourceF[1] = "speedfan";
    // The save time's fraction is dropped: 1796903000.4 is expected as 1796903000.
    rs.historySaveTime = 1796903000.4;
    rs.passSeconds = 0.25;
    // No live metrics are passed, so only what the reading set holds is formatted.
    const std::string text = FormatMetrics(rs, settings);
    // Each fragment is searched anywhere in the page, so the order of families is not tested. The
    // last fragment stops at the version label's opening quote, so any version string passes.
    for (const char* line : {
             "# TYPE calorix_temperature_celsius gauge\n",
             "calorix_temperature_celsius{chip=\"speedfan\",sensor=\"T1\"} 42.5\n",
             "calorix_temperature_celsius{chip=\"aquaero\",sensor=\"T3\"} -5.5\n",
             "calorix_sensor_info{chip=\"speedfan\",sensor=\"T1\",label=\"\",slot=\"T1\",name="
             "\"CPU\"} 1\n",
             "calorix_sensor_info{chip=\"aquaero\",sensor=\"T3\",label=\"\",slot=\"T3\",name="
             "\"Outside \\\\ \\\"North\\\"\\n\xc2\xb0\"} 1\n",
             "calorix_voltage_volts{chip=\"slot\",sensor=\"V1\"} 12.05\n",
             "calorix_fan_speed_rpm{chip=\"slot\",sensor=\"F1\"} 1800\n",
             "calorix_fan_duty_ratio{chip=\"speedfan\",sensor=\"F2\"} 0.455\n",
             "calorix_cpu_load_ratio{slot=\"CPU1\"} 0.255\n",
             "calorix_cpu_clock_hertz 2400000000\n",
             "calorix_cpu_clock_max_hertz 3000000000\n",
             "calorix_memory_used_bytes 4096000000\n",
             "calorix_page_file_free_bytes 20480\n",
             "calorix_cache_bytes 30720\n",
             "calorix_disk_free_bytes{slot=\"Disk2\",name=\"/home \\\"x\\\"\"} 512000\n",
             "calorix_disk_size_bytes{slot=\"Disk2\",name=\"/home \\\"x\\\"\"} 2048000\n",
             "calorix_battery_remaining_joules 108000\n",
             "calorix_battery_full_joules 216000\n",
             "calorix_battery_on_mains 1\n",
             "calorix_uptime_seconds 3600\n",
             "calorix_processors 4\n",
             "calorix_user_active_seconds_total 77\n",
             "calorix_sample_timestamp_seconds 1796904000\n",
             "calorix_reading_pass_seconds 0.25\n",
             "calorix_history_save_timestamp_seconds 1796903000\n",
             "calorix_build_info{version=\"",
         }) {
        // On failure the whole page is printed next to the missing fragment.
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // The network slots' wrapping kilobyte counts gave their names to the
    // interfaces' own counters, which are read at the scrape.
    EXPECT_EQ(text.find("calorix_network"), std::string::npos) << text;
    // Slots without a value have no sample.
    EXPECT_EQ(text.find("sensor=\"T2\""), std::string::npos);
    // FullSample leaves diskSlots[0] unset, so the first disk slot must produce nothing.
    EXPECT_EQ(text.find("slot=\"Disk1\""), std::string::npos);

    // The full page also goes through ExpectPromtoolClean, so the fragments are checked in the
    // context of a complete exposition.
    ExpectPromtoolClean(text);
}

// Builds a tServedSample from alarms and configured limits. It checks that each alarm and each
// limit becomes its own series with values converted from settings units, and that the same alarms
// appear in the JSON view.
TEST(Metrics, TheGuardsAlarmsAndLimitsInTheDoorway) {
    tReadingSet rs = FullSample();
    // T1 reads 91 °C, above the 90 °C limit set on the next line, which matches the first alarm
    // passed in below.
    rs.sample.T[0] = 9100;
    // Because the sensor supplies this limit, the critical limit series shows 90, while the
    // warning limit 80 still comes from settings.
    rs.sensorCritT[0] = 9000;  // T1's limit comes from its sensor
    // A drive's critical limit of 20 °C, ignored as implausible.
    rs.ignoredChipLimits = {
        {"pci0000:00_nvme0", "nvme", "temp1", "Composite", "crit", 2000, "below 40 °C"}};
    tSettings settings;
    settings.nameT[0] = "CPU";
    settings.warnT[0] = 80;
    settings.minF[0] = 600;
    settings.critF[0] = true;
    settings.warnBat = 20;
    settings.enalDisk[1] = true;
    // 1024 KB is expected as calorix_disk_free_limit_bytes 1048576, that is 1024 × 1024.
    settings.alertDisk[1] = 1024;  // 1 MB in KB
    // A chip's sensor outside the slots, past its chip's own critical limit.
    rs.chipSensors = {
        {"platform_nct6775.656/temp3", "nct6775 SYSTIN", false, true, 9600, 8000, 9500}};
    // The alarms are passed in ready-made, so this test checks how they are rendered, not how they
    // are raised.
    const std::vector<tAlarm> alarms{
        {"T1", "CPU", "°C", tAlarmLevel::Critical, 91, 90},
        {"platform_nct6775.656/temp3", "nct6775 SYSTIN", "°C", tAlarmLevel::Critical, 96, 95}};

    const tServedSample sample(rs, settings, alarms);
    // Roots that do not exist keep live hardware families off the page.
    tLiveMetrics none("/nonexistent", "/nonexistent");
    const std::string text = sample.Metrics(none);
    for (const char* line : {
             "calorix_alarm{slot=\"T1\",name=\"CPU\",level=\"critical\"} 1\n",
             "calorix_temperature_limit_celsius{slot=\"T1\",name=\"CPU\",level=\"warning\"} 80\n",
             "calorix_temperature_limit_celsius{slot=\"T1\",name=\"CPU\",level=\"critical\"} 90\n",
             "calorix_fan_limit_rpm{slot=\"F1\",name=\"F1\",level=\"critical\"} 600\n",
             "calorix_battery_limit_ratio{level=\"warning\"} 0.2\n",
             "calorix_disk_free_limit_bytes{slot=\"Disk2\",name=\"/home \\\"x\\\"\"} 1048576\n",
             "calorix_temperature_limit_ignored_celsius{chip=\"pci0000:00_nvme0\",sensor=\"temp1\","
             "limit=\"crit\"} 20\n",
             "calorix_alarm{slot=\"platform_nct6775.656/temp3\",name=\"nct6775 SYSTIN\","
             "level=\"critical\"} 1\n",
             "calorix_temperature_limit_celsius{slot=\"platform_nct6775.656/temp3\",name=\"nct6775 "
             "SYSTIN\",level=\"warning\"} 80\n",
             "calorix_temperature_limit_celsius{slot=\"platform_nct6775.656/temp3\",name=\"nct6775 "
             "SYSTIN\",level=\"critical\"} 95\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    // The JSON must list the alarms in the order given, each with slot, name, level, value, limit
    // and unit.
    const std::string& json = sample.Json();
    EXPECT_NE(
        json.find(",\n  \"alarms\": [{\"slot\":\"T1\",\"name\":\"CPU\",\"level\":\"critical\","
                  "\"value\":91,\"limit\":90,\"unit\":\"°C\"},{\"slot\":\"platform_nct6775.656/"
                  "temp3\""),
        std::string::npos)
        << json;
    // Without alarms the JSON still says so, as an empty list.
    EXPECT_NE(tServedSample(rs, settings).Json().find("\"alarms\": []"), std::string::npos);
    // The emergency power-off: whether it is on, and whether its action would
    // be allowed once the power backend has answered.
    EXPECT_NE(text.find("\ncalorix_emergency_active 0\n"), std::string::npos) << text;
    // Built without the fourth constructor argument, the page leaves the ready series out entirely
    // rather than writing it as 0.
    EXPECT_EQ(text.find("calorix_emergency_ready"), std::string::npos) << text;
    settings.EmergencyActive = true;
    // Passing 0 as the fourth argument, with EmergencyActive set, makes both emergency series
    // appear, with ready at 0.
    const std::string refused = tServedSample(rs, settings, alarms, 0).Metrics(none);
    EXPECT_NE(refused.find("\ncalorix_emergency_active 1\n"), std::string::npos) << refused;
    EXPECT_NE(refused.find("\ncalorix_emergency_ready 0\n"), std::string::npos) << refused;

    // Both variants are checked, since the emergency series in the second exist only there.
    ExpectPromtoolClean(text);
    ExpectPromtoolClean(refused);
}

// Checks that tSensorMetrics keeps the slot each chip sensor was given, so a chip vanishing
// between scrapes does not renumber the rest.
TEST(Metrics, ASensorKeepsItsSlotWhenAnotherChipGoes) {
    // The info series name the slots the reading pass fills: when coretemp
    // (T1 to T3) goes, nct6775's temp1 stays T4 rather than sliding into T1.
    test::tTempDir root;
    // The fixture is copied into a temporary directory because the test deletes a chip from it.
    std::filesystem::copy(
        std::string(CALORIX_FIXTURES) + "/sysfs/hwmon", root.Path(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    tSettings settings;
    tSensorMetrics sensors;
    // Every call formats with the same tSensorMetrics object, so the test exercises what that
    // object remembers between calls.
    const auto page = [&] {
        tMetricsText text;
        sensors.Append(text, root.Dir(), settings);
        return text.Text();
    };
    const std::string nct = "chip=\"platform_nct6775.656\",sensor=\"temp1\",label=\"\",slot=\"T4\"";
    // The first page establishes nct6775's temp1 at T4.
    EXPECT_NE(page().find(nct), std::string::npos);
    // Removing this hwmon entry takes away the chip that held T1 to T3.
    std::filesystem::remove(root / "sys/class/hwmon/hwmon3");
    const std::string after = page();
    EXPECT_NE(after.find(nct), std::string::npos) << after;
    // No remaining sensor slides into the freed T1.
    EXPECT_EQ(after.find("slot=\"T1\""), std::string::npos) << after;
}

// Checks the relative battery form, and that a zero full charge removes every battery series.
TEST(Metrics, RelativeBatteryAndNoBattery) {
    tReadingSet rs = FullSample();
    // With batRelative set, the two battery counts give a ratio instead of energies: 30000 / 60000
    // = 0.5, and no joules series is written.
    rs.batRelative = 1;
    std::string text = FormatMetrics(rs, tSettings{});
    EXPECT_NE(text.find("calorix_battery_charge_ratio 0.5\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("joules"), std::string::npos);
    // With a full charge of 0, no battery family is written, not even on_mains, although OnMains
    // is still 1.
    rs.sample.BatFull = 0;
    text = FormatMetrics(rs, tSettings{});
    EXPECT_EQ(text.find("battery"), std::string::npos) << text;
}

// The fake machine: a k10temp with nine temperatures, an NVMe drive, a GPU
// and a board chip (more sensors than the ten temperature slots), three
// network interfaces and a mount table with pseudo and doubled mounts.
const std::string kFleet = std::string(CALORIX_FIXTURES) + "/sysfs/fleet";

// A reading set with no slot filled.
tReadingSet EmptySample() {
    // Only T, V and F are marked empty here; every other field keeps tReadingSet's defaults.
    tReadingSet rs;
    for (auto& t : rs.sample.T) t = kNoValue16;
    for (auto& v : rs.sample.V) v = kNoValue16;
    for (auto& f : rs.sample.F) f = kNoValue16;
    return rs;
}

// Formats the empty sample with live metrics read from the fleet fixture, which serves as both
// roots.
std::string LiveMetrics(const tSettings& settings) {
    tLiveMetrics live(kFleet, kFleet);
    return FormatMetrics(EmptySample(), settings, &live);
}

// Puts a GPU from a source outside hwmon next to the fleet's hwmon chips. It checks that the GPU's
// sensors join the shared families, that its own metrics are filtered, and that no family's TYPE
// line is written twice.
TEST(Metrics, ChipsBeyondHwmonJoinTheSameFamiliesOnce) {
    tSettings settings;
    // Binding T2 to the GPU, and naming that slot through nameT[1], means the GPU's sensor_info
    // must carry slot T2 and name Graphics.
    settings.OrderHwmon = {{"T2", "nvidia:GPU"}};
    settings.nameT[1] = "Graphics";
    tReadingSet rs = EmptySample();
    tExtraChip gpu = test::Gpu("pci0000:00_0000:00:01.0_0000:01:00.0", 61);
    // The fan's minimum of 500 must still appear as calorix_fan_min_rpm, even though the fan is
    // not present.
    tExtraSensor fan = test::ExtraSensor("fan1", "fan1", 0, 500, 0, tExtraKind::Fan);
    fan.present = false;  // its up series says so, no reading
    gpu.sensors.push_back(fan);
    // Besides a name and a help text, each entry carries extra labels and a value. The sm clock of
    // 1.8e9 must be printed in full as 1800000000.
    gpu.metrics = {{"calorix_gpu_power_watts", "Power a GPU draws.", false, {}, 142.5},
                   {"calorix_gpu_clock_hertz", "Clock of a GPU.", false, {{"clock", "sm"}}, 1.8e9},
                   // A help text with what the format escapes.
                   {"calorix_gpu_memory_used_bytes", "Memory\nused \\ now.", false, {}, 1024},
                   // Names the text format cannot carry are left out.
                   {"bad name", "x", false, {}, 1},
                   {"calorix_gpu_x", "x", false, {{"chip", "twice"}}, 1}};
    rs.extraChips = {gpu};
    // Each source's up state is printed as given: nvml 1 and udisks2 0.
    rs.extraSources = {{"nvml", true}, {"udisks2", false}};
    // The slot the pass filled from the GPU comes whole from the chip, not
    // as a slot of its source.
    rs.sample.T[1] = 6100;
    // Although this slot's source is nvml, no series may carry chip="nvml"; the T2 reading comes
    // from the GPU chip's own sensor.
    rs.sourceT[1] = "nvml";
    tLiveMetrics live(kFleet, kFleet);
    const std::string text = FormatMetrics(rs, settings, &live);
    const std::string chip = "chip=\"pci0000:00_0000:00:01.0_0000:01:00.0\"";
    for (const std::string& line : {
             "calorix_temperature_celsius{" + chip + ",sensor=\"gpu\"} 61\n",
             "calorix_temperature_max_celsius{" + chip + ",sensor=\"gpu\"} 90\n",
             "calorix_temperature_crit_celsius{" + chip + ",sensor=\"gpu\"} 95\n",
             "calorix_fan_min_rpm{" + chip + ",sensor=\"fan1\"} 500\n",
             "calorix_sensor_up{" + chip + ",sensor=\"gpu\"} 1\n",
             "calorix_sensor_up{" + chip + ",sensor=\"fan1\"} 0\n",
             "calorix_sensor_info{" + chip +
                 ",sensor=\"gpu\",label=\"GPU\",slot=\"T2\",name=\"Graphics\"} 1\n",
             "calorix_chip_info{" + chip + ",name=\"nvidia\"} 1\n",
             "calorix_gpu_power_watts{" + chip + "} 142.5\n",
             "calorix_gpu_clock_hertz{" + chip + ",clock=\"sm\"} 1800000000\n",
             std::string("# HELP calorix_gpu_memory_used_bytes Memory\\nused \\\\ now.\n"),
             std::string("calorix_source_up{source=\"nvml\"} 1\n"),
             std::string("calorix_source_up{source=\"udisks2\"} 0\n"),
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    // The absent fan has an up series of 0 but no speed series.
    EXPECT_EQ(text.find("fan_speed_rpm{" + chip), std::string::npos) << text;
    EXPECT_EQ(text.find("chip=\"nvml\""), std::string::npos) << text;
    // The metric that sets its own chip label, which the formatter already adds, is dropped, as is
    // the name containing a space.
    EXPECT_EQ(text.find("calorix_gpu_x"), std::string::npos) << text;
    EXPECT_EQ(text.find("bad name"), std::string::npos) << text;
    // The hwmon chips' running numbers step over the bound slot.
    EXPECT_EQ(text.find("slot=\"T2\""), text.rfind("slot=\"T2\"")) << text;
    // Every family once.
    std::set<std::string> families;
    // Collects the family name from each "# TYPE" line: it starts at offset 7, just after "# TYPE
    // ", and ends at the next space.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("# TYPE ")) continue;
        // insert's second member is false for a duplicate, so a family described twice fails here.
        EXPECT_TRUE(families.insert(line.substr(7, line.find(' ', 7) - 7)).second) << line;
    }
    ExpectPromtoolClean(text);
}

// Formats the whole fleet fixture. It checks every hwmon chip's readings and limits under chip and
// sensor labels, the mapping of sensors to slots, and the number of temperature series.
TEST(Metrics, EveryHwmonSensorByChipAndSensorWithLimits) {
    const std::string text = LiveMetrics(tSettings{});
    const std::string k10 = "chip=\"pci0000:00_0000:00:18.3\"";
    const std::string nvme = "chip=\"pci0000:00_0000:00:01.1_0000:01:00.0_nvme_nvme0\"";
    const std::string gpu = "chip=\"pci0000:00_0000:00:03.1_0000:0a:00.0\"";
    const std::string board = "chip=\"platform_nct6775.656\"";
    std::vector<std::string> lines;
    // k10temp's nine temperatures rise in half degrees, from 40.5 for temp1 to 44.5 for temp9, and
    // are formatted with the same MetricNumber the page uses.
    for (int n = 1; n <= 9; ++n) {
        lines.push_back("calorix_temperature_celsius{" + k10 + ",sensor=\"temp" +
                        std::to_string(n) + "\"} " + MetricNumber(40 + n * 0.5) + "\n");
    }
    // Temperature slots follow device path order: the NVMe's temp1 gets T1, the GPU's temp1 T2,
    // and k10temp's temp1 to temp8 T3 to T10. That leaves k10temp's temp9 with an empty slot and
    // name, and curr1 gets empty ones too.
    for (const std::string& line : {
             "calorix_temperature_crit_celsius{" + k10 + ",sensor=\"temp1\"} 95\n",
             "calorix_temperature_celsius{" + nvme + ",sensor=\"temp1\"} 38.85\n",
             "calorix_temperature_min_celsius{" + nvme + ",sensor=\"temp1\"} -273.15\n",
             "calorix_temperature_max_celsius{" + nvme + ",sensor=\"temp1\"} 81.85\n",
             "calorix_temperature_crit_celsius{" + nvme + ",sensor=\"temp1\"} 84.85\n",
             "calorix_temperature_celsius{" + gpu + ",sensor=\"temp1\"} 52\n",
             "calorix_fan_speed_rpm{" + gpu + ",sensor=\"fan1\"} 1250\n",
             "calorix_fan_max_rpm{" + gpu + ",sensor=\"fan1\"} 3300\n",
             "calorix_voltage_volts{" + gpu + ",sensor=\"in0\"} 0.806\n",
             "calorix_power_watts{" + gpu + ",sensor=\"power1\"} 35.123\n",
             "calorix_temperature_celsius{" + board + ",sensor=\"temp2\"} 36.5\n",
             "calorix_temperature_max_celsius{" + board + ",sensor=\"temp1\"} 80\n",
             "calorix_voltage_max_volts{" + board + ",sensor=\"in1\"} 1.744\n",
             "calorix_fan_speed_rpm{" + board + ",sensor=\"fan1\"} 0\n",
             "calorix_fan_min_rpm{" + board + ",sensor=\"fan1\"} 300\n",
             "calorix_current_amperes{" + board + ",sensor=\"curr1\"} 1.5\n",
             // Fan control, energy, caps, alarms and intrusion, and each chip's driver.
             "calorix_fan_duty_ratio{" + board + ",sensor=\"pwm1\"} " + MetricNumber(128 / 255.0) +
                 "\n",
             "calorix_fan_control_mode{" + board + ",sensor=\"pwm1\"} 2\n",
             "calorix_fan_duty_ratio{" + board + ",sensor=\"pwm2\"} 1\n",
             "calorix_fan_control_mode{" + board + ",sensor=\"pwm2\"} 1\n",
             "calorix_fan_duty_ratio{" + gpu + ",sensor=\"pwm1\"} " + MetricNumber(76 / 255.0) +
                 "\n",
             std::string("# TYPE calorix_energy_joules_total counter\n"),
             "calorix_energy_joules_total{" + gpu + ",sensor=\"energy1\"} 123456.789012\n",
             "calorix_power_cap_watts{" + gpu + ",sensor=\"power1\"} 186\n",
             "calorix_sensor_alarm{" + board + ",sensor=\"fan1\"} 1\n",
             "calorix_sensor_alarm{" + board + ",sensor=\"temp1\"} 0\n",
             "calorix_intrusion_alarm{" + board + ",sensor=\"intrusion0\"} 1\n",
             "calorix_chip_info{" + k10 + ",name=\"k10temp\"} 1\n",
             "calorix_chip_info{" + board + ",name=\"nct6798\"} 1\n",
             // Slots are given over the chips in their device order.
             "calorix_sensor_info{" + nvme +
                 ",sensor=\"temp1\",label=\"Composite\",slot=\"T1\",name=\"T1\"} 1\n",
             "calorix_sensor_info{" + k10 +
                 ",sensor=\"temp8\",label=\"Tccd7\",slot=\"T10\",name=\"T10\"} 1\n",
             "calorix_sensor_info{" + k10 +
                 ",sensor=\"temp9\",label=\"Tccd8\",slot=\"\",name=\"\"} 1\n",
             "calorix_sensor_info{" + board +
                 ",sensor=\"curr1\",label=\"\",slot=\"\",name=\"\"} 1\n",
         }) {
        // The fixed fragments join the nine generated ones, so a single loop checks them all.
        lines.push_back(line);
    }
    for (const std::string& line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    // 9 + 1 + 1 + 2 temperatures and the thermal zone's chip, each once.
    size_t temperatures = 0;
    // Only matches after a newline are counted, so each series line counts once; ++at moves past
    // the last hit so the search advances.
    for (size_t at = 0; (at = text.find("\ncalorix_temperature_celsius{", at)) != std::string::npos;
         ++at)
        ++temperatures;
    // The 14 are k10temp's nine, one each from the NVMe drive and the GPU, two from the board
    // chip, and one from the thermal zone's chip.
    EXPECT_EQ(temperatures, 14u) << text;
    // No chip is named by its hwmonN entry, which changes from boot to boot.
    EXPECT_FALSE(std::regex_search(text, std::regex("hwmon[0-9]"))) << text;
    ExpectPromtoolClean(text);
}

// A sensor whose reading fails stays on the page as down, where its reading
// series alone would just vanish; a source that cannot be read at all says so.
TEST(Metrics, SensorsAndSourcesSayWhetherTheyAnswered) {
    // A writable copy is needed so that one sensor file can be emptied.
    test::tTempDir tree;
    std::filesystem::copy(
        kFleet, tree.Path(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    // An empty temp3_input is a failed read: temp3 gets sensor_up 0 and keeps its sensor_info, but
    // loses its temperature series.
    tree.Write("sys/devices/pci0000:00/0000:00:18.3/hwmon/hwmon2/temp3_input", "");
    // Both roots point at the copy, so every source reads from it.
    tLiveMetrics live(tree.Path().string(), tree.Path().string());
    const std::string text = FormatMetrics(EmptySample(), tSettings{}, &live);
    const std::string k10 = "chip=\"pci0000:00_0000:00:18.3\"";
    for (const std::string& line : {
             "calorix_sensor_up{" + k10 + ",sensor=\"temp3\"} 0\n",
             "calorix_sensor_up{" + k10 + ",sensor=\"temp2\"} 1\n",
             "calorix_sensor_info{" + k10 + ",sensor=\"temp3\",label=\"Tccd2\",",
             std::string("calorix_source_up{source=\"hwmon\"} 1\n"),
             std::string("calorix_source_up{source=\"network\"} 1\n"),
             std::string("calorix_source_up{source=\"filesystem\"} 1\n"),
             std::string("calorix_source_up{source=\"thermal_zone\"} 1\n"),
             std::string("calorix_source_up{source=\"power_supply\"} 1\n"),
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    EXPECT_EQ(text.find("calorix_temperature_celsius{" + k10 + ",sensor=\"temp3\"}"),
              std::string::npos);
    ExpectPromtoolClean(text);

    // With both roots missing, each of the five sources still gets a source_up series, at 0.
    tLiveMetrics nothing("/nonexistent", "/nonexistent");
    const std::string none = FormatMetrics(EmptySample(), tSettings{}, &nothing);
    for (const char* source : {"hwmon", "network", "filesystem", "thermal_zone", "power_supply"}) {
        EXPECT_NE(none.find("calorix_source_up{source=\"" + std::string(source) + "\"} 0\n"),
                  std::string::npos)
            << source << none;
    }
}

// Formats the fleet before and after renaming one slot and rebinding another, and requires that
// every line that differs is a sensor_info line.
TEST(Metrics, RenamingASlotChangesOnlyTheInfoSeries) {
    tSettings settings;
    const std::string before = LiveMetrics(settings);
    settings.nameT[0] = "Drive";
    // Binding k10temp's Tctl to T2 moves which sensor holds that slot, but no reading series may
    // change.
    settings.OrderHwmon["T2"] = "k10temp:Tctl";  // a binding moves slots, not series
    const std::string after = LiveMetrics(settings);
    // Turns a page into a set of lines so the two pages compare regardless of order, skipping the
    // free-space series that can drift between the two renders.
    const auto series = [](const std::string& text) {
        std::set<std::string> kept;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // The free space and inodes of the real disks under the tree may
            // move between the two.
            if (line.starts_with("calorix_filesystem_avail") ||
                line.starts_with("calorix_filesystem_free") ||
                line.starts_with("calorix_filesystem_files_free")) {
                continue;
            }
            kept.insert(line);
        }
        return kept;
    };
    // Builds the symmetric difference: lines found only before or only after.
    std::set<std::string> changed;
    const std::set<std::string> a = series(before), b = series(after);
    for (const std::string& line : a)
        if (!b.contains(line)) changed.insert(line);
    for (const std::string& line : b)
        if (!a.contains(line)) changed.insert(line);
    // An empty difference would mean the settings had no effect, and the loop below would then
    // pass without checking anything.
    ASSERT_FALSE(changed.empty());
    for (const std::string& line : changed) {
        EXPECT_TRUE(line.starts_with("calorix_sensor_info{")) << line;
    }
    // nameT[0] renames slot T1, which belongs to the NVMe drive's Composite sensor.
    EXPECT_NE(after.find("label=\"Composite\",slot=\"T1\",name=\"Drive\""), std::string::npos)
        << after;
    EXPECT_NE(after.find("label=\"Tctl\",slot=\"T2\""), std::string::npos) << after;
}

TEST(Metrics, NetworkCountersAndFileSystemsExactly) {
    const std::string text = LiveMetrics(tSettings{});
    // The counters are 2^32 + 100, 2^41 + 100 and 615 short of 2^64 − 1; the last cannot survive a
    // trip through a double. Fragments ending in "} " leave the value unchecked, because file
    // system sizes come from the disks underneath. eth0's speed of 125000000 bytes is consistent
    // with a 1000 Mbit/s link divided by 8.
    for (
        const char* line : {
            // Past 4 GiB, past 2 TiB and near the end of 64 bits, digit for digit.
            "calorix_network_receive_bytes_total{device=\"eth0\"} 4294967396\n",
            "calorix_network_transmit_bytes_total{device=\"eth0\"} 2199023255652\n",
            "calorix_network_receive_bytes_total{device=\"lo\"} 18446744073709551000\n",
            "calorix_network_transmit_bytes_total{device=\"veth1\"} 34\n",
            "calorix_network_up{device=\"eth0\"} 1\n",
            "calorix_network_up{device=\"lo\"} 0\n",
            "calorix_network_up{device=\"veth1\"} 0\n",
            "calorix_network_speed_bytes{device=\"eth0\"} 125000000\n",
            "calorix_network_receive_packets_total{device=\"eth0\"} 3000000\n",
            "calorix_network_transmit_packets_total{device=\"eth0\"} 2000000\n",
            "calorix_network_receive_errors_total{device=\"eth0\"} 3\n",
            "calorix_network_transmit_errors_total{device=\"eth0\"} 4\n",
            "calorix_network_receive_drop_total{device=\"eth0\"} 5\n",
            "calorix_network_transmit_drop_total{device=\"eth0\"} 6\n",
            "calorix_network_mtu_bytes{device=\"eth0\"} 1500\n",
            "calorix_network_mtu_bytes{device=\"lo\"} 65536\n",
            "calorix_network_carrier{device=\"eth0\"} 1\n",
            "calorix_filesystem_size_bytes{device=\"/dev/sda2\",mountpoint=\"/\",fstype=\"ext4\"} ",
            "calorix_filesystem_free_bytes{device=\"/dev/sda2\",mountpoint=\"/\",fstype=\"ext4\"} ",
            "calorix_filesystem_files{device=\"/dev/sda2\",mountpoint=\"/\",fstype=\"ext4\"} ",
            "calorix_filesystem_files_free{device=\"/dev/sda2\",mountpoint=\"/\",fstype=\"ext4\"} ",
            "calorix_filesystem_readonly{device=\"/dev/sda2\",mountpoint=\"/\",fstype=\"ext4\"} "
            "0\n",
            // A device mounted three times: at its first mount point in byte order.
            "calorix_filesystem_avail_bytes{device=\"/dev/sdb1\",mountpoint=\"/"
            "backup\",fstype=\"xfs\"} ",
            "calorix_filesystem_size_bytes{device=\"tmpfs\",mountpoint=\"/tmp\",fstype=\"tmpfs\"} ",
            // Every kind that is not the kernel's own.
            "calorix_filesystem_size_bytes{device=\"server:/export\",mountpoint=\"/mnt/"
            "nfs\",fstype=\"nfs4\"} ",
            "calorix_filesystem_size_bytes{device=\"overlay\",mountpoint=\"/var/lib/docker/"
            "overlay2/1/merged\",fstype=\"overlay\"} ",
            "calorix_filesystem_size_bytes{device=\"share\",mountpoint=\"/mnt/"
            "virtio\",fstype=\"virtiofs\"} ",
            "calorix_filesystem_size_bytes{device=\"user@host:/home\",mountpoint=\"/mnt/"
            "ssh\",fstype=\"fuse.sshfs\"} ",
            "calorix_filesystem_size_bytes{device=\"10.0.0.1:6789:/\",mountpoint=\"/mnt/"
            "ceph\",fstype=\"ceph\"} ",
        }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    // veth1 has no speed series, although its other counters are present.
    EXPECT_EQ(text.find("calorix_network_speed_bytes{device=\"veth1\"}"), std::string::npos);
    // No pseudo file systems, no system runtime folders, the bound device once, no images.
    for (const char* absent :
         {"/proc\"", "/sys\"", "/run\"", "/srv/bound", "/mnt/data disk\"", "squashfs", "fusectl"}) {
        // Some markers end in a quote, so that "/run\"", for example, matches only that exact
        // mount point and not longer paths under it.
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << text;
    }
    ExpectPromtoolClean(text);
}

// Checks thermal zones and power supplies from the fleet fixture, converted to base units.
TEST(Metrics, ThermalZonesAndPowerSupplies) {
    const std::string text = LiveMetrics(tSettings{});
    // Battery energies are in joules, with 144000 being 40 Wh; the UPS charge is in coulombs, with
    // 25200 being 7 Ah.
    for (const char* line : {
             "calorix_thermal_zone_celsius{zone=\"1\",type=\"x86_pkg_temp\"} 47\n",
             "calorix_power_supply_info{supply=\"BAT0\",type=\"Battery\"} 1\n",
             "calorix_power_supply_status{supply=\"BAT0\",status=\"Discharging\"} 1\n",
             "calorix_power_supply_health{supply=\"BAT0\",health=\"Good\"} 1\n",
             "calorix_power_supply_charge_ratio{supply=\"BAT0\"} 0.81\n",
             "calorix_power_supply_energy_joules{supply=\"BAT0\"} 144000\n",
             "calorix_power_supply_energy_full_joules{supply=\"BAT0\"} 180000\n",
             "calorix_power_supply_energy_design_joules{supply=\"BAT0\"} 205200\n",
             "calorix_power_supply_voltage_volts{supply=\"BAT0\"} 12.1\n",
             "calorix_power_supply_power_watts{supply=\"BAT0\"} 9.5\n",
             "calorix_power_supply_info{supply=\"AC\",type=\"Mains\"} 1\n",
             "calorix_power_supply_online{supply=\"AC\"} 0\n",
             "calorix_power_supply_info{supply=\"ups\",type=\"UPS\"} 1\n",
             "calorix_power_supply_online{supply=\"ups\"} 1\n",
             "calorix_power_supply_status{supply=\"ups\",status=\"Charging\"} 1\n",
             "calorix_power_supply_charge_coulombs{supply=\"ups\"} 25200\n",
             "calorix_power_supply_charge_full_coulombs{supply=\"ups\"} 25920\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    // The zone bound to an hwmon chip comes with the chip, not twice.
    EXPECT_NE(text.find("calorix_temperature_celsius{chip=\"virtual_thermal_thermal_zone0\","
                        "sensor=\"temp1\"} 27.8\n"),
              std::string::npos)
        << text;
    // Zone 0 is bound to an hwmon chip, so it appears only as temp1 of
    // virtual_thermal_thermal_zone0 and never as a thermal_zone series.
    EXPECT_EQ(text.find("calorix_thermal_zone_celsius{zone=\"0\""), std::string::npos) << text;
    ExpectPromtoolClean(text);
}

// With the second root at "/" instead of the fixture, the page must carry the standard process_*
// families for the running test process.
TEST(Metrics, TheMonitorsOwnCost) {
    tLiveMetrics live(kFleet, "/");
    const std::string text = FormatMetrics(EmptySample(), tSettings{}, &live);
    for (const char* family :
         {"process_cpu_seconds_total ", "process_resident_memory_bytes ", "process_open_fds ",
          "process_max_fds ", "process_start_time_seconds "}) {
        // The leading newline means only a sample line matches, not the family's HELP or TYPE
        // line.
        EXPECT_NE(text.find(std::string("\n") + family), std::string::npos) << family << text;
    }
    ExpectPromtoolClean(text);
}

}  // namespace
}  // namespace cx
