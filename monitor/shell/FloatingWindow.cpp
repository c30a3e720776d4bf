// The light and banner windows.
#include "monitor/shell/FloatingWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "monitor/app/WindowPlacement.h"

namespace cx {

TfrmFloating::TfrmFloating(tFloating which, const tCommandsRef& commands,
                           const tFloatingStyle& style)
    : QWidget(nullptr), m_which(which), m_commands(commands), m_style(style) {
    setObjectName(which == tFloating::Light ? QStringLiteral("frmLight")
                                            : QStringLiteral("frmBanner"));
    setWindowTitle(which == tFloating::Light ? QStringLiteral("Calorix light")
                                             : QStringLiteral("Calorix banner"));
    setWindowFlags(Flags());
    // Showing or redrawing the window never takes the focus from the user's work.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(m_style.opacity / 255.0);
    setFixedSize(which == tFloating::Light ? QSize(129, 55) : QSize(135, 73));
}

Qt::WindowFlags TfrmFloating::Flags() const {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
    if (m_style.onTop) flags |= Qt::WindowStaysOnTopHint;
    if (m_style.clickThrough) flags |= Qt::WindowTransparentForInput;
    return flags;
}

void TfrmFloating::SetPicture(QImage picture) {
    m_picture = std::move(picture);
    if (m_picture.size() != size()) setFixedSize(m_picture.size());
    update();
}

void TfrmFloating::SetStyle(const tFloatingStyle& style) {
    const bool flagsChange = style.onTop != m_style.onTop ||
                             style.clickThrough != m_style.clickThrough;
    m_style = style;
    if (flagsChange) {
        // New window flags take a new native window: it comes back where it was.
        const bool shown = isVisible();
        const QPoint at = pos();
        setWindowFlags(Flags());
        move(at);
        if (shown) show();
        m_dragging = false;
    }
    setWindowOpacity(m_style.opacity / 255.0);
}

void TfrmFloating::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
}

void TfrmFloating::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (QGuiApplication::platformName() == QLatin1String("wayland") && windowHandle() != nullptr) {
        // Wayland lets only the compositor place windows: it moves this one.
        windowHandle()->startSystemMove();
        return;
    }
    m_dragging = true;
    m_moved = false;
    m_grab = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TfrmFloating::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) return;
    const QPoint corner = event->globalPosition().toPoint() - m_grab;
    tWindowBox box{corner.x(), corner.y(), width(), height()};
    if (const QScreen* screen = this->screen()) {
        const QRect work = screen->availableGeometry();
        box = SnapToWorkArea(box, {work.left(), work.top(), work.left() + work.width(),
                                   work.top() + work.height()});
    }
    // The window keeps its picture's size: a stretch to the whole work area
    // only moves it to the area's edge.
    if (box.x != x() || box.y != y()) {
        move(box.x, box.y);
        m_moved = true;
    }
}

void TfrmFloating::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_dragging) return;
    m_dragging = false;
    if (m_moved && m_commands.commands != nullptr) {
        m_commands.commands->FloatingMoved(m_which, x(), y());
    }
}

}  // namespace cx
