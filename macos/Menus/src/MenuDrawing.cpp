#include "macos/Menus/MenuDrawing.hpp"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <algorithm>
#include <optional>

namespace ns {

namespace {

// Where a row's parts go, from its left and right ends.
constexpr double litInset = 5;
constexpr double markLeft = 8;
constexpr double titleLeft = 24;
constexpr double titleRight = 24;
constexpr double arrowRight = 10;
constexpr double separatorInset = 8;
// What a row needs besides its title's width: the mark column and the arrow's room.
constexpr double rowExtra = 56;
// A character's average advance at the menu's size, for text without fonts.
constexpr double blockAdvance = 7.0;

const QColor ground(246, 246, 246, 245);
const QColor edge(0, 0, 0, 40);
const QColor text(20, 20, 20);
const QColor disabledText(150, 150, 150);
const QColor litText(255, 255, 255);

bool hasFonts() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

QFont menuFont() {
    QFont font;
    font.setPixelSize(13);
    return font;
}

// A title's width in the menu's font, or without fonts (no metrics) a block per character.
double titleWidth(const QString& title, const std::optional<QFontMetricsF>& metrics) {
    if (!metrics) return blockAdvance * static_cast<double>(title.size());
    return metrics->horizontalAdvance(title);
}

void drawText(QPainter& p, const QRectF& box, int alignment, const QString& shown, bool fonts) {
    if (fonts) {
        p.drawText(box, alignment | Qt::AlignVCenter, shown);
        return;
    }
    // No fonts: a block per character, from the box's left or right end.
    const double width = blockAdvance * static_cast<double>(shown.size());
    double x = (alignment & Qt::AlignRight) ? box.right() - width : box.left();
    const QColor colour = p.pen().color();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (QChar c : shown) {
        if (!c.isSpace() && x + blockAdvance <= box.right() + 0.5)
            p.drawRect(QRectF(x + 1, box.center().y() - 4.5, blockAdvance - 2, 9));
        x += blockAdvance;
    }
    p.restore();
}

}  // namespace

QColor MenuDrawing::accent() { return QColor(10, 100, 230); }

QSizeF MenuDrawing::sizeOf(const std::vector<MenuEntry>& entries) {
    // One measure of the font for every title.
    std::optional<QFontMetricsF> metrics;
    if (hasFonts()) metrics.emplace(menuFont());
    double width = minimumWidth;
    double height = 2 * verticalPadding;
    for (const auto& entry : entries) {
        height += heightOf(entry);
        if (!entry.separator)
            width = std::max(width, titleWidth(QString::fromStdString(entry.title), metrics) + rowExtra);
    }
    return {std::min(width, maximumWidth), height};
}

double MenuDrawing::rowTop(const std::vector<MenuEntry>& entries, std::size_t index) {
    double top = verticalPadding;
    for (std::size_t i = 0; i < index && i < entries.size(); ++i) top += heightOf(entries[i]);
    return top;
}

std::optional<std::size_t> MenuDrawing::entryAt(const std::vector<MenuEntry>& entries, double y) {
    double top = verticalPadding;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double bottom = top + heightOf(entries[i]);
        if (y >= top && y < bottom) return i;
        top = bottom;
    }
    return std::nullopt;
}

void MenuDrawing::paint(QPainter& p, const QRectF& frame, const std::vector<MenuEntry>& entries,
                        std::optional<std::size_t> lit) {
    const bool fonts = hasFonts();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The edge inside the frame: a window shows nothing outside its bounds.
    p.setPen(edge);
    p.setBrush(ground);
    p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    if (fonts) p.setFont(menuFont());
    double y = frame.top() + verticalPadding;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        const QRectF row(frame.left(), y, frame.width(), heightOf(entry));
        y += row.height();
        if (entry.separator) {
            p.setPen(edge);
            p.drawLine(QPointF(row.left() + separatorInset, row.center().y()),
                       QPointF(row.right() - separatorInset, row.center().y()));
            continue;
        }
        const bool isLit = lit == i && entry.enabled;
        if (isLit) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent());
            p.drawRoundedRect(row.adjusted(litInset, 0, -litInset, 0), 4, 4);
        }
        p.setPen(isLit ? litText : entry.enabled ? text : disabledText);
        if (entry.marked)
            drawText(p, QRectF(row.left() + markLeft, row.top(), titleLeft - markLeft, row.height()), Qt::AlignLeft,
                     QString::fromUtf8("\u2713"), fonts);
        drawText(p, row.adjusted(titleLeft, 0, -titleRight, 0), Qt::AlignLeft, QString::fromStdString(entry.title),
                 fonts);
        if (entry.hasSubmenu())
            drawText(p, row.adjusted(0, 0, -arrowRight, 0), Qt::AlignRight, QString::fromUtf8("\u25B8"), fonts);
    }
    p.restore();
}

}  // namespace ns
