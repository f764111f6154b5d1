#include "WindowFit.hpp"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace desktop {

WindowFit::WindowFit(QWidget& window) : window_(window) {
    // The native window, made now, tells the frame where the platform knows it before showing.
    (void)window_.winId();
    fit();
    window_.installEventFilter(this);
    window_.show();
}

WindowFit::~WindowFit() { window_.removeEventFilter(this); }

QSize WindowFit::fittedSize(QSize natural, QSize available, QMargins frame) {
    const QSize room = available.shrunkBy(frame);
    if (natural.isEmpty() || room.isEmpty()) return natural;
    if (natural.width() <= room.width() && natural.height() <= room.height()) return natural;
    // Whole numbers, so that the side that limits is the area's own and the other never rounds up
    // past it.
    const qint64 w = natural.width(), h = natural.height();
    if (room.width() * h <= room.height() * w)
        return {room.width(), static_cast<int>(std::max<qint64>(1, room.width() * h / w))};
    return {static_cast<int>(std::max<qint64>(1, room.height() * w / h)), room.height()};
}

void WindowFit::fit() {
    const QScreen* screen = window_.screen();
    const QWindow* handle = window_.windowHandle();
    window_.resize(fittedSize(window_.sizeHint(), screen ? screen->availableGeometry().size() : QSize(),
                              handle ? handle->frameMargins() : QMargins()));
}

bool WindowFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Paint && !framed_) {
        framed_ = true;
        window_.removeEventFilter(this);
        const QScreen* screen = window_.screen();
        if (!screen) return false;
        const QRect area = screen->availableGeometry();
        if (area.contains(window_.frameGeometry())) return false;
        fit();
        // The frame's top left is the window's position; it moves into the area where it reaches out.
        const QWindow* handle = window_.windowHandle();
        const QSize frame = window_.size().grownBy(handle ? handle->frameMargins() : QMargins());
        const QPoint at = window_.frameGeometry().topLeft();
        window_.move(std::max(area.left(), std::min(at.x(), area.right() + 1 - frame.width())),
                     std::max(area.top(), std::min(at.y(), area.bottom() + 1 - frame.height())));
    }
    return false;
}

}  // namespace desktop
