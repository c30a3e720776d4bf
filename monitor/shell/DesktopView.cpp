// The desktop view over Qt Widgets.
#include "monitor/shell/DesktopView.h"

#include "monitor/shell/PlatformAbilities.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <array>

#include <xcb/xcb.h>

#include "monitor/shell/Pictures.h"
#include "monitor/shell/ToolTipText.h"

namespace cx {
namespace {

// How often a desktop without a tray is asked whether one has started.
constexpr int kTrayWatchMs = 2000;

QString ToQString(const std::string& text) {
    return QString::fromStdString(text);
}

tScreenRect ToScreenRect(const QRect& rect) {
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

const QIcon& IconOf(tTrayIcon icon) {
    // Rendered once each: the icon changes with every upload.
    static std::array<QIcon, 4> icons;
    QIcon& slot = icons[size_t(icon)];
    if (slot.isNull()) slot = TrayIcon(icon);
    return slot;
}

}  // namespace

tSessionEndFilter::tSessionEndFilter(std::function<void()> onSessionEnd)
    : m_onSessionEnd(std::move(onSessionEnd)) {}

bool tSessionEndFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != qApp || event->type() != QEvent::Quit) return false;
    // The monitor's own shutdown ends the event loop once it has written
    // everything; the application's own handling would close the windows
    // first, and the main window would ask its close question.
    m_onSessionEnd();
    return true;
}

tDesktopView::tDesktopView(tSplashTiming splashTiming) : m_splashTiming(splashTiming) {
    // The monitor lives in the tray: closing its last window (the splash, a
    // floating window, a message box) never ends it; only its life does.
    QApplication::setQuitOnLastWindowClosed(false);
    m_trayWatch.setInterval(kTrayWatchMs);
    QObject::connect(&m_trayWatch, &QTimer::timeout, [this] { WatchForTray(); });
}

tDesktopView::~tDesktopView() {
    m_trayWatch.stop();
    m_sessionEnd.reset();
    m_light.reset();
    m_banner.reset();
    m_tray.reset();
    m_main.reset();
    m_trayMenu.reset();
}

void tDesktopView::ShowMessage(const std::string& text, const std::string& caption,
                               tMessageIcon icon) {
    QMessageBox::Icon boxIcon = QMessageBox::Information;
    if (icon == tMessageIcon::Error) boxIcon = QMessageBox::Critical;
    if (icon == tMessageIcon::Warning) boxIcon = QMessageBox::Warning;
    QMessageBox box(boxIcon, ToQString(caption), ToQString(text), QMessageBox::Ok, DialogParent());
    // Texts may carry outside words (a web site's release notes): never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool tDesktopView::AskYesNo(const std::string& text, const std::string& caption, bool safeAnswer) {
    QMessageBox box(QMessageBox::Question, ToQString(caption), ToQString(text),
                    QMessageBox::Yes | QMessageBox::No, DialogParent());
    box.setTextFormat(Qt::PlainText);
    // Enter, or closing the box, gives the safe answer.
    box.setDefaultButton(safeAnswer ? QMessageBox::Yes : QMessageBox::No);
    box.setEscapeButton(safeAnswer ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> tDesktopView::AskSaveFileName(const std::string& title,
                                                         const std::string& suggested) {
    const QString filter =
        m_main ? m_main->Menus().SaveFilter() : QtFileFilter("PNG (*.png)|*.png|GIF (*.gif)|*.gif");
    QFileDialog dialog(DialogParent(), ToQString(title), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(ToQString(suggested));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const int filterIndex = int(dialog.nameFilters().indexOf(dialog.selectedNameFilter()));
    return WithFilterExtension(dialog.selectedFiles().first().toStdString(), filterIndex);
}

void tDesktopView::ShowSplash() {
    if (m_splash != nullptr) return;
    TfrmInfo splash(m_splashTiming, [this] {
        if (m_commands.commands != nullptr) m_commands.commands->OpenWebPage("TfrmInfo");
    });
    splash.setWindowModality(Qt::ApplicationModal);
    m_splash = &splash;
    QEventLoop loop;
    QObject::connect(&splash, &TfrmInfo::Closed, &loop, &QEventLoop::quit);
    splash.Start();
    loop.exec();
    m_splash = nullptr;
}

void tDesktopView::EndSplash() {
    if (m_splash != nullptr) m_splash->close();
}

bool tDesktopView::DisplayLost() const {
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    return connection != nullptr && xcb_connection_has_error(connection) != 0;
}

void tDesktopView::CreateWindows(IMonitorCommands& commands) {
    m_commands.commands = &commands;
    if (m_main) return;
    m_trayMenu = std::make_unique<QMenu>();
    m_main = std::make_unique<TfrmCalorixMain>(m_commands, *m_trayMenu);
    m_tray = std::make_unique<QSystemTrayIcon>();
    m_tray->setContextMenu(m_trayMenu.get());
    QObject::connect(m_tray.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (m_commands.commands == nullptr) return;
                         if (reason == QSystemTrayIcon::Trigger) m_commands.commands->TrayClicked();
                         if (reason == QSystemTrayIcon::DoubleClick) {
                             m_commands.commands->TrayDoubleClicked();
                         }
                     });
    // The session manager asks for the data to be saved both at a
    // checkpoint of the session and before its end: the monitor saves and
    // runs on. The end itself comes as the manager's "die", which Qt hands
    // to the application as a quit event: only then does the monitor shut
    // down, without a question.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, m_main.get(),
                     [this](QSessionManager&) {
                         if (m_commands.commands != nullptr) m_commands.commands->SessionSaving();
                     });
    if (!m_sessionEnd) {
        m_sessionEnd = std::make_unique<tSessionEndFilter>([this] {
            if (m_commands.commands != nullptr) m_commands.commands->SessionEnding();
        });
        qApp->installEventFilter(m_sessionEnd.get());
    }
}

ICaptionTarget* tDesktopView::CaptionTarget() {
    return m_main ? &m_main->Menus() : nullptr;
}

bool tDesktopView::TrayReachable() const {
    return m_tray && QSystemTrayIcon::isSystemTrayAvailable();
}

void tDesktopView::WatchForTray() {
    if (!m_trayWanted || !m_tray) {
        m_trayWatch.stop();
        return;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    // A tray has started: the icon joins it (the main window stays as it is).
    m_trayWatch.stop();
    m_tray->hide();
    m_tray->show();
}

void tDesktopView::AddTrayIcon(tTrayIcon icon, const std::string& tip) {
    if (!m_tray) return;
    SetTrayIcon(icon);
    SetTrayTip(tip);
    m_trayWanted = true;
    // Without a tray the icon is not shown (Qt's fallback would only warn);
    // the main window stays reachable and the watch adds the icon once a
    // tray starts.
    if (TrayReachable()) {
        m_tray->show();
    } else {
        ShowMainWindow(false);
        m_trayWatch.start();
    }
}

void tDesktopView::SetTrayIcon(tTrayIcon icon) {
    m_icon = icon;
    const QIcon& image = IconOf(icon);
    QApplication::setWindowIcon(image);
    if (m_main) m_main->setWindowIcon(image);
    if (!m_tray) return;
    if (m_trayNumber.isEmpty()) {
        m_tray->setIcon(image);
        return;
    }
    // Drawn again only when the state or the number changed.
    if (m_numberedIcon.isNull() || m_numberedState != icon || m_numberedText != m_trayNumber) {
        m_numberedIcon = TrayIcon(icon, m_trayNumber);
        m_numberedState = icon;
        m_numberedText = m_trayNumber;
    }
    m_tray->setIcon(m_numberedIcon);
}

void tDesktopView::SetTrayNumber(const std::string& number) {
    const QString text = ToQString(number);
    if (text == m_trayNumber) return;
    m_trayNumber = text;
    SetTrayIcon(m_icon);
}

void tDesktopView::SetTrayTip(const std::string& tip) {
    if (m_tray) m_tray->setToolTip(ToolTipText(tip));
}

void tDesktopView::RemoveTrayIcon() {
    m_trayWanted = false;
    m_trayWatch.stop();
    if (m_tray) m_tray->hide();
}

void tDesktopView::SetMainTitle(const std::string& title) {
    if (m_main) m_main->setWindowTitle(ToQString(title));
}

void tDesktopView::SetStatusText(const std::string& text) {
    if (m_main) m_main->StatusPanel().SetText(ToQString(text));
}

void tDesktopView::SetStatusProgress(uint64_t current, uint64_t total,
                                     const std::string& sizeText) {
    if (m_main) m_main->StatusPanel().SetProgress(current, total, ToQString(sizeText));
}

void tDesktopView::SetMainOnTop(bool onTop) {
    if (!m_main || m_main->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
    const bool shown = m_main->isVisible();
    m_main->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (shown) m_main->show();
}

void tDesktopView::SetChartHints(bool on) {
    if (m_main) m_main->StatsImage().SetHints(on);
}

void tDesktopView::ShowMainWindow(bool bringToFront) {
    if (!m_main) return;
    if (!m_shownOnce) {
        if (!m_firstShowPending) {
            m_firstShowPending = true;
            QTimer::singleShot(0, m_main.get(), [this, bringToFront] {
                if (m_firstShowPending) ShowMainNow(bringToFront);
            });
        }
        return;
    }
    ShowMainNow(bringToFront);
}

void tDesktopView::ShowMainNow(bool bringToFront) {
    m_firstShowPending = false;
    m_shownOnce = true;
    if (m_main->isMinimized()) {
        m_main->showNormal();
    } else {
        m_main->show();
    }
    if (bringToFront) {
        m_main->raise();
        m_main->activateWindow();
    }
}

void tDesktopView::HideMainWindow() {
    if (!m_main) return;
    m_firstShowPending = false;
    if (m_trayWanted && !TrayReachable()) {
        // Without a tray a hidden window could not be found again.
        m_shownOnce = true;
        if (!m_main->isMinimized()) m_main->showMinimized();
    } else {
        m_main->hide();
    }
    ReleaseChart();
}

bool tDesktopView::MainWindowVisible() const {
    return m_main && (m_firstShowPending || (m_main->isVisible() && !m_main->isMinimized()));
}

tScreenRect tDesktopView::MainWindowFrame() const {
    return m_main ? ToScreenRect(m_main->frameGeometry()) : tScreenRect{};
}

bool tDesktopView::ReportsWindowPositions() const {
    return PlatformPlacesWindows();
}

bool tDesktopView::TrayShown() const {
    return TrayReachable();
}

void tDesktopView::MoveMainWindow(int left, int top) {
    if (m_main) m_main->move(left, top);
}

void tDesktopView::ShowChart(const tCanvas& chart) {
    if (m_main) m_main->ShowChart(ToImage(chart));
}

double tDesktopView::ChartPixelRatio() const {
    if (m_main) return m_main->StatsImage().devicePixelRatioF();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

double tDesktopView::FloatingPixelRatio(tFloating window) const {
    // A window not made yet opens on the primary screen.
    if (const TfrmFloating* floating = Floating(window)) return floating->devicePixelRatioF();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

void tDesktopView::ReleaseChart() {
    if (m_main) m_main->StatsImage().ReleasePicture();
}

std::unique_ptr<TfrmFloating>& tDesktopView::Slot(tFloating window) {
    return window == tFloating::Light ? m_light : m_banner;
}

TfrmFloating* tDesktopView::Floating(tFloating window) const {
    return window == tFloating::Light ? m_light.get() : m_banner.get();
}

void tDesktopView::ShowFloating(tFloating window, const tCanvas& picture) {
    std::unique_ptr<TfrmFloating>& slot = Slot(window);
    const bool created = !slot;
    if (created) slot = std::make_unique<TfrmFloating>(window, m_commands, m_floatingStyle);
    slot->SetPicture(ToImage(picture));
    if (created) {
        // Centred in the work area until the life places it.
        const tScreenRect work = WorkArea();
        slot->move(work.left + (work.right - work.left - slot->width()) / 2,
                   work.top + (work.bottom - work.top - slot->height()) / 2);
    }
    if (!slot->isVisible()) slot->show();
}

void tDesktopView::MoveFloating(tFloating window, int x, int y) {
    if (TfrmFloating* floating = Floating(window)) floating->move(x, y);
}

std::optional<tScreenRect> tDesktopView::FloatingFrame(tFloating window) const {
    const TfrmFloating* floating = Floating(window);
    if (floating == nullptr) return std::nullopt;
    return ToScreenRect(floating->frameGeometry());
}

void tDesktopView::CloseFloating(tFloating window) {
    std::unique_ptr<TfrmFloating>& slot = Slot(window);
    if (slot) slot->hide();
    slot.reset();
}

void tDesktopView::SetFloatingStyle(uint8_t opacity, bool clickThrough, bool onTop) {
    m_floatingStyle = {opacity, clickThrough, onTop};
    for (TfrmFloating* floating : {m_light.get(), m_banner.get()}) {
        if (floating != nullptr) floating->SetStyle(m_floatingStyle);
    }
}

tScreenRect tDesktopView::WorkArea() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? ToScreenRect(screen->availableGeometry()) : tScreenRect{};
}

tScreenRect tDesktopView::Desktop() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? ToScreenRect(screen->virtualGeometry()) : tScreenRect{};
}

QWidget* tDesktopView::DialogParent() const {
    return MainWindowVisible() ? m_main.get() : nullptr;
}

void tDesktopView::DestroyWindows() {
    // The windows may be in the middle of their own event (a menu entry, the
    // close button) when the life ends: they are hidden and cut off from the
    // commands now, and freed with the view.
    m_commands.commands = nullptr;
    m_alert.Close();
    CloseFloating(tFloating::Light);
    CloseFloating(tFloating::Banner);
    RemoveTrayIcon();
    if (m_trayMenu) m_trayMenu->hide();
    if (m_main) {
        m_firstShowPending = false;
        m_main->hide();
        ReleaseChart();
    }
}

void tDesktopView::ShowEmergencyAlert(const tEmergencyAlert& alert) {
    m_alert.Show(alert);
}

void tDesktopView::SetEmergencyCountdown(int seconds) {
    m_alert.SetCountdown(seconds);
}

void tDesktopView::CloseEmergencyAlert() {
    m_alert.Close();
}

bool tDesktopView::EmergencyAlertShown() const {
    return m_alert.Shown();
}

}  // namespace cx
