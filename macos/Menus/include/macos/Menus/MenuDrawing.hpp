#pragma once

#include "macos/Menus/MenuEntry.hpp"

#include <cstddef>
#include <optional>
#include <vector>

// Declared only, so that the world's header can name the measures without taking in Qt.
class QColor;
class QPainter;
class QRectF;
class QSizeF;

namespace ns {

// The one drawing of a menu level, as the platform draws every application's menus alike: the
// desktop paints the world's menus with it and Stashbay's pop-up menus draw their windows with
// it. Rows of one height (a separator's too) between a little padding, a mark column at the left,
// the submenu arrow at the right, the lit entry on the platform's accent. Coordinates are in
// points of the menu, origin at its top left, y down. Text needs fonts, which only a Qt GUI
// application has; without one the titles are measured and drawn as a block per character.
class MenuDrawing {
public:
    static constexpr double rowHeight = 22;
    static constexpr double separatorHeight = 22;
    // The room above the first and below the last row.
    static constexpr double verticalPadding = 5;
    static constexpr double minimumWidth = 240;
    static constexpr double maximumWidth = 400;

    // The colour the platform lights a menu's entry in, whatever the application.
    static QColor accent();

    static double heightOf(const MenuEntry& entry) { return entry.separator ? separatorHeight : rowHeight; }
    // The size a level of these entries takes: as wide as its widest title needs, within the
    // minimum and the maximum.
    static QSizeF sizeOf(const std::vector<MenuEntry>& entries);
    // The top of entry `index`'s row.
    static double rowTop(const std::vector<MenuEntry>& entries, std::size_t index);
    // The entry whose row holds the point (separators and disabled entries too); none in the
    // padding and outside the rows.
    static std::optional<std::size_t> entryAt(const std::vector<MenuEntry>& entries, double y);

    // Draws the level into `frame` (points of the painter): the menu's ground, its rows, and
    // `lit` (an enabled entry) lit.
    static void paint(QPainter& painter, const QRectF& frame, const std::vector<MenuEntry>& entries,
                      std::optional<std::size_t> lit);
};

}  // namespace ns
