#include "PopoverPainting.hpp"

#include "QtRect.hpp"
#include "WindowPainting.hpp"

#include "macos/sim/StatusItemDrawing.hpp"

#include <QPainter>

namespace desktop {

void paintPopover(QPainter& p, const sim::World& world, const sim::Window& window, const sim::StatusItem* item) {
    QRectF r = qrect(window.bounds);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(r.adjusted(-1, 1, 1, 4), 12, 12);
    p.setBrush(QColor(245, 245, 247));
    p.drawRoundedRect(r, 11, 11);
    QRectF header(r.left() + 16, r.top() + 12, r.width() - 32, 26);
    if (item) {
        QPainter::RenderHints hints = p.renderHints();
        sim::paintStatusItem(p, world, *item, QRectF(header.left(), header.top(), 24, 26));
        p.setRenderHints(hints);
    }
    QFont font = p.font();
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(20, 20, 20));
    p.drawText(header.adjusted(30, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString(window.name.value_or("")));
    font.setBold(false);
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(QColor(110, 110, 115));
    p.drawText(QRectF(header.left(), header.bottom() + 2, header.width(), 18), Qt::AlignVCenter | Qt::AlignLeft,
               "Updated just now");
    paintContentLines(p, QRectF(header.left(), header.bottom() + 30, header.width(), r.bottom() - header.bottom() - 80),
                      6);
    QRectF button(r.right() - 16 - 110, r.bottom() - 16 - 26, 110, 26);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(10, 100, 230));
    p.drawRoundedRect(button, 6, 6);
    p.setPen(Qt::white);
    p.drawText(button, Qt::AlignCenter, "Open " + QString::fromStdString(window.name.value_or("App")));
}

}  // namespace desktop
