#pragma once

#include "macos/CoreGraphics/Geometry.hpp"

#include <QRectF>

namespace desktop {

// A rectangle of the world's points as Qt's: the desktop draws in the primary screen's points.
inline QRectF qrect(const cg::Rect& r) { return QRectF(r.minX(), r.minY(), r.width(), r.height()); }

}  // namespace desktop
