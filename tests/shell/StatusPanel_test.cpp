// The status panel drawn by hand: the sent share of an upload is filled with
// the highlight colour and the texts stay readable over both parts because
// they are drawn inverted.
#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>

#include "monitor/shell/StatusPanel.h"

namespace cx {
namespace {

QImage Grab(tStatusPanel& panel) {
    return panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// How many pixels of column range [from, to) differ from `colour`.
int Differing(const QImage& image, int from, int to, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = from; x < to; ++x) count += image.pixel(x, y) != colour;
    return count;
}

TEST(StatusPanel, ProgressFillsTheSentShareAndInvertsTheTextOverIt) {
    tStatusPanel panel(nullptr);
    QPalette palette = panel.palette();
    palette.setColor(QPalette::Window, QColor(0xd0, 0xd0, 0xd0));
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x60, 0xc0));
    panel.setPalette(palette);
    panel.resize(350, 20);

    const QRgb window = qRgb(0xd0, 0xd0, 0xd0), highlight = qRgb(0x30, 0x60, 0xc0);
    panel.SetProgress(1, 4, QStringLiteral("1 KB / 4 KB (25 %)"));
    QImage image = Grab(panel);
    // A quarter filled, the rest untouched but for the size text, which ends
    // 30 pixels before the edge.
    EXPECT_EQ(image.pixel(2, 18), highlight);
    EXPECT_EQ(image.pixel(95, 18), window);
    EXPECT_EQ(Differing(image, 320, 350, window), 0);
    EXPECT_GT(Differing(image, 180, 320, window), 0);

    // The text over the filled part shows in the filled colour's opposite.
    panel.SetText(QStringLiteral("[12:00:00] Uploading light.png"));
    image = Grab(panel);
    bool inverted = false;
    for (int y = 0; y < image.height() && !inverted; ++y)
        for (int x = 0; x < 80 && !inverted; ++x)
            inverted = image.pixel(x, y) == (highlight ^ 0x00ffffff);
    EXPECT_TRUE(inverted);

    // Without a transfer no fill and no size text are left behind.
    panel.SetProgress(0, 0, QString());
    panel.SetText(QString());
    EXPECT_EQ(Differing(Grab(panel), 0, 350, window), 0);
}

TEST(StatusPanel, ALongLineEndsInAnEllipsisAndItsToolTipHoldsItWhole) {
    tStatusPanel panel(nullptr);
    panel.resize(160, 20);
    const QString line =
        QStringLiteral("[12:00:00] coretemp Package id 0: Critical 97 °C (limit 95 °C)");
    panel.SetText(line);
    EXPECT_EQ(panel.toolTip(), line);
    const QString shown = panel.ShownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), line.size());
    // A line that fits is drawn as it is.
    panel.resize(2000, 20);
    EXPECT_EQ(panel.ShownText(), line);
}

}  // namespace
}  // namespace cx
