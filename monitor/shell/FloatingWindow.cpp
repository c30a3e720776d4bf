// The light and banner windows.
#include "monitor/shell/FloatingWindow.h"

#include "monitor/shell/PlatformAbilities.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cstdlib>
#include <cstring>

#include "monitor/app/WindowPlacement.h"
#include "monitor/shell/Pictures.h"

namespace cx {

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// On X11 the window asks the window manager to keep it out of the task bar
// and the pager. The states go on the window while it is unmapped, before
// each show: Qt adds its own (on top) to them when it maps the window, and
// the window manager drops the property when the window is hidden.
void KeepOutOfTaskBar(QWidget& window) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t states[] = {Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 Atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()),
                        Atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
    xcb_flush(connection);
}

}  // namespace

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
    if (PlatformSetsWindowOpacity()) setWindowOpacity(m_style.opacity / 255.0);
    setFixedSize(which == tFloating::Light ? QSize(129, 55) : QSize(135, 73));
}

Qt::WindowFlags TfrmFloating::Flags() const {
    // A window of its own, not a tool window: a tool window belongs to the
    // application's main window (WM_TRANSIENT_FOR on X11), and window
    // managers hide it while another program has the focus.
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
    if (m_style.onTop) flags |= Qt::WindowStaysOnTopHint;
    if (m_style.clickThrough) flags |= Qt::WindowTransparentForInput;
    return flags;
}

void TfrmFloating::SetPicture(QImage picture) {
    m_picture = std::move(picture);
    m_redrawAsked = false;
    const QSize shown = ShownSize(m_picture);
    if (shown != size()) setFixedSize(shown);
    update();
}

void TfrmFloating::SetStyle(const tFloatingStyle& style) {
    const bool flagsChange =
        style.onTop != m_style.onTop || style.clickThrough != m_style.clickThrough;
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
    if (PlatformSetsWindowOpacity()) setWindowOpacity(m_style.opacity / 255.0);
}

void TfrmFloating::showEvent(QShowEvent* event) {
    // The native window exists now and is not mapped yet.
    KeepOutOfTaskBar(*this);
    QWidget::showEvent(event);
}

void TfrmFloating::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
    RedrawForOtherRatio(*this, m_picture, m_redrawAsked, m_commands);
}

void TfrmFloating::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (!PlatformPlacesWindows() && windowHandle() != nullptr) {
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
        box = SnapToWorkArea(
            box, {work.left(), work.top(), work.left() + work.width(), work.top() + work.height()});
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
