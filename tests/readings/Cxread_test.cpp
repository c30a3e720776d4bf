// The cxread program end to end: run from the build's program folder through
// a shell, its output parsed as a user's script would.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MiniJson.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace cx {
namespace {

using test::tJson;
using test::tJsonReader;

struct tRunResult {
    int exitCode = -1;
    std::string out, err;
};

// Runs cxread with `arguments` (already quoted for the shell), its block
// names under a prefix of its own so that no other test's blocks are read.
tRunResult RunCxread(const std::string& arguments) {
    const std::string program = std::string(CALORIX_BIN_DIR) + "/cxread";
    if (!std::filesystem::exists(program)) {
        ADD_FAILURE() << program << " is missing: build the cxread target first";
        return {};
    }
    const test::tTempDir errDir;
    const std::string errFile = (errDir / "stderr").string();
    const std::string command =
        "CALORIX_SHM_PREFIX=cxread-test- '" + program + "' " + arguments + " 2>'" + errFile + "'";
    tRunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return result;
    }
    std::array<char, 4096> buffer;
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        result.out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = errDir.Read("stderr");
    return result;
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// The columns of the table line of `key`, split at runs of two or more blanks;
// empty when there is no such line.
std::vector<std::string> LineFields(const std::string& table, const std::string& key) {
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        if (line.substr(0, line.find(' ')) != key) continue;
        std::vector<std::string> fields;
        size_t at = 0;
        while (at < line.size()) {
            size_t gap = line.find("  ", at);
            if (gap == std::string::npos) gap = line.size();
            fields.push_back(line.substr(at, gap - at));
            at = line.find_first_not_of(' ', gap);
            if (at == std::string::npos) break;
        }
        return fields;
    }
    return {};
}

// "2024-05-01T12:34:56Z"
bool IsIsoUtcTime(const std::string& text) {
    const std::string form = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != form.size()) return false;
    for (size_t i = 0; i < form.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (form[i] == 'd' ? !digit : text[i] != form[i]) return false;
    }
    return true;
}

TEST(CxreadTest, JsonOnThisMachineHasRealLoadsMemoryUptimeAndNetworkCounters) {
    const test::tTempDir settings;  // an empty settings folder: the defaults
    const tRunResult run = RunCxread("--json --settings " + Quoted(settings.Dir()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const tJson json = tJsonReader::Parse(run.out);

    ASSERT_TRUE(json["processorCount"].IsNumber());
    EXPECT_GE(json["processorCount"].number, 1);
    ASSERT_TRUE(json["CPU1"].IsNumber()) << run.out;
    EXPECT_GE(json["CPU1"].number, 0);
    EXPECT_LE(json["CPU1"].number, 10000);
    for (const char* key : {"memUsed", "memFree", "pageUsed", "pageFree", "cache", "uptime"}) {
        ASSERT_TRUE(json[key].IsNumber()) << key;
        EXPECT_GE(json[key].number, 0) << key;
    }
    EXPECT_GT(json["memUsed"].number, 0);
    EXPECT_GT(json["uptime"].number, 0);
    // A machine has at least one adapter besides loopback, and the free
    // network slots take the adapters, so some slot counts in both directions.
    int countedSlots = 0;
    for (int n = 1; n <= 4; ++n) {
        const std::string slot = "Net" + std::to_string(n);
        const tJson& in = json[slot + "In"];
        const tJson& out = json[slot + "Out"];
        EXPECT_EQ(in.IsNumber(), out.IsNumber()) << slot;
        if (!in.IsNumber()) continue;
        EXPECT_GE(in.number, 0) << slot;
        EXPECT_GE(out.number, 0) << slot;
        ++countedSlots;
    }
    EXPECT_GE(countedSlots, 1) << run.out;
    // The free slots went to interfaces in use: none is bound to a link that
    // is down (the ifb interfaces of a build machine, a bridge without ports).
    for (int n = 1; n <= 4; ++n) {
        const std::string label = json["labels"]["Net" + std::to_string(n) + "In"].text;
        if (label == "Net" + std::to_string(n)) continue;
        std::ifstream operState("/sys/class/net/" + label + "/operstate");
        std::string state;
        operState >> state;
        EXPECT_TRUE(state == "up" || state == "unknown")
            << "Net" << n << " " << label << " " << state;
    }
    EXPECT_TRUE(IsIsoUtcTime(json["time"].text)) << json["time"].text;
    EXPECT_EQ(json["labels"]["CPU1"].text, "Core1");
    EXPECT_EQ(json["onMains"].kind, tJson::tKind::Bool);

    // Nothing is written into the settings folder.
    EXPECT_TRUE(std::filesystem::is_empty(settings.Path()));
}

TEST(CxreadTest, RootOnTheFakeHwmonTreeShowsItsTemperaturesAndTheUsersBindings) {
    const std::string root = Quoted(std::string(CALORIX_FIXTURES) + "/sysfs/hwmon");
    const test::tTempDir settings;
    const tRunResult table = RunCxread("--root " + root + " --settings " + Quoted(settings.Dir()));
    ASSERT_EQ(table.exitCode, 0) << table.err;
    using tFields = std::vector<std::string>;
    EXPECT_EQ(LineFields(table.out, "T1"), (tFields{"T1", "Package id 0",
                                                    "45 \xC2\xB0"
                                                    "C"}))
        << table.out;
    EXPECT_EQ(LineFields(table.out, "T5"), (tFields{"T5", "acpitz temp1",
                                                    "27.8 \xC2\xB0"
                                                    "C"}));
    EXPECT_EQ(LineFields(table.out, "F1"), (tFields{"F1", "nct6775 fan1", "1200 rpm"}));
    EXPECT_TRUE(LineFields(table.out, "T6").empty());
    // With --all the empty slots are there too.
    const tRunResult all =
        RunCxread("--all --root " + root + " --settings " + Quoted(settings.Dir()));
    EXPECT_EQ(LineFields(all.out, "T6"), (tFields{"T6", "T6", "-"})) << all.out;

    // A user's label with a quote and a binding of the OrderHwmon section.
    settings.Write("CXClient.ini",
                   "[Temperatures]\r\nnameT1=Board \"zone\"\r\n"
                   "[OrderHwmon]\r\nT1=acpitz:temp1\r\n");
    const tRunResult json =
        RunCxread("--json --root " + root + " --settings " + Quoted(settings.Dir()));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const tJson values = tJsonReader::Parse(json.out);
    EXPECT_EQ(values["T1"].number, 2780);
    EXPECT_EQ(values["T2"].number, 4500);
    EXPECT_EQ(values["labels"]["T1"].text, "Board \"zone\"");
    EXPECT_EQ(values["labels"]["T2"].text, "Package id 0");
    // The files under the settings folder are the user's alone.
    EXPECT_EQ(settings.Read("CXClient.ini"),
              "[Temperatures]\r\nnameT1=Board \"zone\"\r\n[OrderHwmon]\r\nT1=acpitz:temp1\r\n");
}

// On the fleet's tree: a stopped fan reads 0 where a missing one has no
// value, and the data disk mounted at three points takes one slot, named by
// the first of them in byte order.
TEST(CxreadTest, StoppedFansAndMountPointsWithBlanks) {
    const std::string root = Quoted(std::string(CALORIX_FIXTURES) + "/sysfs/fleet");
    const test::tTempDir settings;
    const tRunResult json =
        RunCxread("--json --root " + root + " --settings " + Quoted(settings.Dir()));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const tJson values = tJsonReader::Parse(json.out);
    EXPECT_EQ(values["labels"]["F2"].text, "nct6798 fan1");
    EXPECT_NE(json.out.find("\"F2\": 0,\n"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"F4\": null,\n"), std::string::npos) << json.out;
    const tRunResult table =
        RunCxread("--all --root " + root + " --settings " + Quoted(settings.Dir()));
    ASSERT_EQ(table.exitCode, 0) << table.err;
    const std::vector<std::string> disk = LineFields(table.out, "Disk3");
    ASSERT_GE(disk.size(), 2u) << table.out;
    EXPECT_EQ(disk[1], "/backup") << table.out;
    EXPECT_EQ(table.out.find("/mnt/data disk"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("/srv/bound"), std::string::npos) << table.out;
    EXPECT_EQ(LineFields(table.out, "F2"),
              (std::vector<std::string>{"F2", "nct6798 fan1", "0 rpm"}));
}

// Every sensor by chip, each with its limits and the slot that shows it:
// those the ten slots leave out (Tccd8) too, and a binding puts it on one.
TEST(CxreadTest, EverySensorByChipWithLimitsAndSlot) {
    const std::string root = Quoted(std::string(CALORIX_FIXTURES) + "/sysfs/fleet");
    const test::tTempDir settings;
    const tRunResult table = RunCxread("--root " + root + " --settings " + Quoted(settings.Dir()));
    ASSERT_EQ(table.exitCode, 0) << table.err;
    const size_t section = table.out.find("\nSensors:\n");
    ASSERT_NE(section, std::string::npos) << table.out;
    const std::string sensors = table.out.substr(section);
    EXPECT_NE(sensors.find("\nk10temp (hwmon pci0000:00_0000:00:18.3)\n"), std::string::npos)
        << sensors;
    const auto line = [&](const std::string& start) {
        const size_t at = sensors.find("\n  " + start);
        return at == std::string::npos
                   ? std::string()
                   : sensors.substr(at + 1, sensors.find('\n', at + 1) - at - 1);
    };
    EXPECT_NE(line("Composite (temp1)")
                  .find("38.85 \xC2\xB0"
                        "C"),
              std::string::npos)
        << sensors;
    EXPECT_NE(line("Composite (temp1)")
                  .find("max 81.85 \xC2\xB0"
                        "C, crit 84.85"),
              std::string::npos)
        << sensors;
    EXPECT_NE(line("Composite (temp1)").find("slot T1"), std::string::npos) << sensors;
    EXPECT_NE(line("Tccd8 (temp9)")
                  .find("44.5 \xC2\xB0"
                        "C"),
              std::string::npos)
        << sensors;
    EXPECT_EQ(line("Tccd8 (temp9)").find("slot"), std::string::npos) << sensors;

    settings.Write("CXClient.ini", "[OrderHwmon]\r\nT1=k10temp:Tccd8\r\n");
    const tRunResult json =
        RunCxread("--json --root " + root + " --settings " + Quoted(settings.Dir()));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const tJson values = tJsonReader::Parse(json.out);
    const tJson* tccd8 = nullptr;
    for (const tJson& chip : values["chips"].items) {
        EXPECT_EQ(chip["source"].text, "hwmon");
        for (const tJson& sensor : chip["sensors"].items) {
            if (chip["name"].text == "k10temp" && sensor["sensor"].text == "temp9") tccd8 = &sensor;
        }
    }
    ASSERT_NE(tccd8, nullptr) << json.out;
    EXPECT_EQ((*tccd8)["slot"].text, "T1");
    EXPECT_EQ((*tccd8)["binding"].text, "k10temp:Tccd8");
    EXPECT_EQ((*tccd8)["kind"].text, "temperature");
    EXPECT_DOUBLE_EQ((*tccd8)["value"].number, 44.5);
    EXPECT_EQ((*tccd8)["crit"].kind, tJson::tKind::Null);
    EXPECT_EQ((*tccd8)["critIgnored"].kind, tJson::tKind::Null);
    EXPECT_EQ(values["T1"].number, 4450);
}

// A label carrying a terminal's escape sequence (a title change, a bell)
// reaches the table as blanks, so it can neither steer the terminal nor
// split the line; the JSON keeps the label as it is, escaped.
TEST(CxreadTest, ALabelCannotSteerTheTerminal) {
    const std::string root = Quoted(std::string(CALORIX_FIXTURES) + "/sysfs/hwmon");
    const test::tTempDir settings;
    settings.Write("CXClient.ini", "[Temperatures]\r\nnameT1=CPU\x1b]0;owned\x07 hot\r\n");
    const tRunResult table = RunCxread("--root " + root + " --settings " + Quoted(settings.Dir()));
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(table.out.find('\x07'), std::string::npos);
    const std::vector<std::string> t1 = LineFields(table.out, "T1");
    ASSERT_GE(t1.size(), 2u) << table.out;
    EXPECT_EQ(t1[1], "CPU ]0;owned");
    const tRunResult json =
        RunCxread("--json --root " + root + " --settings " + Quoted(settings.Dir()));
    EXPECT_EQ(tJsonReader::Parse(json.out)["labels"]["T1"].text, "CPU\x1b]0;owned\x07 hot");
}

TEST(CxreadTest, DebugSendsTheEventLinesToStandardError) {
    const test::tTempDir settings;
    const tRunResult run =
        RunCxread("--debug --root " + Quoted(std::string(CALORIX_FIXTURES) + "/sysfs/hwmon") +
                  " --settings " + Quoted(settings.Dir()));
    ASSERT_EQ(run.exitCode, 0);
    // The fake tree has no /proc/stat: the load step says so.
    EXPECT_NE(run.err.find("] rv15 "), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(settings.Path()));
}

// The mount points of the disk slots in a cxread table ("Disk1  / System  ...").
std::vector<std::string> DiskMountPoints(const std::string& table) {
    std::vector<std::string> points;
    for (int n = 1; n <= 8; ++n) {
        const std::vector<std::string> fields = LineFields(table, "Disk" + std::to_string(n));
        if (fields.size() >= 3) points.push_back(fields[1].substr(0, fields[1].find(' ')));
    }
    return points;
}

// The packaged unit's sandbox imitated in a mount namespace of its own: the
// system read-only, private /tmp and /var/tmp (folders of the machine's),
// read-only RAM disks over /home and /root, and a state folder bound in.
// The disk slots show the machine's file systems as they are outside, less
// those the sandbox hides, and none of the sandbox's own mounts.
TEST(CxreadTest, UnderAServiceSandboxOnlyTheMachinesDisksAreSlots) {
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
    const std::string program = std::string(CALORIX_BIN_DIR) + "/cxread";
    for (const char* hidden : {"/home/", "/root/", "/tmp/", "/var/tmp/"}) {
        if (program.starts_with(hidden))
            GTEST_SKIP() << "the build lies in " << hidden << ", which the sandbox hides";
    }
    const test::tTempDir scratch;
    std::filesystem::create_directories(scratch / "state/settings");
    std::filesystem::create_directories(scratch / "private-tmp");
    std::filesystem::create_directories(scratch / "private-var-tmp");
    const test::tTempDir outsideSettings;
    const tRunResult outside = RunCxread("--all --settings " + Quoted(outsideSettings.Dir()));
    ASSERT_EQ(outside.exitCode, 0) << outside.err;

    // /var/tmp before /tmp: the scratch folder may lie in /tmp.
    const std::string imitation =
        "set -e; s=$1; "
        "mount --bind \"$s/state\" /mnt; "
        "mount --bind \"$s/private-var-tmp\" /var/tmp; "
        "mount --bind \"$s/private-tmp\" /tmp; "
        "mount -t tmpfs -o ro,mode=755 tmpfs /home; "
        "mount -t tmpfs -o ro,mode=755 tmpfs /root; "
        "mount -o remount,bind,ro /; "
        "exec \"$2\" --all --settings /mnt/settings";
    std::string error;
    const pid_t pid = test::SpawnProgram(
        {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", imitation,
         "sh", scratch.Dir(), program},
        {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "CALORIX_SHM_PREFIX=cxread-sandbox-"},
        (scratch / "out.txt").string(), scratch.Dir(), &error);
    ASSERT_GT(pid, 0) << error;
    const int code = test::WaitForExit(pid, std::chrono::minutes(2));
    const std::string inside = scratch.Read("out.txt");
    if (code != 0 && inside.find("mount: ") != std::string::npos)
        GTEST_SKIP() << "this machine allows no such mounts: " << inside;
    ASSERT_EQ(code, 0) << inside;

    std::vector<std::string> expected;
    for (const std::string& point : DiskMountPoints(outside.out)) {
        if (point != "/tmp" && point != "/var/tmp" && point != "/home" && point != "/root")
            expected.push_back(point);
    }
    EXPECT_EQ(DiskMountPoints(inside), expected) << inside;
    EXPECT_FALSE(expected.empty()) << outside.out;
}

TEST(CxreadTest, BadArgumentsExitWithTwoAndSayWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"--bogus", "unknown argument: --bogus"},
        {"--root", "--root needs a folder"},
        {"--root /no/such/folder", "no such folder: /no/such/folder"},
        {"--settings=", "--settings needs a folder"},
        {"extra", "unknown argument: extra"},
    };
    for (const auto& [arguments, message] : cases) {
        const tRunResult run = RunCxread(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_NE(run.err.find(message), std::string::npos) << arguments << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << arguments;
    }
    const tRunResult help = RunCxread("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--json"), std::string::npos);
}

}  // namespace
}  // namespace cx
