// Canvas to image conversion, the tray icons and the information window's picture.
#include "monitor/shell/Pictures.h"

#include <algorithm>

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QSvgRenderer>
#include <QTimer>
#include <QWidget>
#include <cmath>

#include "monitor/render/PictureContext.h"

// The compiled-in resources live in this static library; the call below keeps
// the linker from dropping them.
static void InitCalorixResources() {
    Q_INIT_RESOURCE(calorix);
}

namespace cx {
namespace {

QImage RenderSvg(const QString& path, int width, int height) {
    InitCalorixResources();
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, width, height));
    return image;
}

constexpr tColour ToColour(QRgb rgb) {
    return MakeColour(uint8_t(qRed(rgb)), uint8_t(qGreen(rgb)), uint8_t(qBlue(rgb)));
}

}  // namespace

QImage ToImage(const tCanvas& canvas) {
    const int width = canvas.PixelWidth();
    const int height = canvas.PixelHeight();
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return image;
    const std::vector<tColour>& pixels = canvas.Pixels();
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const tColour* from = pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            line[x] = qRgb(RedOf(from[x]), GreenOf(from[x]), BlueOf(from[x]));
        }
    }
    image.setDevicePixelRatio(canvas.Scale());
    return image;
}

QSize ShownSize(const QImage& picture) {
    // The pixels are the units' size at the ratio rounded, so rounding back
    // gives the units again.
    return picture.deviceIndependentSize().toSize();
}

bool DrawnForOtherRatio(const QImage& picture, const QWidget& widget) {
    if (picture.isNull()) return false;
    // The canvas draws at no ratio below 1.
    const double screen = std::max(1.0, widget.devicePixelRatioF());
    return std::abs(picture.devicePixelRatio() - screen) > 1e-6;
}

void RedrawForOtherRatio(QWidget& widget, const QImage& picture, bool& asked,
                         const tCommandsRef& commands) {
    if (asked || !DrawnForOtherRatio(picture, widget)) return;
    asked = true;
    QTimer::singleShot(0, &widget, [&commands] {
        if (commands.commands != nullptr) commands.commands->PixelRatioChanged();
    });
}

QImage TrayIconImage(tTrayIcon icon, const QString& number, int size) {
    QString path;
    switch (icon) {
        case tTrayIcon::Default:
            path = QStringLiteral(":/calorix/icons/zdefault.svg");
            break;
        case tTrayIcon::Inactive:
            path = QStringLiteral(":/calorix/icons/zinactive.svg");
            break;
        case tTrayIcon::Active:
            path = QStringLiteral(":/calorix/icons/zactive.svg");
            break;
        case tTrayIcon::Alarm:
            path = QStringLiteral(":/calorix/icons/zalarm.svg");
            break;
    }
    QImage image = RenderSvg(path, size, size);
    if (number.isEmpty()) return image;
    // The digits fill most of the icon: as tall as 70 % of what the outline
    // leaves, squeezed to its width when three of them would not fit. The
    // outline is about a twelfth of the size (a pixel and a half at 16 px).
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    font.setPixelSize(100);
    QPainterPath text;
    text.addText(0, 0, font, number);
    const QRectF bounds = text.boundingRect();
    const double outline = std::max(1.5, size / 12.0);
    const double room = size - 2 * outline;
    const double scaleY = room * 0.7 / bounds.height();
    const double scaleX = std::min(scaleY, room / bounds.width());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(size / 2.0, size / 2.0);
    painter.scale(scaleX, scaleY);
    painter.translate(-bounds.center());
    // A cosmetic pen keeps the outline's width in pixels under the squeeze;
    // during an alarm the outline is a dark red, which the number mostly
    // covers of the icon.
    const QColor edge = icon == tTrayIcon::Alarm ? QColor(140, 0, 0) : QColor(0, 0, 0, 230);
    QPen pen(edge, 2 * outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setCosmetic(true);
    painter.strokePath(text, pen);
    painter.fillPath(text, Qt::white);
    return image;
}

QIcon TrayIcon(tTrayIcon icon, const QString& number) {
    QIcon result;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        result.addPixmap(QPixmap::fromImage(TrayIconImage(icon, number, size)));
    }
    return result;
}

QImage SplashPicture() {
    const QImage background =
        RenderSvg(QStringLiteral(":/calorix/splash.svg"), kSplashWidth, kSplashHeight);
    tCanvas canvas(kSplashWidth, kSplashHeight);
    for (int y = 0; y < kSplashHeight; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(background.constScanLine(y));
        for (int x = 0; x < kSplashWidth; ++x) canvas.SetPixel(x, y, ToColour(line[x]));
    }
    canvas.Brush().style = tBrushStyle::Clear;
    tFont& font = canvas.Font();
    font.name = "Arial";
    font.bold = true;
    font.height = 18;
    const std::string address = WebAddressText();
    font.colour = MakeColour(0, 0, 0);
    canvas.TextOut(6, 177, address);
    font.colour = MakeColour(255, 255, 255);
    canvas.TextOut(5, 176, address);
    font.bold = false;
    font.height = 14;
    font.colour = MakeColour(0, 0, 0);
    canvas.TextOut(6, 134, ProductLine());
    font.colour = MakeColour(255, 255, 0);
    canvas.TextOut(5, 133, ProductLine());
    return ToImage(canvas);
}

}  // namespace cx
