#include "macos/Menus/MenuDrawing.hpp"
#include "macos/Menus/MenuPlacement.hpp"

#include <gtest/gtest.h>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace {

constexpr double margin = ns::MenuPlacement::screenMargin;
constexpr double overlap = ns::MenuPlacement::submenuOverlap;
constexpr double padding = ns::MenuDrawing::verticalPadding;

}  // namespace

TEST(MenuPlacement, AMenuAndItsSubmenusStayOnTheScreenClearOfItsEdges) {
    // A screen right of another, as a second screen is, and a menu of 240 by 120 points.
    const QRectF screen(1512, 0, 1000, 800);
    const QSizeF size(240, 120);
    struct Row {
        const char* what;
        QRectF placed;
        QRectF expected;
    };
    const QRectF parent(1800, 37, 240, 120);
    const QRectF atRightEdge(2500 - 240 - margin, 37, 240, 120);
    const Row rows[] = {
        {"with room it hangs from its anchor", ns::MenuPlacement::menu({1600, 37}, size, screen), {1600, 37, 240, 120}},
        {"past the right edge it ends short of it",
         ns::MenuPlacement::menu({2400, 37}, size, screen),
         {2512 - margin - 240, 37, 240, 120}},
        {"ending within the margin it moves left too",
         ns::MenuPlacement::menu({2512 - 242, 37}, size, screen),
         {2512 - margin - 240, 37, 240, 120}},
        {"left of the screen it starts clear of the left edge",
         ns::MenuPlacement::menu({1400, 37}, size, screen),
         {1512 + margin, 37, 240, 120}},
        {"past the bottom it moves up",
         ns::MenuPlacement::menu({1600, 750}, size, screen),
         {1600, 800 - margin - 120, 240, 120}},
        {"a submenu opens right of its menu, its first row level with its entry",
         ns::MenuPlacement::submenu(parent, padding + 44, size, screen),
         {parent.right() - overlap, 37 + 44, 240, 120}},
        {"a submenu without room on the right opens left of its menu",
         ns::MenuPlacement::submenu(atRightEdge, padding, size, screen),
         {atRightEdge.left() + overlap - 240, 37, 240, 120}},
        {"a submenu with room on neither side stays on the screen",
         ns::MenuPlacement::submenu(QRectF(1512 + 100, 37, 800, 120), padding, size, screen),
         {1512 + margin, 37, 240, 120}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.placed, row.expected);
    }
}
