#pragma once

#include <cstddef>

// Declared only, so that the world's header can name the margins without taking in Qt.
class QPointF;
class QRectF;
class QSizeF;

namespace ns {

class MenuTracking;

// Where the platform puts a menu and its submenus: on the screen, clear of its edges by
// `screenMargin`. Coordinates are the screen's, y down.
class MenuPlacement {
public:
    static constexpr double screenMargin = 5;
    // How far a submenu reaches over the menu it opens from.
    static constexpr double submenuOverlap = 4;

    // A menu of `size` hanging from `anchor` (where its top-left corner goes), moved left, right
    // or up as far as it must to stay on `screen`.
    static QRectF menu(QPointF anchor, QSizeF size, const QRectF& screen);
    // The submenu of the entry whose row begins at `rowTop` in the menu at `parent`: beside the
    // entry, its first row level with it, right of the menu or, where it does not fit there,
    // left of it; then kept on the screen as a menu is.
    static QRectF submenu(const QRectF& parent, double rowTop, QSizeF size, const QRectF& screen);
    // Where open level `level` (not the top one) of `tracking` goes, as submenu() puts it: beside
    // the entry it opened from in the level before, which is at `parent`.
    static QRectF submenuOf(const MenuTracking& tracking, std::size_t level, const QRectF& parent,
                            const QRectF& screen);
};

}  // namespace ns
