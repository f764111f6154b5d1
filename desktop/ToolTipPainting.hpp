#pragma once

#include "macos/AppKit/Application.hpp"

#include <QFont>
#include <QRectF>

class QPainter;

namespace desktop {

// The tooltip's font: the desktop's own, at the tooltip's size.
QFont toolTipFont(QFont font);
// Where a tooltip shows, in points: at its corner, kept on the screen.
QRectF toolTipBox(const ns::Application::ToolTip& tip, const QFont& font, const QRectF& screen);
// Stashbay's tooltip in `font` (the tooltip's font, the one its box is measured with), above
// everything, kept on the screen.
void paintToolTip(QPainter& p, const QFont& font, const QRectF& screen);

}  // namespace desktop
