#pragma once
// The main window `TfrmCalorixMain`: the statistics picture `imgStats` in a
// scroll box that scrolls only vertically, the status bar with its one panel
// and the menu bar. The window is exactly as wide as the picture (plus a
// scroll bar when the picture is taller than the window) and never taller than
// the whole picture. Minimising and closing are handed to the commands, which
// decide whether the window hides, stays or the program ends.
#include <QImage>
#include <QMainWindow>
#include <QWidget>

#include "monitor/shell/MenuSet.h"
#include "monitor/shell/StatusPanel.h"
#include "monitor/shell/WindowGeometry.h"

class QMenu;
class QScrollArea;
class QTimer;

namespace cx {

// `imgStats`: the chart at its own size, a cross cursor, hover hints from the
// commands, double clicks to them and the tray menu on the right button.
class tStatsImage final : public QWidget {
    Q_OBJECT
public:
    tStatsImage(const tCommandsRef& commands, QMenu& contextMenu, QWidget* parent);

    void SetPicture(QImage picture);
    // Frees the picture; the widget keeps its size, so the window does not jump.
    void ReleasePicture();
    const QImage& Picture() const { return m_picture; }
    void SetHints(bool on) { m_hints = on; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const tCommandsRef& m_commands;
    QMenu& m_contextMenu;
    QImage m_picture;
    bool m_redrawAsked = false;  // the picture was drawn for another screen
    bool m_hints = true;
    QPoint m_lastHover{-1, -1};
};

class TfrmCalorixMain final : public QMainWindow {
    Q_OBJECT
public:
    TfrmCalorixMain(const tCommandsRef& commands, QMenu& contextMenu);

    tMenuSet& Menus() { return *m_menus; }
    tStatsImage& StatsImage() { return *m_image; }
    QScrollArea& ScrollBox() { return *m_scrollBox; }
    tStatusPanel& StatusPanel() { return *m_statusPanel; }

    // Shows a new chart and sizes the window to it: a window that showed the
    // whole chart keeps showing all of it (as far as the work area allows).
    void ShowChart(QImage chart);
    // The size the window takes when the user asks for `requested`.
    tWindowSize AllowedSize(tWindowSize requested) const;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Moves the window to the work area's edges it came within reach of, and
    // stretches it to the area's height when it reaches both; done once the
    // window has settled, since the window manager moves it.
    void SnapToEdges();
    tMainChrome Chrome() const;
    void ApplySize(int height);
    // One wheel notch per 120 units; true when the commands used the turn.
    bool WheelTurned(int angleDelta);

    const tCommandsRef& m_commands;
    std::unique_ptr<tMenuSet> m_menus;
    QScrollArea* m_scrollBox = nullptr;
    tStatsImage* m_image = nullptr;
    tStatusPanel* m_statusPanel = nullptr;
    int m_chartWidth = 0;
    int m_chartHeight = 0;
    bool m_sizing = false;
    int m_wheelRest = 0;
    QTimer* m_snapTimer = nullptr;
};

}  // namespace cx
