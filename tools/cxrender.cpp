// cxrender: the banner, the light and a statistics chart drawn from the
// settings and history logs of a settings folder, the way the monitor draws
// them, written as PNG files. It changes nothing in the settings folder.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "monitor/core/HistoryFiles.h"
#include "monitor/core/HistoryPeakFiles.h"
#include "monitor/core/StatsView.h"
#include "monitor/render/Banner.h"
#include "monitor/render/Chart.h"
#include "monitor/render/IconFile.h"
#include "monitor/render/ImageFiles.h"
#include "monitor/render/Light.h"
#include "platform/AtomicFile.h"
#include "platform/Autostart.h"
#include "platform/Locale.h"
#include "platform/MessageBus.h"
#include "platform/Paths.h"
#include "platform/Power.h"
#include "platform/ProgramInfo.h"
#include "platform/SystemInfo.h"
#include "readings/TimeFunctions.h"
#include "readings/Uptime.h"
#include "settings/SettingsFiles.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// Exit status for a command-line mistake. Drawing or writing failures return 1.
constexpr int kUsageError = 2;
// Printed after a command-line error and used by AnswerInfoSwitch to answer --help.
constexpr const char* kUsage =
    "usage: cxrender SETTINGS_DIR OUT_DIR [--view live|24h|7d] [--width N] [--repeat N]\n"
    "  Draws banner.png, light.png and chart.png (the chosen view, default live)\n"
    "  into OUT_DIR from the settings and history logs in SETTINGS_DIR.\n"
    "  --width N sets the chart width for this run (480 to 3072).\n"
    "  --repeat N then draws and encodes the chart N more times (1 to 100000)\n"
    "  and prints the milliseconds per chart, as a renderer that stays running\n"
    "  spends them.\n"
    "  --help shows this text, --version the version and the build's commit.\n"
    "  Exit status: 0 when the pictures were written, 1 when drawing or writing\n"
    "  failed, 2 for a mistake on the command line.\n";

// When width is empty, the StatsWidth from the settings stays. A repeat of 0 means no timing run.
struct tArguments {
    fs::path settingsDir;
    fs::path outDir;
    tStatsItem view = tStatsItem::Live;
    std::optional<int> width;
    int repeat = 0;
};

// A whole number from `low` to `high`, or nothing.
std::optional<int> WholeNumber(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (code != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Parses the command line; on a mistake says what was wrong.
std::optional<tArguments> ParseArguments(int argc, char** argv, std::string& error) {
    tArguments arguments;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // These three options take the next argument as their value, even if it starts with "--".
        // A trailing option with no value is an error.
        if (argument == "--view" || argument == "--width" || argument == "--repeat") {
            if (i + 1 >= argc) {
                error = std::string(argument) + " needs a value";
                return std::nullopt;
            }
            const std::string_view value = argv[++i];
            if (argument == "--view") {
                if (value == "live") {
                    arguments.view = tStatsItem::Live;
                } else if (value == "24h") {
                    arguments.view = tStatsItem::Stats24;
                } else if (value == "7d") {
                    arguments.view = tStatsItem::Stats7;
                } else {
                    error = "unknown view \"" + std::string(value) + "\" (live, 24h or 7d)";
                    return std::nullopt;
                }
            } else if (argument == "--width") {
                arguments.width = WholeNumber(value, 480, 3072);
                if (!arguments.width) {
                    error = "the width must be a whole number from 480 to 3072, not \"" +
                            std::string(value) + "\"";
                    return std::nullopt;
                }
            } else {
                const std::optional<int> repeat = WholeNumber(value, 1, 100000);
                if (!repeat) {
                    error = "the repeat count must be a whole number from 1 to 100000, not \"" +
                            std::string(value) + "\"";
                    return std::nullopt;
                }
                arguments.repeat = *repeat;
            }
        } else if (argument.starts_with("--")) {
            error = "unknown option " + std::string(argument);
            return std::nullopt;
        } else {
            positional.emplace_back(argument);
        }
    }
    // Exactly two positional arguments are needed, and the first is SETTINGS_DIR.
    if (positional.size() != 2) {
        error =
            positional.size() < 2 ? "SETTINGS_DIR and OUT_DIR are needed" : "too many arguments";
        return std::nullopt;
    }
    arguments.settingsDir = positional[0];
    arguments.outDir = positional[1];
    std::error_code code;
    // Only the settings folder must already exist. Run creates OUT_DIR.
    if (!fs::is_directory(arguments.settingsDir, code)) {
        error = "the settings folder " + positional[0] + " does not exist";
        return std::nullopt;
    }
    return arguments;
}

// Loads the settings from a copy of the settings files, because loading
// rewrites a file that holds a plain-text password, and this tool leaves the
// settings folder as it found it.
void LoadSettingsCopy(tSettings& settings, const std::string& settingsDir,
                      const tEventLog& events) {
    // mkdtemp fills in the XXXXXX in place. A failure throws, and main turns that into exit status
    // 1.
    std::string pattern = (fs::temp_directory_path() / "cxrender-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("cannot make a temporary folder: ") +
                                 std::strerror(errno));
    }
    const fs::path copy = pattern;
    // Copy errors are ignored, so a missing file is simply absent from the copy.
    for (std::string_view name : {kClientIni, kDisplayIni, kServerIni}) {
        // A file that is missing stays missing: its keys take their defaults.
        std::error_code code;
        fs::copy_file(fs::path(settingsDir) / name, copy / name, code);
    }
    tAutostart autostart;
    tRecordingPowerBackend power;
    tMessageBus messageBus;
    // The copied folder is passed with a trailing slash, the same form Run uses for the settings
    // folder.
    tSettingsContext context{copy.string() + "/", ProgramDirectory(),     events, autostart, power,
                             messageBus,          UserName().value_or("")};
    // Read-only: the machine's autostart entries are the monitor's to keep.
    LoadSettings(settings, context, tSettingsLoad::ReadOnly);
    // The copy is removed once the settings are in memory. A removal error is ignored.
    std::error_code code;
    fs::remove_all(copy, code);
}

// The machine's uptime, so the pictures show it as the monitor does.
void ReadMachineUptime(tReadingSet& rs) {
    uint64_t milliseconds = 0;
    std::optional<std::string> text = ReadWholeFile("/proc/uptime");
    if (text && ParseProcUptime(*text, milliseconds)) {
        SetUptime(rs, UptimeSeconds(milliseconds, false));
    }
}

// t minus kUnixEpochDays counts days since 1970-01-01. The floor makes any time within a day count
// as that day, even before the epoch, and the day is then turned into a calendar year.
int YearOf(TDateTime t) {
    using namespace std::chrono;
    const year_month_day date{sys_days{days{int64_t(std::floor(t - kUnixEpochDays))}}};
    return int(date.year());
}

// A failure is reported on stderr and returns false. Callers fold it into ok, so the other
// pictures are still attempted.
bool WritePicture(const tCanvas& image, const fs::path& file) {
    std::string error;
    if (WriteImageFile(image, file, &error)) return true;
    std::cerr << "cxrender: cannot write " << file.string() << ": " << error << "\n";
    return false;
}

// Draws and encodes the chart `count` times more, as a renderer that keeps
// its fonts and logs does on every tick, and prints the time per chart. Each
// drawing must come out as the first did.
bool RepeatChart(tCanvas& chart, const tT& log, const tChartSelection& selection,
                 tChartContext& context, int count) {
    using tClock = std::chrono::steady_clock;
    // The first chart's PNG is kept as the reference for the repeated drawings.
    const std::string first = EncodePng(chart);
    tClock::duration drawing{};
    tClock::duration encoding{};
    std::string encoded;
    // Drawing time and encoding time are summed separately, with the split taken at the moment
    // drawing ends.
    for (int i = 0; i < count; ++i) {
        const tClock::time_point start = tClock::now();
        DrawStats(chart, log, selection.endTime, selection.spanHours, context);
        const tClock::time_point drawn = tClock::now();
        encoded = EncodePng(chart);
        drawing += drawn - start;
        encoding += tClock::now() - drawn;
    }
    // The totals are averaged per chart. count is at least 1 from parsing, so there is no division
    // by zero.
    auto milliseconds = [count](tClock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / count;
    };
    std::printf("chart: %d x %d, %zu bytes, %d drawings and encodings, %.3f ms each "
                "(drawing %.3f ms, PNG encoding %.3f ms)\n",
                chart.Width(), chart.Height(), encoded.size(), count,
                milliseconds(drawing + encoding), milliseconds(drawing), milliseconds(encoding));
    // The last encoding is compared with the first.
    if (encoded != first) {
        std::cerr << "cxrender: a repeated chart differs from the first\n";
        return false;
    }
    return true;
}

int Run(const tArguments& arguments) {
    // The absolute path with a trailing slash is the form the settings context and the log readers
    // receive.
    const std::string settingsDir = fs::absolute(arguments.settingsDir).string() + "/";
    // No event log: the settings folder stays untouched.
    const bool debug = false;
    const tEventLog events(fs::path(settingsDir) / "CXEvents.txt", debug);

    tSettings settings;
    LoadSettingsCopy(settings, settingsDir, events);
    // The width override replaces StatsWidth only for this run. The parsed range fits in int16_t.
    if (arguments.width) settings.StatsWidth = int16_t(*arguments.width);
    tMessages messages;
    // A language file that cannot be read does not stop the run; the pictures use English texts.
    if (!LoadMessageTable(messages, ProgramDirectory(), settings.LangFile)) {
        std::cerr << "cxrender: the language file " << settings.LangFile
                  << " cannot be read; the texts are English\n";
    }

    // A monitor may be saving into the folder at this moment: the logs are
    // loaded read-only, a lost log from its backup where it lies.
    tHistories histories;
    // All three logs are loaded with tLogLoad::ReadOnly.
    ReadStatsLog(histories.log8h, settingsDir, kLog8h.stem, events, tLogLoad::ReadOnly);
    ReadStatsLog(histories.log7d, settingsDir, kLog7d.stem, events, tLogLoad::ReadOnly);
    ReadStatsLog(histories.log1a, settingsDir, kLog1a.stem, events, tLogLoad::ReadOnly);
    // The peaks of the coarse logs where their files are there; without
    // them the charts are drawn from the rows alone.
    ReadStepPeaks(histories.log7d, settingsDir, kLog7d.stem, events, tLogLoad::ReadOnly);
    ReadStepPeaks(histories.log1a, settingsDir, kLog1a.stem, events, tLogLoad::ReadOnly);

    tReadingSet rs;
    // The sample starts as a break row. It is replaced by the newest row of the 8-hour log when
    // one exists.
    MakeBreakRow(0, rs.sample, rs.sample2);
    const std::optional<int32_t> newest = NewestDataRow(histories.log8h);
    if (newest) {
        rs.sample = histories.log8h.rows[size_t(*newest)];
        rs.sample2 = histories.log8h.rows2[size_t(*newest)];
    }
    // sysconf gives -1 on failure, which is clamped to 0. Counts above 255 are clamped to fit
    // uint8_t.
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    rs.processorCount = uint8_t(std::clamp<long>(processors, 0, 255));
    ReadMachineUptime(rs);

    const tLocaleFormats locale = SystemLocaleFormats();
    // Time-zone rules are taken for the year of the newest sample, or for the current year when
    // the log is empty.
    const TDateTime sampleTime = newest ? rs.sample.time : NowUTC(SystemClock());
    const tTimeZoneRules rules = SystemTimeZoneRules(YearOf(sampleTime));

    std::error_code code;
    // Errors from creating the folder are ignored. Only the following is_directory check decides.
    fs::create_directories(arguments.outDir, code);
    if (!fs::is_directory(arguments.outDir, code)) {
        std::cerr << "cxrender: cannot make the folder " << arguments.outDir.string() << "\n";
        return 1;
    }

    // One font library is shared by the picture context and all three canvases, so fonts are
    // loaded once.
    auto fonts = std::make_shared<tFontLibrary>();
    tPictureContext picture{rs,     settings,    histories.log8h,       messages, locale, rules,
                            events, settingsDir, PlatformSystemFacts(), fonts};
    bool ok = true;
    // A picture whose fonts could not be loaded lacks its text: not written.
    const auto drawn = [&](const char* name, const std::function<void()>& draw) {
        if (DrawWithFonts(*fonts, draw)) return true;
        std::cerr << "cxrender: the fonts could not be loaded; " << name << " is not written\n";
        ok = false;
        return false;
    };

    // The light is drawn before the log is checked, so it is written even when the log holds no
    // rows.
    tCanvas light(0, 0, fonts);
    if (drawn("light.png", [&] { DrawLight(light, picture); })) {
        // The write comes first in the expression, so it runs even when ok is already false.
        ok = WritePicture(light, arguments.outDir / "light.png") && ok;
    }

    // An empty 8-hour log ends the run with status 1 after the light, without a banner or chart.
    if (!newest) {
        std::cerr << "cxrender: the 8-hour log in " << settingsDir
                  << " holds no readings; no banner and no chart\n";
        return 1;
    }
    tCanvas banner(0, 0, fonts);
    if (drawn("banner.png", [&] { DrawBanner(banner, picture); })) {
        ok = WritePicture(banner, arguments.outDir / "banner.png") && ok;
    }

    tStatsView view;
    ChooseView(view, arguments.view);
    // The chart window is chosen from the view, the sample's local and UTC times and the settings'
    // SpanStats.
    const tChartSelection selection =
        SelectChart(view, UTCToLocal(sampleTime, rules), sampleTime, settings.SpanStats, rules);
    tChartContext chartContext{
        rs, settings,         messages,     locale, rules, events, PlatformSystemFacts(),
        {}, &histories.log8h, ProductLine()};
    // The section icons beside the program, as the monitor loads them.
    const tChartIcons icons = LoadChartIcons(ProgramDirectory(), events);
    chartContext.icons = icons.Pointers();
    tCanvas chart(0, 0, fonts);
    // Picks which of the three logs the selection draws from.
    const tT& log = LogOf(histories, selection.log);
    // Without fonts the chart is neither written nor repeated, and the run returns 1.
    if (!drawn("chart.png", [&] {
            DrawStats(chart, log, selection.endTime, selection.spanHours, chartContext);
        })) {
        return 1;
    }
    ok = WritePicture(chart, arguments.outDir / "chart.png") && ok;
    // The repeats redraw into the same canvas after the first chart is written.
    if (arguments.repeat > 0) {
        ok = RepeatChart(chart, log, selection, chartContext, arguments.repeat) && ok;
    }
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace cx

// Info switches are answered before parsing. A parse error prints the reason and the usage and
// returns 2, and an exception from Run returns 1.
int main(int argc, char** argv) {
    if (const std::optional<int> code = cx::AnswerInfoSwitch(
            std::vector<std::string>(argv + 1, argv + argc), "cxrender", cx::kUsage)) {
        return *code;
    }
    std::string error;
    const std::optional<cx::tArguments> arguments = cx::ParseArguments(argc, argv, error);
    if (!arguments) {
        std::cerr << "cxrender: " << error << "\n" << cx::kUsage;
        return cx::kUsageError;
    }
    try {
        return cx::Run(*arguments);
    } catch (const std::exception& e) {
        std::cerr << "cxrender: " << e.what() << "\n";
        return 1;
    }
}
