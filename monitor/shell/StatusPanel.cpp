#include "monitor/shell/StatusPanel.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>

namespace cx {

namespace {

// The size text ends this far before the panel's right edge.
constexpr int kSizeTextMargin = 30;

}  // namespace

tStatusPanel::tStatusPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StatusPanel"));
}

void tStatusPanel::SetText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    // The whole text stays at hand where the panel shows it shortened.
    setToolTip(m_text);
    update();
}

QString tStatusPanel::ShownText() const {
    QFont letters = font();
    letters.setStyleStrategy(QFont::NoAntialias);
    return QFontMetrics(letters).elidedText(m_text, Qt::ElideRight, width());
}

void tStatusPanel::SetProgress(uint64_t current, uint64_t total, const QString& sizeText) {
    m_current = std::min(current, total);
    m_total = total;
    m_sizeText = total > 0 ? sizeText : QString();
    update();
}

QSize tStatusPanel::sizeHint() const {
    return {QWidget::sizeHint().width(), fontMetrics().height() + 2};
}

void tStatusPanel::paintEvent(QPaintEvent*) {
    // Everything is composed in an image first: the exclusive-or copy of the
    // texts needs a raster surface, which a widget's own painter need not be.
    QImage picture(size() * devicePixelRatio(), QImage::Format_RGB32);
    picture.setDevicePixelRatio(devicePixelRatio());
    QPainter painter(&picture);
    painter.fillRect(rect(), palette().color(backgroundRole()));
    if (m_total > 0) {
        const double share = static_cast<double>(m_current) / static_cast<double>(m_total);
        painter.fillRect(QRect(0, 0, static_cast<int>(width() * share), height()),
                         palette().color(QPalette::Highlight));
    }

    // White text on black, copied with exclusive or: where a letter is, the
    // colour below turns into its opposite; black leaves it as it is. Smoothed
    // letter edges would turn into stray colours, so the letters are drawn
    // without smoothing.
    QFont letters = font();
    letters.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(letters);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(Qt::white);
    const QRect textRoom = rect().adjusted(0, 1, 0, 0);
    if (!m_sizeText.isEmpty()) {
        painter.drawText(textRoom.adjusted(0, 0, -kSizeTextMargin, 0),
                         Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, m_sizeText);
    }
    painter.drawText(textRoom, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ShownText());
    painter.end();

    QPainter(this).drawImage(0, 0, picture);
}

}  // namespace cx
