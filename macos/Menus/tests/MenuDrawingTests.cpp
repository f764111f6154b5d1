#include "macos/Menus/MenuDrawing.hpp"

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace {

ns::MenuEntry entry(const char* title, bool enabled = true) {
    ns::MenuEntry e;
    e.title = title;
    e.enabled = enabled;
    return e;
}

// The colours found in the title's part of entry `index`'s row: from the title's left end to
// the arrow's room at the row's right.
struct TitleColours {
    int white = 0;
    int dark = 0;
    int accent = 0;
};
TitleColours titleColours(const QImage& image, const std::vector<ns::MenuEntry>& entries, std::size_t index) {
    TitleColours found;
    const int top = static_cast<int>(ns::MenuDrawing::rowTop(entries, index));
    const int bottom = top + static_cast<int>(ns::MenuDrawing::heightOf(entries[index]));
    for (int y = top; y < bottom; ++y) {
        for (int x = 24; x < image.width() - 24; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == QColor(Qt::white)) ++found.white;
            if (qGray(c.rgb()) < 64) ++found.dark;
            if (c == ns::MenuDrawing::accent()) ++found.accent;
        }
    }
    return found;
}

}  // namespace

// Without a Qt GUI application (as here) a title is drawn as a block per character in the
// text's colour, so its pixels show that colour exactly.
TEST(MenuDrawing, TheLitEntrysTitleIsWhiteOnTheAccentAndTheOthersAreDarkOnTheMenu) {
    const std::vector<ns::MenuEntry> entries = {entry("Units"), entry("Quit")};
    const QSizeF size = ns::MenuDrawing::sizeOf(entries);
    QImage image(static_cast<int>(size.width()), static_cast<int>(size.height()), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        ns::MenuDrawing::paint(painter, QRectF(QPointF(0, 0), size), entries, 0);
    }
    const TitleColours lit = titleColours(image, entries, 0);
    EXPECT_GT(lit.accent, 0) << "the lit row is on the accent";
    EXPECT_GT(lit.white, 0) << "its title is white";
    EXPECT_EQ(lit.dark, 0) << "and nothing of it is dark";
    const TitleColours other = titleColours(image, entries, 1);
    EXPECT_EQ(other.accent, 0);
    EXPECT_GT(other.dark, 0) << "another entry's title is dark";
    EXPECT_EQ(other.white, 0) << "on the menu's ground, not on white";
}
