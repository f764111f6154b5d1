#pragma once

#include "macos/sim/WindowServer.hpp"

#include <QRectF>

class QPainter;

namespace desktop {

// A window of an application below the bar: a translucent glass of a higher level, or an ordinary
// window with its title bar, a sidebar and rows of content.
void paintWindow(QPainter& p, const sim::Window& w);
// Grey lines standing for an application's own content.
void paintContentLines(QPainter& p, QRectF area, int lines);

}  // namespace desktop
