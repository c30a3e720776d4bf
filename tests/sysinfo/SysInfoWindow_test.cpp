/*
 * Tests the system information window built from a reading context, a set of reading sources and a
 * message table. The fixture points a fake clock, fixed settings and English messages at a
 * temporary program folder. MakeWindow builds the window, but its texts, panels and refresh timer
 * only take effect once SetUp is called. Tests replace single reading sources with scripted ones,
 * so each reading pass writes values the test chooses. Refresh or the timer then runs a pass and
 * updates the panels, and a message-bus close request hides the window and stops its timer.
 */
#include "sysinfo/SysInfoWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/MessageBus.h"
#include "platform/ProgramInfo.h"
#include "support/TempDir.h"
#include "sysinfo/SysInfoProgram.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// A reading source whose every read runs the test's code.
class tScriptedSource final : public IReadingSource {
public:
    // Keeps the test's callback; tests capture their locals by reference, so each pass can record
    // state or write different values.
    explicit tScriptedSource(std::function<void(tReadingContext&)> read)
        : m_read(std::move(read)) {}
    // Runs the callback once per reading pass that asks this source, handing it the whole context
    // so it can write any field of the reading set.
    void Read(tReadingContext& context) override { m_read(context); }

private:
    std::function<void(tReadingContext&)> m_read;
};

// Members are initialised in declaration order, and events and reading refer to members declared
// above them, so they must stay below clock, settings, runtimeDir and rs.
class SysInfoWindow : public ::testing::Test {
protected:
    // English.lng is copied before LoadMessageTable runs, because that call reads it from the
    // program folder. Language files chosen later fall back to these English texts.
    SysInfoWindow() {
        clock.local = 45000.0;
        OverrideReadingSwitches(settings);
        // The idle-seconds source answers a fixed value instead of asking the machine.
        sources.idleSeconds = [] { return int64_t{-1}; };
        fs::copy_file(fs::path(CALORIX_SOURCE_DIR) / "lang" / "English.lng",
                      programDir / "English.lng");
        LoadMessageTable(messages, programDir.Dir(), "English.lng");
    }

    // The processor identity is fixed, so the panels can be checked word for word: the IDs {6,
    // 158, 10} show as "6 158 10". The window comes back without SetUp having run, so its timer is
    // still stopped.
    std::unique_ptr<TfrmSysInfo> MakeWindow() {
        tProcessorIdentity processor{"GenuineIntel", "Fixture CPU", {6, 158, 10}};
        return std::make_unique<TfrmSysInfo>(
            tSysInfoContext{reading, sources, messages, tLocaleFormats{}, processor,
                            programDir.Dir(), runtimeDir.Path().string()});
    }

    // Looks a child up by object name anywhere below the window; it gives null when the name is
    // absent or the type does not match.
    template <typename T = QWidget>
    static T* Child(QWidget& window, const char* name) {
        return window.findChild<T*>(QLatin1String(name));
    }
    // A missing label yields a "<missing name>" text rather than a null dereference, so the
    // failing expectation names the widget.
    static std::string Text(QWidget& window, const char* name) {
        const auto* label = Child<QLabel>(window, name);
        return label ? label->text().toStdString() : "<missing " + std::string(name) + ">";
    }

    // programDir holds the language files. runtimeDir holds the event log and is the folder the
    // window's message bus and the test's bus share.
    test::tTempDir programDir, runtimeDir;
    tFakeClock clock;
    tSettings settings;
    bool debug = false;
    tEventLog events{runtimeDir.Path() / "CXEvents.txt", debug, clock};
    tReadingSet rs;
    tReadingContext reading{rs, settings, events, clock};
    tReadingSources sources;
    tMessages messages;
};

// Partial.lng sets only some keys of [SysInfo]; every other caption and hint must come from
// English.
TEST_F(SysInfoWindow, ComponentsCaptionsAndHintsByName) {
    programDir.Write("Partial.lng",
                     "[SysInfo]\n"
                     "frmSysInfo.Caption=Partial title\n"
                     "lblMan.Caption=Maker:\n"
                     "panMan.Caption=never shown\n"
                     "btnClose.Hint=Ends the window\n"
                     "gbxDiskInfo.Caption=Disks\n");
    settings.LangFile = "Partial.lng";
    // Only slot 1 gets a name, and slot 2 is hidden, so the checks below see a named enabled label
    // and a disabled one with its default text.
    settings.nameNet[0] = "eth0";
    settings.visNet[1] = false;
    // The first word of a disk entry is not shown: "/ / root" becomes the label "/ root".
    settings.driveDisk[0] = "/ / root";
    settings.driveDisk[1] = "/srv/backup /srv/backup nightly copies";
    settings.visDisk[2] = false;
    auto window = MakeWindow();
    window->SetUp();

    // Every component must exist under the name its language key uses. Slots 1 and 4 stand for all
    // four.
    for (const char* name :
         {"gbxCPUInfo",  "lblMan",      "panMan",          "lblName",         "panName",
          "lblIDs",      "panIDs",      "lblFreq",         "panFreq",         "lblLoad",
          "panLoad",     "gbxNetInfo",  "lblNet1",         "panNet1",         "lblNet4",
          "panNet4",     "gbxDiskInfo", "lblDisk1",        "panDisk1",        "lblDisk4",
          "panDisk4",    "gbxMemInfo",  "lblMemPageTotal", "panMemPageTotal", "lblMemPage",
          "panMemPage",  "lblMemTotal", "panMemTotal",     "lblMem",          "panMem",
          "lblMemCache", "panMemCache", "lblVer",          "btnClose"}) {
        EXPECT_NE(Child(*window, name), nullptr) << name;
    }
    EXPECT_EQ(window->objectName(), "frmSysInfo");
    EXPECT_EQ(window->windowTitle(), "Partial title");
    // The chosen file over English: what it lacks stays English.
    EXPECT_EQ(Text(*window, "lblMan"), "Maker:");
    EXPECT_EQ(Text(*window, "lblName"), "Name:");
    // No hint for lblIDs is given in Partial.lng, so its tooltip is the English one.
    EXPECT_EQ(Child<QLabel>(*window, "lblIDs")->toolTip(),
              "Identification numbers that the processor reports about itself");
    EXPECT_EQ(Child<QGroupBox>(*window, "gbxDiskInfo")->title(), "Disks");
    EXPECT_EQ(Child<QGroupBox>(*window, "gbxMemInfo")->title(), "Memory");
    EXPECT_EQ(Child<QPushButton>(*window, "btnClose")->text(), "Close");
    // A Hint key becomes the widget's tooltip.
    EXPECT_EQ(Child(*window, "btnClose")->toolTip(), "Ends the window");
    // Panels are the program's: a caption key does not reach them.
    EXPECT_EQ(Text(*window, "panMan"), "GenuineIntel");
    EXPECT_EQ(Text(*window, "panName"), "Fixture CPU");
    EXPECT_EQ(Text(*window, "panIDs"), "6 158 10");
    EXPECT_EQ(Text(*window, "lblVer"), ProductLine());

    EXPECT_EQ(Text(*window, "lblNet1"), "eth0");
    EXPECT_TRUE(Child(*window, "lblNet1")->isEnabled());
    EXPECT_EQ(Text(*window, "lblNet2"), "Net2");
    EXPECT_FALSE(Child(*window, "lblNet2")->isEnabled());
    EXPECT_EQ(Text(*window, "lblDisk1"), "/ root");
    EXPECT_FALSE(Child(*window, "lblDisk3")->isEnabled());
    // The panels of the four groups line up, however long the captions (a
    // long disk label here).
    window->show();
    QApplication::processEvents();
    // Maps the child's top-left corner into window coordinates, so panels in different group boxes
    // can be compared.
    const auto left = [&](const char* name) {
        return Child(*window, name)->mapTo(window.get(), QPoint()).x();
    };
    for (const char* name : {"panNet1", "panDisk1", "panMemCache"}) {
        EXPECT_EQ(left(name), left("panMan")) << name;
    }
    // The window stays on top and offers no title-bar close button; btnClose and a WM_CLOSE
    // message are the ways out.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
}

// Uses the delivered German file rather than a fixture file, so a missing or renamed key there
// fails this test.
TEST_F(SysInfoWindow, GermanCaptionsFromTheDeliveredFiles) {
    fs::copy_file(fs::path(CALORIX_SOURCE_DIR) / "lang" / "Deutsch.lng",
                  programDir / "Deutsch.lng");
    settings.LangFile = "Deutsch.lng";
    auto window = MakeWindow();
    window->SetUp();
    EXPECT_EQ(window->windowTitle(), "Calorix-Systeminformationen");
    EXPECT_EQ(Text(*window, "lblMan"), "Hersteller:");
    EXPECT_EQ(Child<QPushButton>(*window, "btnClose")->text(), "Schließen");
}

TEST_F(SysInfoWindow, RefreshesWithTheTimerStoppedDuringThePass) {
    std::vector<bool> timerActive;
    QTimer* timer = nullptr;
    // Each read of the memory source records whether the refresh timer was running at that moment.
    // The timer is null until it is looked up below.
    sources.mem = std::make_unique<tScriptedSource>(
        [&](tReadingContext&) { timerActive.push_back(timer != nullptr && timer->isActive()); });
    auto window = MakeWindow();
    // The timer exists as soon as the window is built: it has a 500 ms interval and is not running
    // until SetUp.
    timer = Child<QTimer>(*window, "tmrRefresh");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 500);
    EXPECT_FALSE(timer->isActive());
    window->SetUp();
    // The forced first pass and the timer's first run.
    EXPECT_EQ(rs.passCounter, 2);
    EXPECT_TRUE(timer->isActive());
    // A manual refresh makes a third pass. All three recorded false, so the timer is stopped for
    // each pass and started again after it.
    window->Refresh();
    EXPECT_EQ(timerActive, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(timer->isActive());
}

// Every source the test cares about is scripted. The panel texts are traced from the numbers
// written here.
TEST_F(SysInfoWindow, PanelsFollowThePasses) {
    // Received KB of slot 1 at each pass; the fourth pass sees the adapter
    // reset (its counter restarts lower).
    const std::vector<int32_t> received = {1000, 1000, 1350, 50, 400, 750};
    size_t pass = 0;
    sources.net = std::make_unique<tScriptedSource>([&](tReadingContext& c) {
        // The pass index is clamped, so passes after the sixth keep reading 750.
        c.rs.sample.NetIn[0] = received[std::min(pass, received.size() - 1)];
        c.rs.sample.NetOut[0] = 0;
        ++pass;
    });
    sources.cpu = std::make_unique<tScriptedSource>([](tReadingContext& c) {
        // Loads are in hundredths of a percent: 1000 shows as "10.0 %".
        for (int i = 0; i < 4; ++i) c.rs.sample.CPU[i] = static_cast<int16_t>(1000 * (i + 1));
        c.rs.processorCount = 8;
    });
    bool clockAnswers = true;
    sources.freq = std::make_unique<tScriptedSource>([&](tReadingContext& c) {
        // The clock is in thousandths of a MHz: 2893817 shows as "2893.817 MHz". When clockAnswers
        // is false, nothing is written.
        if (clockAnswers) c.rs.sample.Clock = 2893817;
    });
    sources.mem = std::make_unique<tScriptedSource>([](tReadingContext& c) {
        // Sizes are in KB. 3670016 of 4194304 is 3 GB 512 MB and 87.5 %, which shows as 88 %. The
        // cache is 25 %, and the page file is 1048576 of 8388608, which is 12.5 % and shows as 12
        // %.
        c.rs.memTotal = 4 * 1048576;
        c.rs.sample.MemUsed = 3670016;
        c.rs.sample.Cache = 1048576;
        c.rs.pageTotal = 8 * 1048576;
        c.rs.sample.PageUsed = 1048576;
    });
    settings.visNet[1] = false;
    auto window = MakeWindow();
    // Setting up runs two passes that both read 1000 at the same clock time.
    window->SetUp();

    EXPECT_EQ(Text(*window, "panLoad"), "10.0 % / 20.0 % / 30.0 % / 40.0 %");
    EXPECT_EQ(Text(*window, "panFreq"), "2893.817 MHz");
    EXPECT_EQ(Text(*window, "panMemTotal"), "4 GB 0 MB 0 KB ");
    EXPECT_EQ(Text(*window, "panMem"), "3 GB 512 MB 0 KB  (88 %)");
    EXPECT_EQ(Text(*window, "panMemCache"), "1 GB 0 MB 0 KB  (25 %)");
    EXPECT_EQ(Text(*window, "panMemPageTotal"), "8 GB 0 MB 0 KB ");
    EXPECT_EQ(Text(*window, "panMemPage"), "1 GB 0 MB 0 KB  (12 %)");  // 12.5 % to even
    // The first refresh follows the forced pass within the same clock tick:
    // no time, no rates yet.
    EXPECT_EQ(Text(*window, "panNet1"), "");
    EXPECT_EQ(Text(*window, "panNet2"), "");

    // Each step moves the clock by 0.5 s and then refreshes. 1350 after 1000 gives 350 KB in 0.5
    // s, which is 700 KB/s. 50 is below 1350, so that step shows "no data". 400 after 50 and then
    // 750 after 400 give 700 KB/s again.
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i) {
        clock.Advance(0.5);
        window->Refresh();
        shown.push_back(Text(*window, "panNet1"));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"700 KB/s / 0 KB/s", "no data", "700 KB/s / 0 KB/s",
                                               "700 KB/s / 0 KB/s"}));

    clockAnswers = false;
    window->Refresh();
    EXPECT_EQ(Text(*window, "panFreq"), "??? MHz");
    // No time passed since the last refresh: the rates stay as they were.
    EXPECT_EQ(Text(*window, "panNet1"), "700 KB/s / 0 KB/s");
}

TEST_F(SysInfoWindow, ClosesOnWMCloseFromTheBus) {
    auto window = MakeWindow();
    // The window listens on the bus from construction, before SetUp.
    ASSERT_TRUE(window->IsListening());
    window->SetUp();
    window->show();
    auto* timer = Child<QTimer>(*window, "tmrRefresh");
    ASSERT_TRUE(timer->isActive());

    // A second bus on the same runtime folder finds the window by its class and posts to it.
    const tMessageBus bus(runtimeDir.Path().string());
    ASSERT_TRUE(bus.FindWindow(kSysInfoWindowClass).has_value());
    ASSERT_TRUE(bus.PostMessage(kSysInfoWindowClass, {WM_CLOSE, 0, 0}));
    // Delivery goes through the event loop. Events are processed in 50 ms slices until the window
    // hides or 10 s pass, so a lost message fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (window->isVisible() && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_FALSE(window->isVisible());
    // Closing also stops the refresh timer.
    EXPECT_FALSE(timer->isActive());
}

}  // namespace
}  // namespace cx
