#pragma once
// The desktop view's pictures: the program's canvases turned into Qt images,
// the three tray icons and the information window's picture, drawn from the
// SVG set compiled into the program.
#include <QIcon>
#include <QImage>

#include "monitor/app/MonitorView.h"
#include "monitor/render/Canvas.h"

namespace cx {

// The canvas as an opaque 32-bit image (the canvas keeps red in the low byte).
QImage ToImage(const tCanvas& canvas);

// The icon of a tray state, rendered at the sizes trays and title bars ask
// for; with `number` (up to three characters), the number written over it in
// white with a dark outline, so it reads on dark and light panels alike.
QIcon TrayIcon(tTrayIcon icon, const QString& number = {});

// One size of that icon.
QImage TrayIconImage(tTrayIcon icon, const QString& number, int size);

// The information window's picture, 290 x 200: the drawn background with the
// program line and the web address written on it, each with a black shadow
// one pixel down and to the right.
inline constexpr int kSplashWidth = 290;
inline constexpr int kSplashHeight = 200;
QImage SplashPicture();

}  // namespace cx
