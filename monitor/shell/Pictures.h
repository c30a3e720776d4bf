#pragma once
// The desktop view's pictures: the program's canvases turned into Qt images,
// the three tray icons and the information window's picture, drawn from the
// SVG set compiled into the program.
#include <QIcon>
#include <QImage>
#include <QSize>

class QWidget;

#include "monitor/app/MonitorView.h"
#include "monitor/render/Canvas.h"
#include "monitor/shell/MenuSet.h"

namespace cx {

// The canvas as an opaque 32-bit image (the canvas keeps red in the low byte),
// all its pixels, with the canvas's scale as the image's device pixel ratio:
// painted on a screen of that ratio, each pixel lands on one of the screen's.
QImage ToImage(const tCanvas& canvas);

// The size a picture takes in a window: its pixels at its device pixel ratio,
// which is the canvas's size in units.
QSize ShownSize(const QImage& picture);

// Whether `picture` was drawn for another device pixel ratio than that of the
// screen `widget` is on now (its window moved to another screen, or the
// screen's scale changed), so that Qt would have to stretch it.
bool DrawnForOtherRatio(const QImage& picture, const QWidget& widget);

// Called as `widget` paints `picture`: when the picture was drawn for another
// ratio (Qt stretches it meanwhile), asks the commands once, after the paint,
// to draw the pictures again. `asked` is the widget's flag, cleared with each
// new picture.
void RedrawForOtherRatio(QWidget& widget, const QImage& picture, bool& asked,
                         const tCommandsRef& commands);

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
