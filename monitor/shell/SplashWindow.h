#pragma once
// The information window `TfrmInfo`: the product picture, borderless and on
// top, centred on the screen. It fades in by 25 of 255 every 30 ms, stays
// (two seconds), fades out the same way and closes. A close asked for before
// it has faded out only starts the fade-out; a click on the picture asks for
// the close at once and opens the feature page.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace cx {

struct tSplashTiming {
    int stepMs = 30;
    int holdMs = 2000;
};

class TfrmInfo final : public QWidget {
    Q_OBJECT
public:
    // `openFeaturePage` runs on a click on the picture.
    TfrmInfo(tSplashTiming timing, std::function<void()> openFeaturePage);

    // Shows the window and starts the fade-in.
    void Start();
    int Opacity() const { return m_opacity; }
    bool Finished() const { return m_finished; }

signals:
    // Every opacity the window takes, from the first step to the last.
    void OpacityChanged(int opacity);
    // Faded out and closed.
    void Closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void DimStep();

    tSplashTiming m_timing;
    std::function<void()> m_openFeaturePage;
    QImage m_picture;
    QTimer m_tmrDim;
    QTimer m_tmrClose;
    int m_opacity = 0;
    int m_step = 25;
    bool m_finished = false;
};

}  // namespace cx
