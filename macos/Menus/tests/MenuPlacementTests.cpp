#include "macos/Menus/MenuDrawing.hpp"
#include "macos/Menus/MenuPlacement.hpp"

#include <gtest/gtest.h>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <ostream>

// Failures show a rectangle as its numbers.
void PrintTo(const QRectF& r, std::ostream* os) {
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

namespace {

constexpr double padding = ns::MenuDrawing::verticalPadding;

}  // namespace

// The positions are written out: a menu keeps 5 points from the screen's left, right and bottom
// edges, and a submenu reaches 4 points over its menu.
TEST(MenuPlacement, AMenuAndItsSubmenusStayOnTheScreenClearOfItsEdges) {
    // A screen right of another, as a second screen is (x from 1512 to 2512, y from 0 to 800),
    // and a menu of 240 by 120 points.
    const QRectF screen(1512, 0, 1000, 800);
    const QSizeF size(240, 120);
    struct Row {
        const char* what;
        QRectF placed;
        QRectF expected;
    };
    const Row rows[] = {
        {"with room it hangs from its anchor", ns::MenuPlacement::menu({1600, 37}, size, screen), {1600, 37, 240, 120}},
        {"past the right edge it ends short of it",
         ns::MenuPlacement::menu({2400, 37}, size, screen),
         {2267, 37, 240, 120}},
        {"ending within the margin it moves left too",
         ns::MenuPlacement::menu({2270, 37}, size, screen),
         {2267, 37, 240, 120}},
        {"ending at the margin it stays", ns::MenuPlacement::menu({2267, 37}, size, screen), {2267, 37, 240, 120}},
        {"left of the screen it starts clear of the left edge",
         ns::MenuPlacement::menu({1400, 37}, size, screen),
         {1517, 37, 240, 120}},
        {"past the bottom it moves up", ns::MenuPlacement::menu({1600, 750}, size, screen), {1600, 675, 240, 120}},
        {"above the screen it comes down to the top edge, which keeps no margin",
         ns::MenuPlacement::menu({1600, -20}, size, screen),
         {1600, 0, 240, 120}},
        {"wider than the room within the margins it starts at the left edge",
         ns::MenuPlacement::menu({1600, 37}, QSizeF(1000, 120), screen),
         {1512, 37, 1000, 120}},
        {"a submenu opens right of its menu, its first row level with its entry",
         ns::MenuPlacement::submenu({1800, 37, 240, 120}, padding + 44, size, screen),
         {2036, 81, 240, 120}},
        {"a submenu without room on the right opens left of its menu",
         ns::MenuPlacement::submenu({2255, 37, 240, 120}, padding, size, screen),
         {2019, 37, 240, 120}},
        {"a submenu that would end on the screen but within its margin opens left, not over its menu",
         ns::MenuPlacement::submenu({2034, 37, 240, 120}, padding, size, screen),
         {1798, 37, 240, 120}},
        {"a submenu ending at the margin opens right",
         ns::MenuPlacement::submenu({2031, 37, 240, 120}, padding, size, screen),
         {2267, 37, 240, 120}},
        {"a submenu past the bottom moves up",
         ns::MenuPlacement::submenu({1800, 600, 240, 120}, padding + 88, size, screen),
         {2036, 675, 240, 120}},
        {"a submenu with room on neither side stays on the screen",
         ns::MenuPlacement::submenu({1612, 37, 800, 120}, padding, size, screen),
         {1517, 37, 240, 120}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.placed, row.expected);
    }
}
