#include "WindowPainting.hpp"

#include "QtRect.hpp"

#include <QPainter>

namespace desktop {

void paintContentLines(QPainter& p, QRectF area, int lines) {
    p.setPen(Qt::NoPen);
    // A window under others shows in slivers: a line wholly outside them is not drawn at all.
    const QRectF clip = p.hasClipping() ? p.clipBoundingRect() : QRectF();
    for (int i = 0; i < lines && area.top() + 18.0 * (i + 1) <= area.bottom(); ++i) {
        double width = area.width() * (i % 3 == 2 ? 0.55 : i % 2 ? 0.75 : 0.9);
        const QRectF line(area.left(), area.top() + 18.0 * i, width, 9);
        if (!clip.isNull() && !clip.intersects(line.adjusted(-1, -1, 1, 1))) continue;
        p.setBrush(QColor(0, 0, 0, i == 0 ? 55 : 28));
        p.drawRoundedRect(line, 4, 4);
    }
}

void paintWindow(QPainter& p, const sim::Window& w) {
    QRectF r = qrect(w.bounds);
    if (w.layer > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 70));
        p.drawRoundedRect(r.adjusted(4, 8, -4, -6), 16, 16);
        return;
    }
    // A window under others shows in slivers: a part of it wholly outside them (its outline and
    // antialiasing included) is not drawn at all.
    const QRectF clip = p.hasClipping() ? p.clipBoundingRect() : QRectF();
    auto shows = [&clip](const QRectF& area) { return clip.isNull() || clip.intersects(area.adjusted(-2, -2, 2, 2)); };
    p.setPen(QColor(0, 0, 0, 60));
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(r, 10, 10);
    const QRectF titleBar(r.left(), r.top(), r.width(), 28);
    if (shows(titleBar)) {
        p.setBrush(QColor(232, 232, 232));
        p.drawRoundedRect(titleBar, 10, 10);
        const QColor lights[] = {QColor(255, 95, 87), QColor(254, 188, 46), QColor(40, 200, 64)};
        for (int i = 0; i < 3; ++i) {
            const QPointF centre(r.left() + 16 + 20 * i, r.top() + 14);
            if (!shows(QRectF(centre - QPointF(6, 6), QSizeF(12, 12)))) continue;
            p.setBrush(lights[i]);
            p.drawEllipse(centre, 6, 6);
        }
    }
    // The title is centred on the title bar and may be wider than the window: only the rows it
    // can reach count.
    const double textHeight = QFontMetricsF(p.font()).height();
    if (clip.isNull() || (clip.bottom() >= titleBar.center().y() - textHeight - 2 &&
                          clip.top() <= titleBar.center().y() + textHeight + 2)) {
        p.setPen(QColor(60, 60, 60));
        p.drawText(titleBar, Qt::AlignCenter, QString::fromStdString(w.name.value_or("")));
    }
    // A sidebar and rows of the application's content.
    if (r.height() > 60 && r.width() > 200) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(236, 236, 240));
        const QRectF sidebar(r.left(), r.top() + 28, 160, r.height() - 38);
        if (shows(sidebar)) p.drawRect(sidebar);
        paintContentLines(p, QRectF(r.left() + 16, r.top() + 44, 128, r.height() - 60), 8);
        paintContentLines(p, QRectF(r.left() + 180, r.top() + 44, r.width() - 200, r.height() - 60), 16);
    }
}

}  // namespace desktop
