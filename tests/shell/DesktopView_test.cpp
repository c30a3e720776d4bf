// The desktop view on Qt's offscreen platform: menus and their names, the
// captions, the floating windows, the main window's size and hiding, the
// input of the statistics picture and the tray.
#include <gtest/gtest.h>

#include <QActionGroup>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWheelEvent>
#include <filesystem>

#include "FakeCommands.h"
#include "monitor/shell/DesktopView.h"
#include "monitor/shell/Pictures.h"
#include "monitor/shell/WindowGeometry.h"
#include "settings/Captions.h"
#include "settings/IniFile.h"
#include "settings/Messages.h"

namespace cx {
namespace {

// Each test gets a fresh fake command set and view. Members are destroyed in reverse order, so the
// view goes before the commands it was wired to in SetUp.
class DesktopViewTest : public ::testing::Test {
protected:
    // Builds the main window, its menu bar and the tray menu, all bound to the fake commands.
    // Every test relies on this having run before it touches MainWindow or TrayMenu.
    void SetUp() override { view.CreateWindows(commands); }

    // Searches the whole menu bar tree by object name, submenus included. It returns null when the
    // name is absent, which tests use to tell main entries from tray entries.
    QAction* MainItem(const char* name) const {
        return view.MainWindow()->menuBar()->findChild<QAction*>(name);
    }
    // Same search as MainItem, but under the tray's context menu. It returns null for any name
    // that lives only on the menu bar.
    QAction* TrayItem(const char* name) const { return view.TrayMenu()->findChild<QAction*>(name); }

    tFakeCommands commands;
    tDesktopView view;
};

// Builds a canvas of the given size filled with one colour. The tests mostly need only its size;
// the floating test also reads its colour back. For example, Picture(60, 40, MakeColour(255, 0,
// 0)) yields a 60 by 40 block of red.
tCanvas Picture(int width, int height, tColour colour) {
    tCanvas canvas(width, height);
    canvas.Brush().colour = colour;
    canvas.FillRect({0, 0, width, height});
    return canvas;
}

// Every object name the menu bar must own. None of these may appear in the tray menu, because the
// caption target looks items up by name alone.
const char* const kMainItems[] = {
    "mnuFile", "mnuSaveLightAs", "mnuSaveBannerAs", "mnuExit", "mnuBack1Day", "mnuDisplay",
    "mnuStats", "mnuStats24", "mnuStats7", "mnuSystemInfo", "mnuLight", "mnuBanner",
    "mnuClickThrough", "mnuForward1Day", "mnuOptions", "mnuAutoUpload", "mnuCheckForUpdate",
    "mnuResetStatistics", "mnuServerData", "mnuImgs", "mnuColors", "mnuTemperatures",
    "mnuVoltages", "mnuFans", "mnuMemCPU", "mnuNet", "mnuDisk", "mnuPowerOff", "mnuMailing",
    "mnuMisc", "mnuDebug", "mnuExpert", "mnuUpload", "mnuHelp", "mnuCalorix", "mnuCalorixForum",
    "mnuCalorixChat", "mnuInfo"};

// Tray entries carry a trailing 1, so one caption target can address both menus without name
// clashes.
const char* const kTrayItems[] = {
    "mnuDisplay1", "mnuSystemInfo1", "mnuLight1", "mnuBanner1", "mnuClickThrough1",
    "mnuOptions1", "mnuAutoUpload1", "mnuCheckForUpdate1", "mnuServerData1", "mnuImgs1",
    "mnuColors1", "mnuTemperatures1", "mnuVoltages1", "mnuFans1", "mnuMemCPU1", "mnuNet1",
    "mnuDisk1", "mnuPowerOff1", "mnuMailing1", "mnuMisc1", "mnuDebug1", "mnuExpert1",
    "mnuCalorix1", "mnuCalorixForum1", "mnuCalorixChat1", "mnuInfo1", "mnuExit1"};

TEST_F(DesktopViewTest, MenusCarryTheirComponentNamesAndTrayTwins) {
    EXPECT_EQ(view.MainWindow()->menuBar()->objectName(), "mnuMain");
    EXPECT_EQ(view.TrayMenu()->objectName(), "mnuContext");
    ICaptionTarget* target = view.CaptionTarget();
    ASSERT_NE(target, nullptr);
    // A main name found in the tray would make the lookup ambiguous, so both presence and absence
    // are checked.
    for (const char* name : kMainItems) {
        EXPECT_NE(MainItem(name), nullptr) << name;
        EXPECT_EQ(TrayItem(name), nullptr) << name;
        EXPECT_TRUE(target->IsMenuItem(name)) << name;
    }
    for (const char* name : kTrayItems) {
        EXPECT_NE(TrayItem(name), nullptr) << name;
        EXPECT_TRUE(target->IsMenuItem(name)) << name;
    }
    // The tray's options have no reset entry.
    EXPECT_FALSE(target->IsMenuItem("mnuResetStatistics1"));
    // Every twin the caption step copies exists on both sides.
    for (const tMenuTwin& twin : TrayMenuTwins()) {
        // Each pair must resolve on both sides, or copying a caption from the main item to its
        // tray twin would have nothing to copy into.
        EXPECT_TRUE(target->IsMenuItem(twin.trayItem)) << twin.trayItem;
        EXPECT_TRUE(target->IsMenuItem(twin.mainItem)) << twin.mainItem;
    }
    // The arrows and the upload entry sit on the menu bar itself.
    const QList<QAction*> bar = view.MainWindow()->menuBar()->actions();
    // actions() lists only the bar's direct entries, unlike MainItem's recursive search, so this
    // proves these items are top-level.
    for (const char* name : {"mnuFile", "mnuBack1Day", "mnuDisplay", "mnuForward1Day", "mnuOptions",
                             "mnuUpload", "mnuHelp"}) {
        EXPECT_TRUE(bar.contains(MainItem(name))) << name;
    }
    // The three views are radio items; none is checked while a day is shown.
    QActionGroup* views = MainItem("mnuStats")->actionGroup();
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(views, MainItem("mnuStats7")->actionGroup());
    // Right after creation, the live view's item is the checked one.
    EXPECT_TRUE(MainItem("mnuStats")->isChecked());
}

TEST_F(DesktopViewTest, EveryEntryCallsItsCommand) {
    const std::pair<const char*, const char*> cases[] = {
        {"mnuSaveLightAs", "SaveFloatingAsChosen light"},
        {"mnuSaveBannerAs", "SaveFloatingAsChosen banner"},
        {"mnuExit", "ExitChosen"},
        {"mnuExit1", "ExitChosen"},
        {"mnuBack1Day", "BackOneDay"},
        {"mnuForward1Day", "ForwardOneDay"},
        {"mnuStats", "ViewChosen 1"},
        {"mnuStats24", "ViewChosen 2"},
        {"mnuStats7", "ViewChosen 3"},
        {"mnuSystemInfo1", "OpenSystemInfo"},
        {"mnuLight", "ToggleFloating light"},
        {"mnuBanner1", "ToggleFloating banner"},
        {"mnuClickThrough1", "ToggleClickThrough"},
        {"mnuAutoUpload1", "ToggleAutoUpload"},
        {"mnuCheckForUpdate", "CheckForUpdateNow"},
        {"mnuResetStatistics", "ResetStatisticsChosen"},
        {"mnuServerData", "OpenOptions 1"},
        {"mnuImgs1", "OpenOptions 2"},
        {"mnuPowerOff", "OpenOptions 10"},
        {"mnuMailing1", "OpenOptions 11"},
        {"mnuDebug", "OpenOptions 12"},
        {"mnuExpert1", "OpenOptions 13"},
        {"mnuMisc", "OpenOptions 14"},
        {"mnuUpload", "UploadNow"},
        {"mnuCalorix1", "OpenWebPage mnuCalorix"},
        {"mnuCalorixForum", "OpenWebPage mnuCalorixForum"},
        {"mnuCalorixChat1", "OpenWebPage mnuCalorixChat"},
        {"mnuInfo1", "ShowInfo"},
    };
    // Calls are cleared per case, so each entry must produce exactly one call: its own. Entries
    // are looked up on the menu bar first and in the tray otherwise, so tray-only names like
    // mnuExit1 still resolve.
    for (const auto& [name, call] : cases) {
        commands.calls.clear();
        QAction* item = MainItem(name) ? MainItem(name) : TrayItem(name);
        ASSERT_NE(item, nullptr) << name;
        item->trigger();
        EXPECT_EQ(commands.calls, std::vector<std::string>{call}) << name;
    }
}

// Captions come from two sources: the language file's [Main] section by item name, and message
// texts for the entries the language file does not name.
TEST_F(DesktopViewTest, CaptionsComeThroughTheCaptionTarget) {
    tMessages messages;
    messages.SetText("Stats24", "Letzte 24 Stunden");
    messages.SetText("PNGImages", "PNG-Bilder");
    messages.SetText("GIFImages", "GIF-Bilder");
    // The file mixes a Caption key, a Caption2 key, a Hint key and an unknown item. The checks
    // below show the first two set captions, the Hint leaves the text alone, and the unknown name
    // is skipped without failing.
    const tIniFile language = tIniFile::FromText(
        "[Main]\nmnuExit.Caption=Beenden\nmnuOptions.Caption2=Einstellungen\n"
        "mnuUpload.Hint=ignored\nmnuNoSuchItem.Caption=x\n");
    // Applying through the caption target also copies each main caption to its tray twin, as the
    // mnuExit1 and mnuOptions1 checks show.
    ApplyMonitorCaptions(language, messages, *view.CaptionTarget());
    EXPECT_EQ(MainItem("mnuExit")->text(), "Beenden");
    EXPECT_EQ(TrayItem("mnuExit1")->text(), "Beenden");
    EXPECT_EQ(MainItem("mnuOptions")->text(), "Einstellungen");
    EXPECT_EQ(TrayItem("mnuOptions1")->text(), "Einstellungen");
    EXPECT_EQ(MainItem("mnuStats24")->text(), "Letzte 24 Stunden");
    // "Upload now" is the caption from window creation; a Hint key does not replace it.
    EXPECT_EQ(MainItem("mnuUpload")->text(), "Upload now");
    // The save dialog's filter is assembled from the two image messages, joined with Qt's ";;"
    // separator.
    EXPECT_EQ(view.MainWindow()->Menus().SaveFilter(), "PNG-Bilder (*.png);;GIF-Bilder (*.gif)");

    // The delivered English file names every entry of both menus.
    ApplyMonitorCaptions(std::filesystem::path(CALORIX_SOURCE_DIR) / "lang" / "English.lng",
                         messages, *view.CaptionTarget());
    // Loading the shipped language file from the source tree overwrites the German captions set
    // above, for tray items as well.
    EXPECT_EQ(MainItem("mnuExit")->text(), "Exit");
    EXPECT_EQ(TrayItem("mnuDebug1")->text(), "Debug...");
    EXPECT_EQ(MainItem("mnuBack1Day")->text(), "<");
}

TEST_F(DesktopViewTest, OpeningAMenuShowsTheCurrentStates) {
    struct tCase {
        // Each flag flips between the two cases, so every item is seen both on and off.
        bool autoUpload, debug, expert, light, banner, clickThrough;
        tStatsItem view;
    };
    for (const tCase& c : {tCase{false, false, true, true, false, true, tStatsItem::Stats24},
                           tCase{true, true, false, false, true, false, tStatsItem::None}}) {
        commands.autoUpload = c.autoUpload;
        commands.debug = c.debug;
        commands.expert = c.expert;
        commands.lightShown = c.light;
        commands.bannerShown = c.banner;
        commands.clickThrough = c.clickThrough;
        commands.view = c.view;
        // Opening only the tray's options submenu must refresh the main menu's items too, since
        // both suffixes are checked below.
        emit view.TrayMenu()->findChild<QMenu*>("mnuOptions1")->aboutToShow();
        // An empty suffix checks the menu bar item; "1" checks its tray twin.
        for (const char* suffix : {"", "1"}) {
            auto item = [&](const char* name) {
                const std::string full = std::string(name) + suffix;
                QAction* found = MainItem(full.c_str()) ? MainItem(full.c_str()) : TrayItem(full.c_str());
                EXPECT_NE(found, nullptr) << full;
                return found;
            };
            EXPECT_EQ(item("mnuAutoUpload")->isChecked(), c.autoUpload);
            // Debug and Expert are shown or hidden rather than checked; isVisible here is the
            // action's own visible property.
            EXPECT_EQ(item("mnuDebug")->isVisible(), c.debug);
            EXPECT_EQ(item("mnuExpert")->isVisible(), c.expert);
            EXPECT_EQ(item("mnuLight")->isChecked(), c.light);
            EXPECT_EQ(item("mnuBanner")->isChecked(), c.banner);
            EXPECT_EQ(item("mnuClickThrough")->isChecked(), c.clickThrough);
        }
        // With tStatsItem::None, none of the three view items ends up checked.
        EXPECT_EQ(MainItem("mnuStats")->isChecked(), c.view == tStatsItem::Live);
        EXPECT_EQ(MainItem("mnuStats24")->isChecked(), c.view == tStatsItem::Stats24);
        EXPECT_EQ(MainItem("mnuStats7")->isChecked(), c.view == tStatsItem::Stats7);
    }
}

TEST_F(DesktopViewTest, FloatingWindowsTakeTheirStyleAndThePictureSize) {
    // Alpha 128 with both flags on; the checks below show the flags set staying on top and passing
    // input through.
    view.SetFloatingStyle(128, true, true);
    view.ShowFloating(tFloating::Light, Picture(60, 40, MakeColour(255, 0, 0)));
    TfrmFloating* light = view.Floating(tFloating::Light);
    ASSERT_NE(light, nullptr);
    // Only the window that was shown is created; the banner stays null until it is shown.
    EXPECT_EQ(view.Floating(tFloating::Banner), nullptr);
    EXPECT_TRUE(light->isVisible());
    const Qt::WindowFlags flags = light->windowFlags();
    EXPECT_EQ(light->windowType(), Qt::Window) << "a window of its own, no tool window";
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    // The alpha byte maps onto Qt's 0–1 opacity: 128 / 255 ≈ 0.502.
    EXPECT_NEAR(light->windowOpacity(), 128 / 255.0, 0.01);
    EXPECT_EQ(light->size(), QSize(60, 40));
    // The canvas keeps red in its low byte: the window shows red, not blue.
    EXPECT_EQ(light->Picture().pixel(0, 0), qRgb(255, 0, 0));

    // Showing the same kind again reuses the existing window and resizes it to the new picture, 70
    // by 30.
    view.ShowFloating(tFloating::Light, Picture(70, 30, MakeColour(0, 0, 255)));
    EXPECT_EQ(view.Floating(tFloating::Light), light);
    EXPECT_EQ(light->size(), QSize(70, 30));
    view.MoveFloating(tFloating::Light, 33, 44);
    // The frame is left, top, right, bottom, with right = left + width: 33 + 70 = 103 and 44 + 30
    // = 74.
    EXPECT_EQ(view.FloatingFrame(tFloating::Light), (tScreenRect{33, 44, 103, 74}));

    // Opaque and plain again: no blending, input and stacking as usual, and
    // the window stays on screen where it was.
    view.SetFloatingStyle(255, false, false);
    EXPECT_EQ(light->windowOpacity(), 1.0);
    EXPECT_FALSE(light->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(light->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(light->windowType(), Qt::Window);
    EXPECT_TRUE(light->isVisible());
    // Changing window flags can hide a Qt window; the style change must leave it shown at its old
    // spot.
    EXPECT_EQ(light->pos(), QPoint(33, 44));

    view.CloseFloating(tFloating::Light);
    EXPECT_EQ(view.Floating(tFloating::Light), nullptr);
    // Once closed, the window is gone and its frame reports no value rather than a stale
    // rectangle.
    EXPECT_FALSE(view.FloatingFrame(tFloating::Light).has_value());
}

// Drags the window by a point of its picture so that its corner would land
// on `corner`; returns where it went.
QPoint Drag(QWidget& window, QPoint corner) {
    // The press point in window coordinates; the same offset is kept for the whole drag.
    const QPointF grab(5, 5);
    // The global cursor position for the press is the window's corner plus the grab offset.
    const QPointF start = QPointF(window.pos()) + grab;
    QMouseEvent press(QEvent::MouseButtonPress, grab, start, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Events are sent directly and synchronously, so no real pointer or event loop is involved.
    QApplication::sendEvent(&window, &press);
    // If the window follows the cursor with the grab offset kept, its corner lands exactly on
    // `corner`.
    const QPointF end = QPointF(corner) + grab;
    // During the move no button changes, but the left button is reported as held.
    QMouseEvent move(QEvent::MouseMove, grab, end, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, grab, end, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&window, &release);
    // Read after the release, so it includes any snapping done when the drag ended.
    return window.pos();
}

TEST_F(DesktopViewTest, DraggedFloatingWindowsStickToTheWorkAreaEdges) {
    view.ShowFloating(tFloating::Banner, Picture(100, 50, 0));
    TfrmFloating& banner = *view.Floating(tFloating::Banner);
    const tScreenRect work = view.WorkArea();
    // A wide work area keeps each case near only one vertical edge.
    ASSERT_GT(work.right - work.left, 300);
    struct tCase {
        QPoint to;
        QPoint expected;
    };
    // The banner is 100 by 50, so on the right a corner at right − 100 means the window's edge
    // touches the border; right − 109 snaps there, while right − 110 stays free. At the bottom,
    // bottom − 55 snaps to bottom − 50.
    const tCase cases[] = {
        {{work.left + 9, work.top + 100}, {work.left, work.top + 100}},   // 9 px: sticks
        {{work.left + 10, work.top + 100}, {work.left + 10, work.top + 100}},  // 10 px: free
        {{work.left + 150, work.top + 9}, {work.left + 150, work.top}},
        {{work.right - 100 - 9, work.top + 80}, {work.right - 100, work.top + 80}},
        {{work.right - 100 - 10, work.top + 80}, {work.right - 110, work.top + 80}},
        {{work.left + 150, work.bottom - 50 - 5}, {work.left + 150, work.bottom - 50}},
    };
    for (const tCase& c : cases) {
        commands.calls.clear();
        // Every drag starts from the same spot, far from all edges, so one case cannot carry over
        // into the next.
        banner.move(work.left + 200, work.top + 200);
        EXPECT_EQ(Drag(banner, c.to), c.expected) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(banner.size(), QSize(100, 50));
        // A finished drag reports once, with the final position after any snap.
        EXPECT_EQ(commands.calls,
                  std::vector<std::string>{"FloatingMoved banner " + std::to_string(c.expected.x()) +
                                           "," + std::to_string(c.expected.y())});
    }
    // A press and release without a move reports nothing.
    commands.calls.clear();
    // Dragging to the current position means the move has no distance.
    Drag(banner, banner.pos());
    EXPECT_TRUE(commands.calls.empty());
}

TEST(MainWindowSize, WidthFollowsTheChartAndAScrollBarWhenItDoesNotFit) {
    // From the expected sizes, these values add 2 to the chart's width and 60 to its height, and
    // 15 for a vertical scroll bar.
    const tMainChrome chrome{2, 60, 15};
    struct tCase {
        tWindowSize requested;
        tWindowSize expected;
    };
    // Against a 550 by 400 chart: the full size is 552 by 460. At 459 high the chart no longer
    // fits, so the width becomes 552 + 15 = 567. The requested width never matters: 300 still
    // gives 567.
    const tCase cases[] = {
        {{900, 1000}, {552, 460}},  // taller than the chart: cut to it
        {{552, 460}, {552, 460}},   // the whole chart: no scroll bar
        {{552, 459}, {567, 459}},   // one pixel less: the scroll bar's width more
        {{300, 200}, {567, 200}},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(MainWindowSize(c.requested, 550, 400, chrome), c.expected)
            << c.requested.width << "x" << c.requested.height;
    }
}

TEST_F(DesktopViewTest, MainWindowSizesItselfToTheChart) {
    view.ShowMainWindow(false);
    view.ShowChart(Picture(550, 300, 0));
    // Lets the show and the resize that follows the chart take effect before sizes are read.
    QApplication::processEvents();
    TfrmCalorixMain& main = *view.MainWindow();
    EXPECT_EQ(main.StatsImage().size(), QSize(550, 300));
    // A huge request is capped at the largest allowed size, the one showing the whole chart.
    const tWindowSize full = main.AllowedSize({10000, 10000});
    EXPECT_EQ(main.size(), QSize(full.width, full.height));
    // Here the window's width equals the chart's, with no margin beside it.
    EXPECT_EQ(full.width, 550);
    // The chart is never scrolled sideways; only the height can be short.
    EXPECT_EQ(main.ScrollBox().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Lower than the chart: a scroll bar, and the window is wider by it.
    main.resize(main.width(), full.height - 100);
    QApplication::processEvents();
    EXPECT_EQ(main.height(), full.height - 100);
    // Losing height brings in a vertical scroll bar, and the window widens by that bar's hinted
    // width so the viewport keeps the chart's full 550.
    EXPECT_EQ(main.width(), 550 + main.ScrollBox().verticalScrollBar()->sizeHint().width());
    EXPECT_EQ(main.ScrollBox().viewport()->width(), 550);

    // Never taller than the whole chart.
    main.resize(main.width(), full.height + 100);
    QApplication::processEvents();
    // A request taller than the chart is cut back to the full size.
    EXPECT_EQ(main.size(), QSize(full.width, full.height));

    // A wider chart widens the window; one that showed all keeps showing all.
    view.ShowChart(Picture(700, 350, 0));
    QApplication::processEvents();
    const tWindowSize wider = main.AllowedSize({10000, 10000});
    // A new chart resizes a window that was showing everything to the new full size.
    EXPECT_EQ(main.size(), QSize(wider.width, wider.height));
    EXPECT_EQ(wider.width, 700);
}

// Moved by the user or the window manager, the main window settles on the
// work area's edges it came within 10 pixels of.
TEST_F(DesktopViewTest, MainWindowSnapsToTheWorkAreaEdgesOnceItSettles) {
    view.ShowMainWindow(false);
    view.ShowChart(Picture(550, 200, 0));
    QApplication::processEvents();
    TfrmCalorixMain& main = *view.MainWindow();
    const tScreenRect work = view.WorkArea();
    // The snap waits until the window has settled, so events are pumped for 600 ms in 20 ms slices
    // before anything is checked.
    const auto settle = [] {
        const QDeadlineTimer deadline(600);
        while (!deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    // Comparisons use the frame, decorations included, since that is what must touch the edges.
    const int width = main.frameGeometry().width();
    const int height = main.frameGeometry().height();
    ASSERT_LT(height + 40, work.bottom - work.top);
    struct tCase {
        QPoint to;
        QPoint expected;
    };
    // 6 and 9 pixels are both within 10, so both edges snap; exactly 10 stays free. The last case
    // starts 4 pixels short of the right edge and 3 pixels past the bottom, and snaps back onto
    // both.
    const tCase cases[] = {
        {{work.left + 6, work.top + 9}, {work.left, work.top}},
        {{work.left + 10, work.top + 30}, {work.left + 10, work.top + 30}},
        {{work.right - width - 4, work.bottom - height + 3},
         {work.right - width, work.bottom - height}},
    };
    for (const tCase& c : cases) {
        main.move(c.to);
        settle();
        EXPECT_EQ(main.frameGeometry().topLeft(), c.expected) << c.to.x() << "," << c.to.y();
        // Snapping only moves the window; it never resizes it.
        EXPECT_EQ(main.frameGeometry().height(), height);
    }
}

TEST_F(DesktopViewTest, HidingReleasesTheChart) {
    view.ShowMainWindow(false);
    view.ShowChart(Picture(550, 200, 0));
    QApplication::processEvents();
    ASSERT_TRUE(view.MainWindow()->isVisible());
    ASSERT_FALSE(view.MainWindow()->StatsImage().Picture().isNull());
    view.HideMainWindow();
    EXPECT_FALSE(view.MainWindowVisible());
    EXPECT_FALSE(view.MainWindow()->isVisible());
    // Hiding drops the chart's picture.
    EXPECT_TRUE(view.MainWindow()->StatsImage().Picture().isNull());
    // The picture's place stays, so the window does not jump when it returns.
    EXPECT_EQ(view.MainWindow()->StatsImage().size(), QSize(550, 200));

    // ReleaseChart drops the picture while the window stays shown.
    view.ShowMainWindow(true);
    view.ShowChart(Picture(550, 200, 0));
    view.ReleaseChart();
    EXPECT_TRUE(view.MainWindow()->StatsImage().Picture().isNull());
}

TEST_F(DesktopViewTest, WithoutATrayTheMainWindowStaysReachable) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // the offscreen platform has none
    // Before any tray icon is added, the main window is not shown.
    ASSERT_FALSE(view.MainWindowVisible());
    // With no system tray to return to, adding the icon shows the main window instead, so the
    // program can still be reached.
    view.AddTrayIcon(tTrayIcon::Inactive, "Calorix");
    EXPECT_TRUE(view.MainWindowVisible());
    QApplication::processEvents();
    EXPECT_TRUE(view.MainWindow()->isVisible());
    // The tooltip is stored even though no tray displays it.
    EXPECT_EQ(view.Tray()->toolTip(), "Calorix");
    // Hiding to a tray that is not there only minimises the window.
    view.ShowChart(Picture(550, 200, 0));
    // Hiding here only minimises: the window stays visible, but the view reports it as not shown
    // and still drops the chart.
    view.HideMainWindow();
    EXPECT_TRUE(view.MainWindow()->isVisible());
    EXPECT_TRUE(view.MainWindow()->isMinimized());
    EXPECT_FALSE(view.MainWindowVisible());
    EXPECT_TRUE(view.MainWindow()->StatsImage().Picture().isNull());
    view.ShowMainWindow(true);
    EXPECT_TRUE(view.MainWindowVisible());
    // Once the icon is removed (shutdown), hiding hides.
    view.RemoveTrayIcon();
    view.HideMainWindow();
    EXPECT_FALSE(view.MainWindow()->isVisible());
}

TEST_F(DesktopViewTest, TrayIconShowsAnAlarmAndReturnsToTheUploadState) {
    // Renders the icon at 32 by 32, so two icons can be compared pixel by pixel.
    const auto image = [](const QIcon& icon) { return icon.pixmap(32, 32).toImage(); };
    // The alarm's amber sign: pixels the upload icons never have.
    const auto amber = [](const QImage& picture) {
        int count = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (c.alpha() > 200 && c.red() > 230 && c.green() > 150 && c.green() < 200 &&
                    c.blue() < 40)
                    ++count;
            }
        }
        return count;
    };
    view.AddTrayIcon(tTrayIcon::Inactive, "Calorix");
    const QImage inactive = image(view.Tray()->icon());
    EXPECT_EQ(amber(inactive), 0);
    view.SetTrayIcon(tTrayIcon::Alarm);
    const QImage alarm = image(view.Tray()->icon());
    // More than 20 such pixels rules out a few stray edge pixels.
    EXPECT_GT(amber(alarm), 20);
    // The alarm also becomes the application's window icon.
    EXPECT_EQ(image(QApplication::windowIcon()), alarm);
    // Each upload state must replace the alarm with exactly its own icon, with no amber left
    // behind.
    for (tTrayIcon upload : {tTrayIcon::Default, tTrayIcon::Inactive, tTrayIcon::Active}) {
        view.SetTrayIcon(upload);
        EXPECT_EQ(image(view.Tray()->icon()), image(TrayIcon(upload))) << int(upload);
        EXPECT_EQ(amber(image(view.Tray()->icon())), 0) << int(upload);
    }
    view.RemoveTrayIcon();
}

TEST_F(DesktopViewTest, TrayClicksCloseAndMinimiseGoToTheCommands) {
    emit view.Tray()->activated(QSystemTrayIcon::Trigger);
    emit view.Tray()->activated(QSystemTrayIcon::DoubleClick);
    emit view.Tray()->activated(QSystemTrayIcon::MiddleClick);
    // A middle click reaches no command; only single and double clicks do.
    EXPECT_EQ(commands.calls, (std::vector<std::string>{"TrayClicked", "TrayDoubleClicked"}));

    commands.calls.clear();
    view.ShowMainWindow(false);
    QApplication::processEvents();
    // Closing is turned into a request to the commands, which decide whether the window closes.
    view.MainWindow()->close();
    EXPECT_EQ(commands.calls, std::vector<std::string>{"MainWindowCloseRequested"});
    EXPECT_TRUE(view.MainWindow()->isVisible());  // the commands refused

    commands.calls.clear();
    view.MainWindow()->showMinimized();
    // The minimised state change reaches the commands only once events are processed.
    QApplication::processEvents();
    EXPECT_EQ(commands.calls, std::vector<std::string>{"MainWindowMinimised"});

    // After the windows are destroyed nothing reaches the commands.
    commands.calls.clear();
    // After this, tray signals and menu triggers are no longer routed to the commands, and the
    // window is hidden, though its object is still reachable.
    view.DestroyWindows();
    emit view.Tray()->activated(QSystemTrayIcon::Trigger);
    MainItem("mnuExit")->trigger();
    EXPECT_TRUE(commands.calls.empty());
    EXPECT_FALSE(view.MainWindow()->isVisible());
}

// The reading tip's lines end in CR LF; the tray's tooltip showed each CR.
TEST_F(DesktopViewTest, TheTrayTipKeptItsCarriageReturns) {
    // CR LF pairs become a single LF.
    view.SetTrayTip("Calorix\r\nUptime: 1d 2h\r\nUpload active");
    EXPECT_EQ(view.Tray()->toolTip(), "Calorix\nUptime: 1d 2h\nUpload active");
}

TEST_F(DesktopViewTest, WheelHoverAndDoubleClickOnTheChart) {
    view.ShowMainWindow(false);
    QApplication::processEvents();
    // A 600 pixel chart in a 300 pixel window gives the scroll bar a range.
    view.ShowChart(Picture(550, 600, 0));
    TfrmCalorixMain& main = *view.MainWindow();
    main.resize(main.width(), 300);
    QApplication::processEvents();
    QScrollBar* bar = main.ScrollBox().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QWidget* viewport = main.ScrollBox().viewport();
    // Sends a vertical wheel turn to the viewport; 120 units is one notch, and negative means
    // down.
    auto turn = [&](int delta) {
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    };
    // A view that moves uses the wheel up: the box does not scroll.
    turn(-120);
    EXPECT_EQ(commands.calls, std::vector<std::string>{"WheelTurned down"});
    EXPECT_EQ(bar->value(), 0);
    // A view that cannot move leaves the wheel to the scroll box.
    commands.calls.clear();
    // When the view cannot move, the commands still hear the turn, but the event goes on to the
    // scroll area, which scrolls.
    commands.wheelMoves = false;
    turn(-120);
    EXPECT_EQ(commands.calls, std::vector<std::string>{"WheelTurned down"});
    EXPECT_GT(bar->value(), 0);
    // Half notches add up to one.
    commands.calls.clear();
    commands.wheelMoves = true;
    // 60 + 60 = 120: the first half notch is held back, and the second completes one notch upward.
    turn(60);
    EXPECT_TRUE(commands.calls.empty());
    turn(60);
    EXPECT_EQ(commands.calls, std::vector<std::string>{"WheelTurned up"});

    tStatsImage& image = main.StatsImage();
    // Moves carry no buttons, while presses and double clicks carry the left button. Positions are
    // in the picture's own coordinates.
    auto mouse = [&](QEvent::Type type, QPoint at) {
        QMouseEvent event(type, QPointF(at), image.mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&image, &event);
    };
    commands.calls.clear();
    // With hints off, hovering reports nothing.
    view.SetChartHints(false);
    mouse(QEvent::MouseMove, {40, 50});
    EXPECT_TRUE(commands.calls.empty());
    view.SetChartHints(true);
    mouse(QEvent::MouseMove, {41, 50});
    mouse(QEvent::MouseButtonDblClick, {42, 51});
    // Both the hover and the double click report their positions in picture coordinates.
    EXPECT_EQ(commands.calls, (std::vector<std::string>{"HintAt 41,50", "DoubleClicked 42,51"}));
}

TEST(SaveDialog, FilterAndExtensionRules) {
    // The pipe-separated list alternates descriptions and masks. A description that already shows
    // its mask is left as is.
    EXPECT_EQ(QtFileFilter("PNG images (*.png)|*.png|GIF images (*.gif)|*.gif"),
              "PNG images (*.png);;GIF images (*.gif)");
    // A bare description gains its mask in brackets, with each ";" in the mask turned into a
    // space.
    EXPECT_EQ(QtFileFilter("Pictures|*.png;*.gif|All|*"), "Pictures (*.png *.gif);;All (*)");
    EXPECT_EQ(QtFileFilter(""), "");
    // The filter index counts from 0 for PNG and 1 for GIF. An extension is added only when the
    // name has none; any existing one is kept, whatever its case. A dot in a directory name does
    // not count as an extension.
    const std::tuple<const char*, int, const char*> cases[] = {
        {"/tmp/picture", 0, "/tmp/picture.png"},
        {"/tmp/picture", 1, "/tmp/picture.gif"},
        {"/tmp/picture.gif", 0, "/tmp/picture.gif"},
        {"/tmp/picture.PNG", 1, "/tmp/picture.PNG"},
        {"/tmp/my.pictures/light", 1, "/tmp/my.pictures/light.gif"},
    };
    for (const auto& [name, filter, expected] : cases) {
        EXPECT_EQ(WithFilterExtension(name, filter), expected) << name << " " << filter;
    }
}

TEST_F(DesktopViewTest, QuestionsDefaultToTheSafeAnswerAndShowTheirTextAsItIs) {
    for (bool safe : {false, true}) {
        // The box is modal: its default button is pressed from inside its loop.
        Qt::TextFormat format = Qt::RichText;
        // A zero-delay timer fires inside the box's own event loop, once the box is shown.
        QTimer::singleShot(0, [&format] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    format = box->textFormat();
                    box->defaultButton()->click();
                }
            }
        });
        // Release notes from a web site: markup in them is shown, not obeyed.
        EXPECT_EQ(view.AskYesNo("<b>New</b> version <img src=x>", "Calorix", safe), safe);
        EXPECT_EQ(format, Qt::PlainText);
    }
}

}  // namespace
}  // namespace cx
