// The cxrender command, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <png.h>

#include "monitor/core/HistoryFiles.h"
#include "monitor/core/HistoryLog.h"
#include "monitor/core/HistoryPeakFiles.h"
#include "monitor/render/ChartPeaks.h"
#include "platform/AtomicFile.h"
#include "support/TempDir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// Outcome of one cxrender run. exitCode stays -1 when the pipe cannot be opened or the process
// does not exit normally. output holds standard output and standard error together.
struct tRun {
    int exitCode = -1;
    std::string output;
};

// Single quotes make the shell pass a path or argument containing spaces as one word.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Builds one shell command from the binary under CALORIX_BIN_DIR and each quoted argument; 2>&1
// merges error output into output so the usage text can be checked.
tRun RunCxrender(const std::vector<std::string>& arguments) {
    std::string command = Quoted(std::string(CALORIX_BIN_DIR) + "/cxrender");
    for (const std::string& argument : arguments) command += " " + Quoted(argument);
    command += " 2>&1";
    tRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    const int status = pclose(pipe);
    // pclose gives a wait status; the exit code is read only when WIFEXITED holds, so a run ended
    // by a signal reports -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Every file of a folder with its content.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files[entry.path().filename().string()] = ReadWholeFile(entry.path()).value_or("?");
    }
    return files;
}

// Three hours of readings every 20 seconds, ending 2026-12-10 12:00 UTC.
void WriteHistory(const fs::path& dir, const tEventLog& events) {
    // Adds 541 readings 20 seconds apart to a fresh log, 540 x 20 s being three hours with times
    // in days (20 / 86400), using the 8-hour log's gap limit, step and span, then writes the log
    // under that log's stem in dir.
    tT log;
    const tLocaleFormats locale;
    tSample sample{};
    tSample2 sample2{};
    // The readings start from a break row's fields; sample2 is then cleared so that only its time
    // changes from one reading to the next.
    MakeBreakRow(0, sample, sample2);
    sample2 = {};
    for (int i = 540; i >= 0; --i) {
        sample.time = 46366.5 - i * 20 / 86400.0;
        sample2.time = sample.time;
        // Temperatures in hundredths wave around 42.00 and 35.00 degrees, so the automatic scale
        // gets a real range.
        sample.T[0] = int16_t(4200 + 300 * std::sin(i / 60.0));
        sample.T[1] = int16_t(3500 + 150 * std::cos(i / 45.0));
        sample.F[0] = 1800;
        sample.Clock = 2400000;
        sample.MemUsed = 4000000;
        sample.MemFree = 4000000;
        tHistoryInput input{sample, sample2, sample.time, false, events, locale};
        AddToStats(log, input, false, kLog8h.gapLimit, kLog8h.step, kLog8h.span);
    }
    WriteStatsLog(log, dir, kLog8h.stem, false, events);
}

// Two days of the 7-day log up to the 8-hour log's end, at 70 degrees but for
// four minutes at 88 inside one step, saved with its peaks file.
void WriteWeekWithPeak(const fs::path& dir, const tEventLog& events) {
    tT log = LogWithPeaks();
    const tLocaleFormats locale;
    tSample sample{};
    tSample2 sample2{};
    MakeBreakRow(0, sample, sample2);
    sample2 = {};
    // hotLeft stays -1 until, in the second day (i < 4320), the log first gains a row; it is then
    // set to 12, so 12 readings x 20 s = 4 minutes at 8800 fall inside one step. It counts down to
    // 0 and is never set again, so there is only one burst.
    int hotLeft = -1;
    int32_t rows = log.count;
    for (int i = 2 * 4320; i >= 0; --i) {
        sample.time = 46366.5 - i * 20 / 86400.0;
        sample2.time = sample.time;
        sample.T[0] = hotLeft > 0 ? 8800 : 7000;
        if (hotLeft > 0) --hotLeft;
        tHistoryInput input{sample, sample2, sample.time, true, events, locale};
        AddToStats(log, input, false, kLog7d.gapLimit, kLog7d.step, kLog7d.span);
        if (hotLeft < 0 && i < 4320 && log.count != rows) hotLeft = 12;
        rows = log.count;
    }
    WriteStatsLog(log, dir, kLog7d.stem, false, events);
    // Writes the step peaks file beside the 7-day log, which is what the week chart's peak band is
    // drawn from.
    WriteStepPeaks(log, dir, kLog7d.stem, false, events);
}

// How many pixels of a PNG file have the colour.
int PixelsOfColour(const fs::path& file, tColour colour) {
    // Returns -1 when the file is missing, is not a PNG, or cannot be decoded; libpng's simplified
    // API decodes it into 8-bit RGB triples.
    const std::optional<std::string> bytes = ReadWholeFile(file);
    if (!bytes) return -1;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size())) return -1;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return -1;
    int count = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        if (MakeColour(rgb[i], rgb[i + 1], rgb[i + 2]) == colour) ++count;
    }
    return count;
}

class CxrenderTest : public ::testing::Test {
protected:
    // m_events takes a path inside m_settings and a reference to m_debug, both declared before it
    // and therefore constructed first.
    CxrenderTest() : m_events(m_settings / "CXEvents.txt", m_debug) {}

    void WriteSettingsFolder() {
        // T1, T2 and the first fan are named and shown, and T3 to T10 are hidden.
        m_settings.Write("CXClient.ini",
                         "[Temperatures]\nnameT1=CPU\nvisT1=1\nnameT2=Board\nvisT2=1\n"
                         "visT3=0\nvisT4=0\nvisT5=0\nvisT6=0\nvisT7=0\nvisT8=0\nvisT9=0\n"
                         "visT10=0\n[Fans]\nnameF1=Fan\nvisF1=1\n");
        // A plain-text password, which loading would scramble in place.
        m_settings.Write("CXServer.ini", "[FTP]\nHost=example.org\nPass=secret\n");
        WriteHistory(m_settings.Path(), m_events);
    }

    test::tTempDir m_settings;
    test::tTempDir m_out;
    bool m_debug = false;
    tEventLog m_events;
};

TEST_F(CxrenderTest, BadArgumentsGiveUsageAndExitCodeTwo) {
    const std::string dir = m_settings.Path().string();
    const std::string out = m_out.Path().string();
    // Each case must exit with 2 and print the usage text. The cases cover missing or extra
    // arguments, an unknown view, options without values, a width that is not a number or is
    // rejected, and a settings folder that does not exist.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {dir},
        {dir, out, "extra"},
        {dir, out, "--view", "month"},
        {dir, out, "--view"},
        {dir, out, "--width", "wide"},
        {dir, out, "--width", "100"},
        {dir, out, "--colour"},
        {dir + "/no-such-folder", out},
    };
    for (const auto& arguments : cases) {
        const tRun run = RunCxrender(arguments);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find("usage: cxrender"), std::string::npos) << run.output;
    }
    // No rejected run may write anything into the output folder.
    EXPECT_TRUE(fs::is_empty(m_out.Path()));
}

TEST_F(CxrenderTest, WritesThePicturesAndLeavesTheSettingsFolderAlone) {
    WriteSettingsFolder();
    // The snapshot taken before the run is compared afterwards, proving cxrender writes nothing
    // into the settings folder, the plain-text password file included.
    const auto before = Snapshot(m_settings.Path());
    // The pictures folder does not exist yet, so the successful run must create it.
    const fs::path out = m_out / "pictures";
    const tRun run =
        RunCxrender({m_settings.Path().string(), out.string(), "--view", "24h", "--width", "600"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Snapshot(m_settings.Path()), before);
    for (const char* name : {"banner.png", "light.png", "chart.png"}) {
        // Each picture must begin with the PNG signature.
        EXPECT_EQ(ReadWholeFile(out / name).value_or("").substr(0, 4), "\x89PNG") << name;
    }
    if (std::system("command -v identify >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    }
    FILE* pipe = popen(("identify -format '%f %wx%h\\n' " + Quoted((out / "banner.png").string()) +
                        " " + Quoted((out / "chart.png").string()) + " 2>&1")
                           .c_str(),
                       "r");
    ASSERT_NE(pipe, nullptr);
    std::string sizes;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) sizes += buffer;
    EXPECT_EQ(pclose(pipe), 0) << sizes;
    // The banner always has a fixed size of 530 x 80; the chart takes its width from --width, and
    // any height is accepted.
    EXPECT_NE(sizes.find("banner.png 530x80"), std::string::npos) << sizes;
    EXPECT_NE(sizes.find("chart.png 600x"), std::string::npos) << sizes;
}

// The 8-hour log is lost but for its backup, and a save of the running
// monitor has its temporary file beside it: cxrender draws from the backup
// and neither puts the log back nor takes the temporary file away.
TEST_F(CxrenderTest, DrawsFromABackupAndLeavesTheFolderAsItIs) {
    WriteSettingsFolder();
    for (const std::string name : {"Calorix8h.log6", "Calorix8h.log7"}) {
        fs::rename(m_settings / name, m_settings / (name + ".backup"));
    }
    m_settings.Write(".Calorix8h.log6.tmp-Xy12Zw", "a save in progress");
    const auto before = Snapshot(m_settings.Path());
    const tRun run = RunCxrender({m_settings.Path().string(), m_out.Path().string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Snapshot(m_settings.Path()), before);
    EXPECT_EQ(ReadWholeFile(m_out / "banner.png").value_or("").substr(0, 4), "\x89PNG");
}

// The week chart draws the light band of T1's step peaks when the peaks
// file lies beside the 7-day log, and the chart of its rows alone without it.
TEST_F(CxrenderTest, WeekChartDrawsThePeaksBandWhereThePeaksFileIs) {
    WriteSettingsFolder();
    WriteWeekWithPeak(m_settings.Path(), m_events);
    const tSettings defaults;
    // The band colour is worked out from the default T1 colour and plot background, the same
    // values cxrender uses when the settings name no colours.
    const tColour band = PeakBandColour(defaults.colT[0], defaults.cScBack);
    const std::vector<std::string> arguments = {m_settings.Path().string(),
                                                m_out.Path().string(), "--view", "7d"};

    tRun run = RunCxrender(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // With the peaks file present, more than 20 pixels must carry the band colour.
    EXPECT_GT(PixelsOfColour(m_out / "chart.png", band), 20);
    const std::string withPeaks = ReadWholeFile(m_out / "chart.png").value_or("");

    // Removing the peaks file and running again with the same arguments must drop the band and
    // change the picture.
    fs::remove(m_settings / "Calorix7d.logP");
    run = RunCxrender(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(PixelsOfColour(m_out / "chart.png", band), 0);
    EXPECT_NE(ReadWholeFile(m_out / "chart.png").value_or(""), withPeaks);
}

TEST_F(CxrenderTest, WithoutHistoryOnlyTheLightIsWritten) {
    const tRun run = RunCxrender({m_settings.Path().string(), m_out.Path().string()});
    // With no log in the settings folder, the run exits with 1, names the problem, and still
    // writes light.png but no banner.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("holds no readings"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(m_out / "light.png"));
    EXPECT_FALSE(fs::exists(m_out / "banner.png"));
}

}  // namespace
}  // namespace cx
