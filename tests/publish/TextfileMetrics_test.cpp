// The textfile folder's series on /metrics: given again as written, merged
// over the files, with each file's time stamp and error, on a page promtool
// takes.
#include "monitor/publish/TextfileMetrics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "PromtoolCheck.h"
#include "monitor/publish/Metrics.h"
#include "readings/SystemReaderHarness.h"

namespace cx {
namespace {

// Three files: ipmi.prom has an escaped label value, a NaN sample and a family under the monitor's
// own calorix_ name; jobs.prom holds a histogram; torn.prom ends inside a label value.
TEST(TextfileMetrics, TheFilesSeriesOnThePage) {
    test::tTempDir folder;
    folder.Write("ipmi.prom",
                 "# HELP ipmi_temperature_celsius Temperature reading of a sensor.\n"
                 "# TYPE ipmi_temperature_celsius gauge\n"
                 "ipmi_temperature_celsius{sensor=\"CPU \\\"1\\\"\",id=\"4\"} 45\n"
                 "# HELP ipmi_fan_speed_rpm Fan speed.\n"
                 "# TYPE ipmi_fan_speed_rpm gauge\n"
                 "ipmi_fan_speed_rpm{sensor=\"FAN1\"} NaN\n"
                 "# HELP calorix_build_info Not ours.\n"
                 "# TYPE calorix_build_info gauge\n"
                 "calorix_build_info 1\n");
    folder.Write("jobs.prom",
                 "# HELP backup_duration_seconds How long the backup took.\n"
                 "# TYPE backup_duration_seconds histogram\n"
                 "backup_duration_seconds_bucket{le=\"60\"} 1\n"
                 "backup_duration_seconds_bucket{le=\"+Inf\"} 2\n"
                 "backup_duration_seconds_sum 130\n"
                 "backup_duration_seconds_count 2\n");
    folder.Write("torn.prom", "# TYPE x gauge\nx 1\nx{a=\"");
    // Access and modification times are both set to 1700000000 s plus half a second, so the mtime
    // series must show the fraction as 1700000000.5.
    const timespec times[2] = {{1700000000, 500000000}, {1700000000, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder / "ipmi.prom").c_str(), times, 0), 0);

    test::tSystemReaderHarness h;
    h.settings.textfileFolder = folder.Dir();
    // Messages passed to the callback are ignored here.
    tTextfileFolderSource source{[](const std::string&) {}};
    source.Read(h.context);
    const std::string page = FormatMetrics(h.rs, h.settings);

    // Labels come back sorted by name (id before sensor) with their escapes kept, NaN is written
    // as is, and the histogram's lines stay together under its TYPE line.
    for (const char* line : {
             "# HELP ipmi_temperature_celsius Temperature reading of a sensor.\n"
             "# TYPE ipmi_temperature_celsius gauge\n"
             "ipmi_temperature_celsius{id=\"4\",sensor=\"CPU \\\"1\\\"\"} 45\n",
             "ipmi_fan_speed_rpm{sensor=\"FAN1\"} NaN\n",
             "# TYPE backup_duration_seconds histogram\n"
             "backup_duration_seconds_bucket{le=\"60\"} 1\n"
             "backup_duration_seconds_bucket{le=\"+Inf\"} 2\n"
             "backup_duration_seconds_sum 130\n"
             "backup_duration_seconds_count 2\n",
             "calorix_textfile_mtime_seconds{file=\"ipmi.prom\"} 1700000000.5\n",
             "calorix_textfile_scrape_error{file=\"ipmi.prom\"} 0\n",
             "calorix_textfile_scrape_error{file=\"torn.prom\"} 1\n",
         }) {
        EXPECT_NE(page.find(line), std::string::npos) << line << "\n---\n" << page;
    }
    // The torn file gives nothing, and a family named like the monitor's
    // own is the monitor's alone.
    EXPECT_EQ(page.find("\nx "), std::string::npos);
    // The torn file gets an error series but no mtime series.
    EXPECT_EQ(page.find("calorix_textfile_mtime_seconds{file=\"torn.prom\"}"), std::string::npos);
    EXPECT_EQ(page.find("Not ours."), std::string::npos);
    // Counting TYPE lines proves that the file's calorix_build_info was dropped and not written as
    // a second family next to the monitor's.
    size_t buildInfo = 0;
    for (size_t at = page.find("# TYPE calorix_build_info"); at != std::string::npos;
         at = page.find("# TYPE calorix_build_info", at + 1)) {
        ++buildInfo;
    }
    EXPECT_EQ(buildInfo, 1u);
    // Checked only where promtool is installed.
    test::ExpectPromtoolClean(page);

    // The folder off: nothing of it on the page.
    h.settings.textfileFolder.clear();
    // A read with the folder cleared drops what the previous read found.
    source.Read(h.context);
    EXPECT_EQ(FormatMetrics(h.rs, h.settings).find("textfile"), std::string::npos);
}

}  // namespace
}  // namespace cx
