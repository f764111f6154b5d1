#include "macos/Menus/MenuPlacement.hpp"

#include "macos/Menus/MenuDrawing.hpp"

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

}  // namespace ns
