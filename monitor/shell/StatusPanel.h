#pragma once
// The main window's status panel, drawn by hand: while an upload runs, the
// part of the panel that stands for the bytes sent is filled with the
// highlight colour, the size text ("12 KB of 40 KB (30 %)") is drawn right
// aligned ending 30 pixels before the panel's edge, and every text is drawn
// inverted, so it stays readable over the filled and the empty part alike. A
// text wider than the panel ends in an ellipsis; its tool tip shows it whole.
#include <QString>
#include <QWidget>
#include <cstdint>

namespace cx {

class tStatusPanel final : public QWidget {
    Q_OBJECT
public:
    explicit tStatusPanel(QWidget* parent);

    void SetText(const QString& text);
    const QString& Text() const { return m_text; }
    // The text as drawn: cut with an ellipsis where the panel is too narrow
    // (the tool tip then shows it whole).
    QString ShownText() const;
    // The running transfer: `total` 0 ends the progress display.
    void SetProgress(uint64_t current, uint64_t total, const QString& sizeText);
    uint64_t ProgressTotal() const { return m_total; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text, m_sizeText;
    uint64_t m_current = 0, m_total = 0;
};

}  // namespace cx
