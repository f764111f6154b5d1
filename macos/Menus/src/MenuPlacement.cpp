#include "macos/Menus/MenuPlacement.hpp"

#include "macos/Menus/MenuDrawing.hpp"
#include "macos/Menus/MenuTracking.hpp"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <algorithm>

namespace ns {

namespace {

// Within the screen's margins; a menu too large for them keeps its top-left corner on the screen.
QRectF keptOn(QPointF topLeft, QSizeF size, const QRectF& screen) {
    const double m = MenuPlacement::screenMargin;
    double x = std::min(topLeft.x(), screen.right() - m - size.width());
    x = std::max(x, screen.left() + m);
    if (x + size.width() > screen.right()) x = screen.left();
    double y = std::min(topLeft.y(), screen.bottom() - m - size.height());
    y = std::max(y, screen.top());
    return {x, y, size.width(), size.height()};
}

}  // namespace

QRectF MenuPlacement::menu(QPointF anchor, QSizeF size, const QRectF& screen) { return keptOn(anchor, size, screen); }

QRectF MenuPlacement::submenu(const QRectF& parent, double rowTop, QSizeF size, const QRectF& screen) {
    double x = parent.right() - submenuOverlap;
    if (x + size.width() > screen.right() - screenMargin) x = parent.left() + submenuOverlap - size.width();
    return keptOn({x, parent.top() + rowTop - MenuDrawing::verticalPadding}, size, screen);
}

QRectF MenuPlacement::submenuOf(const MenuTracking& tracking, std::size_t level, const QRectF& parent,
                                const QRectF& screen) {
    const double rowTop = MenuDrawing::rowTop(tracking.entries(level - 1), tracking.openPath()[level - 1]);
    return submenu(parent, rowTop, MenuDrawing::sizeOf(tracking.entries(level)), screen);
}

}  // namespace ns
