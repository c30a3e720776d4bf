// The information window and its fades.
#include "monitor/shell/SplashWindow.h"

#include "monitor/shell/PlatformAbilities.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "monitor/shell/Pictures.h"

namespace cx {
namespace {

// From 0, ten ticks reach 250 and the eleventh (275) would pass 255, which ends the fade-in; the
// fade-out takes ten ticks from 250 down to 0, and the next one (-25) finishes.
constexpr int kFadeStep = 25;
constexpr int kOpaque = 255;

}  // namespace

// m_picture is drawn before the body runs, so its size can fix the window's size.
TfrmInfo::TfrmInfo(tSplashTiming timing, std::function<void()> openFeaturePage)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_timing(timing),
      m_openFeaturePage(std::move(openFeaturePage)),
      m_picture(SplashPicture()) {
    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(QStringLiteral("Calorix information"));
    setFixedSize(m_picture.size());
    setCursor(Qt::PointingHandCursor);
    m_tmrDim.setInterval(m_timing.stepMs);
    // The close timer holds the faded-in picture for holdMs, then its close() starts the fade-out.
    m_tmrClose.setSingleShot(true);
    m_tmrClose.setInterval(m_timing.holdMs);
    connect(&m_tmrDim, &QTimer::timeout, this, &TfrmInfo::DimStep);
    connect(&m_tmrClose, &QTimer::timeout, this, [this] { close(); });
}

// Centred on the primary screen's whole geometry; with no primary screen the platform chooses the
// place. Each call restarts the fade-in from nothing.
void TfrmInfo::Start() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - width()) / 2,
             area.top() + (area.height() - height()) / 2);
    }
    m_opacity = 0;
    m_step = kFadeStep;
    if (PlatformSetsWindowOpacity()) setWindowOpacity(0.0);
    show();
    m_tmrDim.start();
}

void TfrmInfo::DimStep() {
    const int next = m_opacity + m_step;
    if (next > kOpaque) {
        // Faded in: hold the picture, then fade out.
        m_tmrDim.stop();
        m_tmrClose.start();
        return;
    }
    if (next < 0) {
        m_tmrDim.stop();
        m_finished = true;
        close();
        return;
    }
    m_opacity = next;
    // Where the platform cannot fade a window it shows whole for the same time.
    if (PlatformSetsWindowOpacity()) setWindowOpacity(m_opacity / double(kOpaque));
    emit OpacityChanged(m_opacity);
}

// Only a finished fade-out lets the window close and emits Closed. Any earlier close request, from
// the timer, a click or the system, starts the fade-out, and a request during the fade-out
// (negative step) is ignored.
void TfrmInfo::closeEvent(QCloseEvent* event) {
    if (m_finished) {
        event->accept();
        emit Closed();
        return;
    }
    // Not faded out yet: the close request turns the fade round.
    event->ignore();
    if (m_step > 0) {
        m_step = -kFadeStep;
        m_tmrClose.stop();
        m_tmrDim.start();
    }
}

// The feature page opens at once, while the window is still fading out.
void TfrmInfo::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    close();
    if (m_openFeaturePage) m_openFeaturePage();
}

void TfrmInfo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
}

}  // namespace cx
