// The alert window of a power-off countdown.
#include "alert/AlertWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "alert/Beep.h"
#include "settings/Formats.h"
#include "settings/IniFile.h"

namespace cx {

namespace {

// Builds a label that is centred both ways and whose text colour is set through the palette's
// WindowText role; the parent owns the label.
QLabel* MakeLabel(QWidget* parent, const char* name, QFont font, const QColor& color) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// An empty family keeps the default font, so only the size and weight change; sizes are in pixels,
// so they do not follow the screen's DPI.
QFont PixelFont(const QString& family, int pixels, bool bold = false) {
    QFont font = family.isEmpty() ? QFont() : QFont(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

}  // namespace

TfrmAlert::TfrmAlert(const tAlertSetup& setup, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_countdown(setup.countdown),
      m_reason(setup.reason),
      m_goingToPowerOff(setup.goingToPowerOff) {
    setObjectName(QStringLiteral("frmAlert"));
    setModal(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 0));
    setPalette(palette);
    setAutoFillBackground(true);

    // Each caption falls back to its built-in text when the language file lacks the key.
    const tIniFile language = tIniFile::Load(setup.languageFile);
    m_lblPO = MakeLabel(this, "lblPO", PixelFont(QStringLiteral("Arial"), 16, true), Qt::yellow);
    m_lblPO->setText(QString::fromStdString(
        language.ReadString(kAlertSection, "lblPO.Caption", "Power off")));
    m_label1 = MakeLabel(this, "Label1", PixelFont(QString(), 13), Qt::white);
    m_label1->setWordWrap(true);
    m_lblCntdwn = MakeLabel(this, "lblCntdwn", PixelFont(QStringLiteral("Arial"), 96), Qt::white);
    m_lblStop = MakeLabel(this, "lblStop", PixelFont(QStringLiteral("Arial"), 32), Qt::yellow);
    m_lblStop->setText(
        QString::fromStdString(language.ReadString(kAlertSection, "lblStop.Caption", "STOP")));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    for (QLabel* label : {m_lblPO, m_label1, m_lblCntdwn, m_lblStop}) layout->addWidget(label);

    // The message and the number are set before the height is fixed, so the wrapped message's
    // lines count in the layout's height.
    ShowReason();
    m_lblCntdwn->setText(QString::number(m_countdown));

    // Sized to the contents at the fixed width, the wrapped message included.
    setFixedWidth(kAlertWidth);
    setFixedHeight(layout->totalHeightForWidth(kAlertWidth));
    // The window is centred on the parent's screen, or on the primary screen without a parent;
    // with no screen at all it keeps its default position.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // The beep thread starts in TthdBeep's constructor, so beeping starts here without waiting for
    // the first tick.
    if (setup.beepSink) m_beep = std::make_unique<TthdBeep>(*setup.beepSink);
    m_tmrBeep = new QTimer(this);
    m_tmrBeep->setObjectName(QStringLiteral("tmrBeep"));
    m_tmrBeep->setInterval(setup.tickMs);
    connect(m_tmrBeep, &QTimer::timeout, this, &TfrmAlert::Tick);
    // With tickMs 0 the timer is never started, so Tick runs only when someone calls it.
    if (setup.tickMs > 0) m_tmrBeep->start();
}

// The beep thread is joined here: it ends after its current tone.
TfrmAlert::~TfrmAlert() = default;

void TfrmAlert::ShowReason() {
    m_label1->setText(QString::fromStdString(Format(m_goingToPowerOff, m_reason)));
}

void TfrmAlert::SetCountdown(int seconds) {
    // A negative value shows as 0, but reaching 0 this way never closes the window.
    m_countdown = std::max(0, seconds);
    m_lblCntdwn->setText(QString::number(m_countdown));
}

void TfrmAlert::SetReason(const std::string& reason) {
    m_reason = reason;
    ShowReason();
    // The wrapped message may take more or fewer lines now.
    setFixedHeight(layout()->totalHeightForWidth(kAlertWidth));
}

void TfrmAlert::Tick() {
    // The countdown stops at 0. Starting from 5 with 1000 ms ticks, the labels show 4, 3, 2 and 1,
    // and the fifth tick shows 0 and accepts.
    if (m_countdown > 0) --m_countdown;
    m_lblCntdwn->setText(QString::number(m_countdown));
    // Without a reason there is nothing to warn of, so nothing happens.
    if (m_reason.empty()) {
        reject();
        return;
    }
    if (m_countdown == 0) {
        accept();
        return;
    }
    ShowReason();
}

void TfrmAlert::done(int result) {
    // The timer stops first, so no Tick can run on a closing window; RequestStop returns without
    // waiting for the thread.
    m_tmrBeep->stop();
    if (m_beep) m_beep->RequestStop();
    QDialog::done(result);
}

// Labels pass their clicks on to the window, so this catches a click anywhere.
void TfrmAlert::mousePressEvent(QMouseEvent* event) {
    // Accepting the event keeps the click from reaching the parent.
    event->accept();
    reject();
}

}  // namespace cx
