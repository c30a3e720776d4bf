#pragma once
// The floating picture windows `TfrmLight` and `TfrmBanner`: borderless
// top-level windows (no taskbar button, no owner) exactly the size of their picture,
// dragged by any point of it, optionally on top of other windows, see-through
// and click-through. A drag sticks to the work area's edges and is reported to
// the commands when the button is released.
#include <QImage>
#include <QWidget>

#include "monitor/shell/MenuSet.h"

namespace cx {

struct tFloatingStyle {
    uint8_t opacity = 255;  // 255: opaque, no blending
    bool clickThrough = false;
    bool onTop = false;
    bool operator==(const tFloatingStyle&) const = default;
};

class TfrmFloating final : public QWidget {
    Q_OBJECT
public:
    TfrmFloating(tFloating which, const tCommandsRef& commands, const tFloatingStyle& style);

    tFloating Which() const { return m_which; }
    // The picture; the window takes its size.
    void SetPicture(QImage picture);
    const QImage& Picture() const { return m_picture; }
    // Opacity, click-through and on-top; a window on screen stays there.
    void SetStyle(const tFloatingStyle& style);
    const tFloatingStyle& Style() const { return m_style; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Qt::WindowFlags Flags() const;

    tFloating m_which;
    const tCommandsRef& m_commands;
    tFloatingStyle m_style;
    QImage m_picture;
    bool m_redrawAsked = false;  // the picture was drawn for another screen
    bool m_dragging = false;
    bool m_moved = false;
    QPoint m_grab;  // the cursor's offset from the window's corner
};

}  // namespace cx
