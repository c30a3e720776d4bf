// The main window, its scroll box and the statistics picture.
#include "monitor/shell/MainWindow.h"
#include "monitor/shell/ToolTipText.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "monitor/app/WindowPlacement.h"
#include "monitor/shell/Pictures.h"

namespace cx {
namespace {

// The form's design size of the picture before the first chart arrives.
constexpr int kDesignWidth = 550;
constexpr int kDesignHeight = 108;
constexpr int kStatusPanelWidth = 350;
// 120 is one wheel notch in Qt's angle units (eighths of a degree, so 15 degrees); WheelTurned
// hands on only whole notches.
constexpr int kWheelNotch = 120;
// How long the window has to stay put before it snaps to the work area's edges.
constexpr int kSnapSettleMs = 250;

}  // namespace

// The picture starts at the form's design size until the first chart arrives. Mouse tracking makes
// move events arrive with no button pressed, which the hover hints need.
tStatsImage::tStatsImage(const tCommandsRef& commands, QMenu& contextMenu, QWidget* parent)
    : QWidget(parent), m_commands(commands), m_contextMenu(contextMenu) {
    setObjectName(QStringLiteral("imgStats"));
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setFixedSize(kDesignWidth, kDesignHeight);
}

// Clearing m_redrawAsked lets each new picture ask once more for a redraw at another pixel ratio.
// The widget then takes the size ShownSize gives for the picture.
void tStatsImage::SetPicture(QImage picture) {
    m_picture = std::move(picture);
    m_redrawAsked = false;
    setFixedSize(ShownSize(m_picture));
    update();
}

// Only the image is dropped: the size stays, and the next paint fills the area with the window
// colour.
void tStatsImage::ReleasePicture() {
    m_picture = QImage();
}

void tStatsImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_picture.isNull()) {
        painter.fillRect(rect(), palette().window());
    } else {
        painter.drawImage(0, 0, m_picture);
        RedrawForOtherRatio(*this, m_picture, m_redrawAsked, m_commands);
    }
}

void tStatsImage::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Hints are asked only when they are on, commands exist and the point has changed, so repeated
    // move events at one spot do not call HintAt again.
    if (!m_hints || m_commands.commands == nullptr || at == m_lastHover) return;
    m_lastHover = at;
    const std::string hint = m_commands.commands->HintAt(at.x(), at.y());
    // An empty hint hides any tooltip left from an earlier point.
    if (hint.empty()) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(event->globalPosition().toPoint(), ToolTipText(hint), this);
}

void tStatsImage::leaveEvent(QEvent*) {
    // (-1, -1) lies outside the widget, so the first move after re-entering always asks for a
    // hint, even at the old point.
    m_lastHover = QPoint(-1, -1);
}

void tStatsImage::mouseDoubleClickEvent(QMouseEvent* event) {
    // The coordinates are widget-local, that is, in the picture's own frame.
    if (event->button() != Qt::LeftButton || m_commands.commands == nullptr) return;
    const QPoint at = event->position().toPoint();
    m_commands.commands->DoubleClicked(at.x(), at.y());
}

void tStatsImage::contextMenuEvent(QContextMenuEvent* event) {
    m_contextMenu.popup(event->globalPos());
}

// CustomizeWindowHint makes the listed hints replace Qt's defaults, which is what leaves out the
// maximise button.
TfrmCalorixMain::TfrmCalorixMain(const tCommandsRef& commands, QMenu& contextMenu)
    // No maximise button: the window's size follows its chart.
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      m_commands(commands) {
    setObjectName(QStringLiteral("frmCalorixMain"));
    setWindowTitle(QStringLiteral("Calorix"));
    // The menu bar and the context menu are filled by one tMenuSet; the picture pops up the same
    // context menu on a right click.
    m_menus = std::make_unique<tMenuSet>(*menuBar(), contextMenu, commands);

    m_scrollBox = new QScrollArea(this);
    m_scrollBox->setObjectName(QStringLiteral("scrbox"));
    m_scrollBox->setFrameShape(QFrame::NoFrame);
    // There is no horizontal scroll bar: the window's width follows the chart instead. Because the
    // widget is not resizable, the picture keeps its own size inside the viewport.
    m_scrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollBox->setWidgetResizable(false);
    m_image = new tStatsImage(commands, contextMenu, m_scrollBox);
    m_scrollBox->setWidget(m_image);
    // The wheel is the views' first, the scroll box's only when no view moves.
    m_scrollBox->viewport()->installEventFilter(this);
    setCentralWidget(m_scrollBox);

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    m_statusPanel = new tStatusPanel(this);
    m_statusPanel->setFixedWidth(kStatusPanelWidth);
    statusBar()->addWidget(m_statusPanel);

    m_chartWidth = kDesignWidth;
    m_chartHeight = kDesignHeight;
    ApplySize(kDesignHeight + Chrome().extraHeight);

    // Every move or resize restarts this single-shot timer, so SnapToEdges runs only once the
    // window has stayed put for 250 ms.
    m_snapTimer = new QTimer(this);
    m_snapTimer->setSingleShot(true);
    m_snapTimer->setInterval(kSnapSettleMs);
    connect(m_snapTimer, &QTimer::timeout, this, &TfrmCalorixMain::SnapToEdges);
}

tMainChrome TfrmCalorixMain::Chrome() const {
    tMainChrome chrome;
    const int width = m_chartWidth;
    // heightForWidth returns a value of zero or less when the menu bar has no height-for-width;
    // the size hint is then used.
    const int menuHeight = menuBar()->heightForWidth(width);
    chrome.extraHeight = (menuHeight > 0 ? menuHeight : menuBar()->sizeHint().height()) +
                         statusBar()->sizeHint().height() + 2 * m_scrollBox->frameWidth();
    chrome.extraWidth = 2 * m_scrollBox->frameWidth();
    chrome.scrollBarWidth = m_scrollBox->verticalScrollBar()->sizeHint().width();
    return chrome;
}

tWindowSize TfrmCalorixMain::AllowedSize(tWindowSize requested) const {
    return MainWindowSize(requested, m_chartWidth, m_chartHeight, Chrome());
}

// m_sizing makes resizeEvent ignore the resize made here. The height may range from the full chart
// down to at most 40 chart rows, chrome added on both ends: a 108-row chart gives 40 + chrome, a
// 30-row chart gives 30 + chrome.
void TfrmCalorixMain::ApplySize(int height) {
    m_sizing = true;
    const tMainChrome chrome = Chrome();
    const tWindowSize size = AllowedSize({width(), height});
    setMaximumHeight(m_chartHeight + chrome.extraHeight);
    setMinimumHeight(std::min(m_chartHeight, 40) + chrome.extraHeight);
    setFixedWidth(size.width);
    resize(size.width, size.height);
    m_sizing = false;
}

void TfrmCalorixMain::ShowChart(QImage chart) {
    // This is measured with the old chart's height, before the new one replaces it.
    const int fullBefore = m_chartHeight + Chrome().extraHeight;
    const bool showedAll = height() >= fullBefore || m_image->Picture().isNull();
    const QSize shown = ShownSize(chart);
    m_chartWidth = shown.width();
    m_chartHeight = shown.height();
    m_image->SetPicture(std::move(chart));
    int wanted = height();
    // A window that showed the whole previous chart, or had none yet, takes the new chart's full
    // height, capped to the screen. For example, a 600-row chart with 60 of chrome, 1000 available
    // and a 30 frame gives min(660, 970) = 660. Otherwise the user's scrolled height is kept and
    // only clamped.
    if (showedAll) {
        wanted = m_chartHeight + Chrome().extraHeight;
        if (const QScreen* screen =
                this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
            // The title bar and frame lie outside the window's own height.
            const int frame = std::max(0, frameGeometry().height() - geometry().height());
            wanted = std::min(wanted, screen->availableGeometry().height() - frame);
        }
    }
    ApplySize(wanted);
}

void TfrmCalorixMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (m_sizing) return;
    // The width follows the height: a scroll bar appears when the chart no
    // longer fits, and the window widens by exactly its width.
    const tWindowSize size = AllowedSize({width(), height()});
    if (size.width != width() || size.height != height()) {
        // The correction waits for the event loop rather than resizing from inside this resize.
        QTimer::singleShot(0, this, [this] { ApplySize(height()); });
    }
    // Resize events can arrive before the constructor has created the timer.
    if (m_snapTimer != nullptr) m_snapTimer->start();
}

void TfrmCalorixMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (m_snapTimer != nullptr) m_snapTimer->start();
}

void TfrmCalorixMain::SnapToEdges() {
    const QScreen* screen = this->screen();
    if (screen == nullptr || !isVisible() || isMinimized()) return;
    const QRect frame = frameGeometry();
    const QRect work = screen->availableGeometry();
    const tWindowBox box = SnapToWorkArea(
        {frame.x(), frame.y(), frame.width(), frame.height()},
        {work.left(), work.top(), work.left() + work.width(), work.top() + work.height()});
    // The width stays the chart's; a stretch to the whole height is kept
    // within what the chart allows.
    if (box.height != frame.height()) ApplySize(height() + box.height - frame.height());
    if (box.x != frame.x() || box.y != frame.y()) move(box.x, box.y);
}

bool TfrmCalorixMain::WheelTurned(int angleDelta) {
    if (m_commands.commands == nullptr) return false;
    // High-resolution wheels send small deltas, and the remainder carries over between events. For
    // example, 60 then 60 gives one step up with 0 left, and -250 gives two steps down with -10
    // left.
    m_wheelRest += angleDelta;
    bool used = false;
    while (std::abs(m_wheelRest) >= kWheelNotch) {
        const bool up = m_wheelRest > 0;
        m_wheelRest += up ? -kWheelNotch : kWheelNotch;
        if (m_commands.commands != nullptr && m_commands.commands->WheelTurned(up)) used = true;
    }
    return used;
}

bool TfrmCalorixMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scrollBox->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // The event is eaten only when a step was used; otherwise it falls through and the scroll
        // box scrolls.
        if (WheelTurned(wheel->angleDelta().y())) {
            wheel->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmCalorixMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() &&
        m_commands.commands != nullptr) {
        // Hiding from inside the state change confuses some window managers:
        // the commands hear of it once the change is through.
        QTimer::singleShot(0, this, [this] {
            // The window may have been restored before this runs, and then nothing is reported.
            if (isMinimized() && m_commands.commands != nullptr) {
                m_commands.commands->MainWindowMinimised();
            }
        });
    }
}

void TfrmCalorixMain::closeEvent(QCloseEvent* event) {
    // The commands decide: hide, refuse, or end the program, which hides and
    // closes every window itself. Qt never closes this window on its own.
    event->ignore();
    // With no commands the close is simply refused.
    if (m_commands.commands != nullptr) m_commands.commands->MainWindowCloseRequested();
}

}  // namespace cx
