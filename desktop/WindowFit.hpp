#pragma once

#include <QMargins>
#include <QObject>
#include <QSize>

class QWidget;

namespace desktop {

// Opens the desktop's window within its display's available area (less the docks and panels): at
// its size hint, one point of the simulated screen a pixel, when that fits with the window's
// frame, else smaller in the same proportions (the desktop scales the simulated screen to any
// size). Most platforms tell the frame only once the window shows: should the frame then reach
// out of the area, the window is fitted once more, at its first paint. The window outlives this.
class WindowFit final : public QObject {
public:
    explicit WindowFit(QWidget& window);
    ~WindowFit() override;
    WindowFit(const WindowFit&) = delete;
    WindowFit& operator=(const WindowFit&) = delete;

    // The window's size for a natural size and the display's available area, with the frame
    // around it. An area unknown, or too small for the frame, leaves the natural size.
    static QSize fittedSize(QSize natural, QSize available, QMargins frame = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();

    QWidget& window_;
    bool framed_ = false;
};

}  // namespace desktop
