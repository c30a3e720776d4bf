#pragma once
// What the life's tests share: a QCoreApplication for the whole program, a
// view that records what the life asks of it, and folders of their own for
// the program, the settings and the runtime files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <cstdlib>

#include "monitor/app/MonitorApp.h"
#include "monitor/core/HistoryFiles.h"
#include "readings/TimeFunctions.h"
#include "support/TempDir.h"

namespace cx::test {

// A view that records every call; questions take the queued answers, else
// their safe answers.
class tRecordingView : public IMonitorView {
public:
    explicit tRecordingView(bool desktop) : m_desktop(desktop) {}

    std::vector<std::string> calls;
    // The number on the tray icon, as last set.
    std::string trayNumber;
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::deque<bool> answers;
    std::vector<std::string> status;
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    int chartsShown = 0;
    bool visible = false;
    std::function<void()> onSplash;
    IMonitorCommands* commands = nullptr;
    std::array<std::optional<tScreenRect>, 2> floating;

    bool IsDesktop() const override { return m_desktop; }
    void ShowMessage(const std::string& text, const std::string&, tMessageIcon) override {
        messages.push_back(text);
    }
    bool AskYesNo(const std::string& text, const std::string&, bool safeAnswer) override {
        questions.push_back(text);
        if (answers.empty()) return safeAnswer;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<std::string> AskSaveFileName(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void ShowSplash() override {
        calls.push_back("ShowSplash");
        if (onSplash) onSplash();
    }
    void EndSplash() override { calls.push_back("EndSplash"); }
    void CreateWindows(IMonitorCommands& c) override {
        commands = &c;
        calls.push_back("CreateWindows");
    }
    ICaptionTarget* CaptionTarget() override { return nullptr; }
    void AddTrayIcon(tTrayIcon icon, const std::string& tip) override {
        calls.push_back("AddTrayIcon " + std::to_string(int(icon)) + " " + tip);
    }
    void SetTrayIcon(tTrayIcon icon) override {
        calls.push_back("SetTrayIcon " + std::to_string(int(icon)));
    }
    void SetTrayTip(const std::string&) override { calls.push_back("SetTrayTip"); }
    void SetTrayNumber(const std::string& number) override { trayNumber = number; }
    void RemoveTrayIcon() override { calls.push_back("RemoveTrayIcon"); }
    void SetMainTitle(const std::string& title) override {
        calls.push_back("SetMainTitle " + title);
    }
    void SetStatusText(const std::string& text) override { status.push_back(text); }
    void SetStatusProgress(uint64_t current, uint64_t total, const std::string&) override {
        progress.emplace_back(current, total);
    }
    void SetMainOnTop(bool) override {}
    void SetChartHints(bool) override {}
    void ShowMainWindow(bool front) override {
        visible = true;
        calls.push_back(std::string("ShowMainWindow ") + (front ? "1" : "0"));
    }
    void HideMainWindow() override {
        visible = false;
        calls.push_back("HideMainWindow");
    }
    bool MainWindowVisible() const override { return visible; }
    tScreenRect MainWindowFrame() const override {
        return {m_left, m_top, m_left + 560, m_top + 300};
    }
    bool ReportsWindowPositions() const override { return reportsPositions; }
    bool reportsPositions = true;
    void MoveMainWindow(int left, int top) override {
        m_left = left;
        m_top = top;
        calls.push_back("MoveMainWindow " + std::to_string(left) + " " + std::to_string(top));
    }
    void ShowChart(const tCanvas& chart) override {
        ++chartsShown;
        shownScales.push_back({"chart", chart.Scale(), chart.PixelWidth(), chart.Width()});
    }
    void ReleaseChart() override { calls.push_back("ReleaseChart"); }
    // The screen's device pixel ratio the windows report, and the scale
    // and widths (in pixels and in units) of each picture shown.
    double pixelRatio = 1.0;
    struct tShownScale {
        std::string window;
        double scale;
        int pixelWidth, width;
    };
    std::vector<tShownScale> shownScales;
    double ChartPixelRatio() const override { return pixelRatio; }
    double FloatingPixelRatio(tFloating) const override { return pixelRatio; }
    void ShowFloating(tFloating window, const tCanvas& picture) override {
        shownScales.push_back(
            {Name(window), picture.Scale(), picture.PixelWidth(), picture.Width()});
        auto& frame = floating[window == tFloating::Light ? 0 : 1];
        if (!frame) frame = tScreenRect{0, 0, picture.Width(), picture.Height()};
        calls.push_back(std::string("ShowFloating ") + Name(window));
    }
    void MoveFloating(tFloating window, int x, int y) override {
        auto& frame = floating[window == tFloating::Light ? 0 : 1];
        if (frame) *frame = {x, y, x + frame->right - frame->left, y + frame->bottom - frame->top};
        calls.push_back(std::string("MoveFloating ") + Name(window) + " " + std::to_string(x) +
                        " " + std::to_string(y));
    }
    std::optional<tScreenRect> FloatingFrame(tFloating window) const override {
        return floating[window == tFloating::Light ? 0 : 1];
    }
    void CloseFloating(tFloating window) override {
        floating[window == tFloating::Light ? 0 : 1].reset();
        calls.push_back(std::string("CloseFloating ") + Name(window));
    }
    void SetFloatingStyle(uint8_t, bool, bool) override {}
    tScreenRect WorkArea() const override { return {0, 0, 1920, 1040}; }
    tScreenRect Desktop() const override { return {0, 0, 1920, 1080}; }
    void DestroyWindows() override { calls.push_back("DestroyWindows"); }
    void ShowEmergencyAlert(const tEmergencyAlert& alert) override {
        alertShown = true;
        calls.push_back("ShowEmergencyAlert " + alert.reason + " " +
                        std::to_string(alert.secondsLeft));
    }
    void SetEmergencyCountdown(int seconds) override {
        calls.push_back("SetEmergencyCountdown " + std::to_string(seconds));
    }
    void CloseEmergencyAlert() override {
        alertShown = false;
        calls.push_back("CloseEmergencyAlert");
    }
    bool EmergencyAlertShown() const override { return alertShown; }
    bool alertShown = false;

    bool Called(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

private:
    static const char* Name(tFloating window) {
        return window == tFloating::Light ? "light" : "banner";
    }
    bool m_desktop;
    int m_left = 0;
    int m_top = 0;
};

// Folders and options for one monitor: a program folder with the language
// files, a settings folder and a private runtime folder.
class tMonitorPlaces {
public:
    tMonitorPlaces() {
        for (const char* file : {"English.lng", "Deutsch.lng"}) {
            std::filesystem::copy_file(std::filesystem::path(CALORIX_SOURCE_DIR) / "lang" / file,
                                       program / file);
        }
        std::filesystem::create_directories(runtime / "calorix");
        ::chmod((runtime / "calorix").c_str(), 0700);
    }

    tStartOptions Options(bool debug = true) const {
        tStartOptions options;
        options.switches.debug = debug;
        options.programDirectory = program.Dir();
        options.settingsDirectory = settings.Dir();
        options.runtimeFolder = (runtime / "calorix").string();
        options.localeName = "C";
        options.registryFile = runtime / "registry.ini";
        options.autostartFolders = {runtime / "autostart-machine", runtime / "autostart-user"};
        return options;
    }

    // The event log's texts without their time stamps.
    std::vector<std::string> EventLines() const;

    tTempDir program;
    tTempDir settings;
    tTempDir runtime;
};

// The lines of an event log without their time stamps.
inline std::vector<std::string> EventLinesOf(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t end = line.find("] ");
        lines.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return lines;
}

inline std::vector<std::string> tMonitorPlaces::EventLines() const {
    return EventLinesOf(settings / "CXEvents.txt");
}

// The size of a row of a history's main file.
inline constexpr size_t kMainRowSize = 141;

// The row times of a history's main file.
inline std::vector<double> RowTimes(const std::string& bytes) {
    std::vector<double> times;
    for (size_t at = 0; at + kMainRowSize <= bytes.size(); at += kMainRowSize) {
        double time = 0;
        std::memcpy(&time, bytes.data() + at, sizeof time);
        times.push_back(time);
    }
    return times;
}

// Every row of `times` is in the 8-hour history in `dir`.
inline ::testing::AssertionResult RowsOnDisk(const std::filesystem::path& dir,
                                             const std::vector<double>& times) {
    std::ifstream in(dir / "Calorix8h.log6", std::ios::binary);
    const std::vector<double> now =
        RowTimes({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    for (double time : times) {
        if (std::find(now.begin(), now.end(), time) == now.end()) {
            return ::testing::AssertionFailure()
                   << "row " << time << " lost; " << now.size() << " rows on disk";
        }
    }
    return ::testing::AssertionSuccess();
}

// Writes the 8-hour history of a previous run into `dir`: `rows` rows ten
// minutes apart, the last one ten minutes ago. Returns their times.
inline std::vector<double> WritePreviousRun(const std::filesystem::path& dir, int rows = 4) {
    tT log;
    ResetLog(log);
    const TDateTime now = NowUTC(SystemClock());
    std::vector<double> times;
    for (int i = rows; i > 0; --i) {
        tSample sample{};
        tSample2 second{};
        sample.time = second.time = now - i * 10.0 / 1440;
        for (int16_t& t : sample.T) t = 4500;
        log.rows.push_back(sample);
        log.rows2.push_back(second);
        ++log.count;
        times.push_back(sample.time);
    }
    static const bool kQuiet = false;
    const tEventLog events(dir / "CXEvents.txt", kQuiet);
    WriteStatsLog(log, dir, kLog8h.stem, false, events);
    return times;
}

// The QCoreApplication every test of this program runs in.
inline QCoreApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = [] {
        // The life's shared-memory blocks get names of this test program, so
        // they never meet a real monitor's; power actions are only recorded.
        const std::string prefix = "test-app-" + std::to_string(::getpid()) + "-";
        ::setenv("CALORIX_SHM_PREFIX", prefix.c_str(), 1);
        ::setenv("CALORIX_POWER_RECORD", "/dev/null", 0);
        return new QCoreApplication(argc, argv);
    }();
    return *application;
}

// Whether `expected` appear in `lines` in this order (each line starting with
// its entry), other lines between them allowed. On failure says which was
// missing.
inline ::testing::AssertionResult InOrder(const std::vector<std::string>& lines,
                                          const std::vector<std::string>& expected) {
    size_t next = 0;
    for (const std::string& line : lines) {
        if (next < expected.size() && line.starts_with(expected[next])) ++next;
    }
    if (next == expected.size()) return ::testing::AssertionSuccess();
    std::string all;
    for (const std::string& line : lines) all += "\n  " + line;
    return ::testing::AssertionFailure()
           << "missing in order: \"" << expected[next] << "\"; the lines were:" << all;
}

// Runs the event loop until `done` or the deadline (which only guards against
// a hang; the tests never depend on timing).
inline bool ProcessEventsUntil(const std::function<bool()>& done,
                               std::chrono::seconds deadline = std::chrono::seconds(30)) {
    TestApplication();
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

}  // namespace cx::test
