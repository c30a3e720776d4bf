// The current sample in Prometheus's text format.
#include <gtest/gtest.h>

#include <string>

#include "http/HttpTestPeers.h"
#include "monitor/publish/Metrics.h"
#include "support/TempDir.h"

namespace cx {
namespace {

tReadingSet FullSample() {
    tReadingSet rs;
    tSample& s = rs.sample;
    for (auto& t : s.T) t = kNoValue16;
    for (auto& v : s.V) v = kNoValue16;
    for (auto& f : s.F) f = kNoValue16;
    for (auto& c : s.CPU) c = kNoValue16;
    s.time = 46366.5;  // 2026-12-10 12:00:00 UTC
    s.T[0] = 4250;
    s.T[2] = -550;
    s.V[0] = 1205;
    s.F[0] = 1800;
    s.F[1] = -4550;  // a fan that reports its duty
    s.CPU[0] = 2550;
    s.NetIn[0] = 2048;
    s.NetOut[0] = 1;
    s.MemUsed = 4000000;
    s.MemFree = 1000;
    s.PageUsed = 10;
    s.PageFree = 20;
    s.Cache = 30;
    s.Clock = 2400000;
    s.BatRemaining = 30000;
    s.BatFull = 60000;
    s.OnMains = 1;
    rs.sample2.ActiveSeconds = 77;
    rs.maxClock = 3000000;
    rs.uptime = 3600;
    rs.processorCount = 4;
    rs.diskSlots[1] = {"/home \"x\"", 2000, 500};
    return rs;
}

TEST(Metrics, SlotsInBaseUnitsWithTheirNames) {
    tSettings settings;
    settings.nameT[0] = "CPU";
    settings.nameT[2] = "Outside \\ \"North\"\n\xb0";  // escapes; Windows-1252 degree sign
    settings.nameNet[0] = "LAN";
    const std::string text = FormatMetrics(FullSample(), settings);
    for (const char* line : {
             "# TYPE calorix_temperature_celsius gauge\n",
             "calorix_temperature_celsius{slot=\"T1\",name=\"CPU\"} 42.5\n",
             "calorix_temperature_celsius{slot=\"T3\",name=\"Outside \\\\ \\\"North\\\"\\n\xc2\xb0\"} -5.5\n",
             "calorix_voltage_volts{slot=\"V1\",name=\"V1\"} 12.05\n",
             "calorix_fan_speed_rpm{slot=\"F1\",name=\"F1\"} 1800\n",
             "calorix_fan_duty_ratio{slot=\"F2\",name=\"F2\"} 0.455\n",
             "calorix_cpu_load_ratio{slot=\"CPU1\",name=\"Core1\"} 0.255\n",
             "# TYPE calorix_network_receive_bytes_total counter\n",
             "calorix_network_receive_bytes_total{slot=\"Net1\",name=\"LAN\"} 2097152\n",
             "calorix_network_transmit_bytes_total{slot=\"Net1\",name=\"LAN\"} 1024\n",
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
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // Slots without a value have no sample.
    EXPECT_EQ(text.find("slot=\"T2\""), std::string::npos);
    EXPECT_EQ(text.find("slot=\"Disk1\""), std::string::npos);

    if (!test::HaveProgram("promtool")) GTEST_SKIP() << "promtool is not installed";
    test::tTempDir dir;
    dir.Write("metrics.txt", text);
    const test::tRun check = test::RunCommand(
        "promtool check metrics < " + test::Quoted((dir / "metrics.txt").string()) + " 2>&1");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "");
}

TEST(Metrics, RelativeBatteryAndNoBattery) {
    tReadingSet rs = FullSample();
    rs.batRelative = 1;
    std::string text = FormatMetrics(rs, tSettings{});
    EXPECT_NE(text.find("calorix_battery_charge_ratio 0.5\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("joules"), std::string::npos);
    rs.sample.BatFull = 0;
    text = FormatMetrics(rs, tSettings{});
    EXPECT_EQ(text.find("battery"), std::string::npos) << text;
}

}  // namespace
}  // namespace cx
