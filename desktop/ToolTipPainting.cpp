#include "ToolTipPainting.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace desktop {

QFont toolTipFont(QFont font) {
    font.setPixelSize(12);
    return font;
}

QRectF toolTipBox(const ns::Application::ToolTip& tip, const QFont& font, const QRectF& screen) {
    const QFontMetricsF metrics(font);
    QRectF box(tip.topLeft.x, tip.topLeft.y, metrics.horizontalAdvance(QString::fromStdString(tip.text)) + 12,
               metrics.height() + 6);
    box.moveLeft(std::clamp(box.left(), screen.left(), std::max(screen.left(), screen.right() - box.width())));
    return box;
}

void paintToolTip(QPainter& p, const QFont& font, const QRectF& screen) {
    const auto& tip = ns::Application::shared().toolTip();
    if (!tip) return;
    p.setFont(font);
    const QString text = QString::fromStdString(tip->text);
    const QRectF box = toolTipBox(*tip, font, screen);
    p.setPen(QColor(0, 0, 0, 60));
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(box, 4, 4);
    p.setPen(QColor(30, 30, 30));
    p.drawText(box, Qt::AlignCenter, text);
}

}  // namespace desktop
