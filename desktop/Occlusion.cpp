#include "Occlusion.hpp"

#include "QtRect.hpp"

#include "macos/AppKit/Application.hpp"

#include <algorithm>
#include <cmath>

namespace desktop {

namespace {

// The pixels wholly inside an area in points.
QRect pixelsInside(const QRectF& area, const QTransform& transform) {
    const QRectF body = transform.mapRect(area);
    // Bounds that are not numbers cover nothing.
    if (!std::isfinite(body.left()) || !std::isfinite(body.top()) || !std::isfinite(body.right()) ||
        !std::isfinite(body.bottom()))
        return {};
    const int left = static_cast<int>(std::ceil(body.left()));
    const int top = static_cast<int>(std::ceil(body.top()));
    const int right = static_cast<int>(std::floor(body.right()));
    const int bottom = static_cast<int>(std::floor(body.bottom()));
    if (right <= left || bottom <= top) return {};
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// An ordinary window's fill is opaque inside its rounded corners (radius 10 at most); what lies
// under those pixels never shows. In the window's pixels, those wholly inside that fill.
QRect opaqueBody(const sim::Window& window, const QTransform& transform) {
    if (window.layer > sim::WindowLevel::normal) return {};
    return pixelsInside(qrect(window.bounds).adjusted(4, 4, -4, -4), transform);
}

}  // namespace

std::shared_ptr<ns::Window> ownWindow(sim::WindowNumber number) {
    for (const auto& candidate : ns::Application::shared().windows())
        if (candidate->windowNumber() == number) return candidate;
    return nullptr;
}

bool getsOpaqueFill(const ns::Window* window) { return !window || window->canBecomeKey(); }

QRegion coveredFromAbove(const sim::World& world, const std::vector<const sim::Window*>& frontToBack,
                         const QTransform& transform) {
    const auto self = world.processes().selfPid();
    QRegion covered;
    for (const auto* w : frontToBack) {
        // The rest are at the bar's layer or below it.
        if (w->layer <= sim::WindowLevel::statusItem) break;
        if (w->onScreen && ((w->owner == self && getsOpaqueFill(ownWindow(w->number).get())) ||
                            world.openPopoverWindow() == w->number))
            covered += pixelsInside(qrect(w->bounds).adjusted(5, 5, -5, -5), transform);
    }
    return covered;
}

std::vector<WindowInView> windowsInView(const std::vector<const sim::Window*>& frontToBack, QRegion region,
                                        const QTransform& transform) {
    std::vector<WindowInView> inView;
    for (const auto* w : frontToBack) {
        if (region.isEmpty()) break;
        if (!w->onScreen || w->layer >= sim::WindowLevel::statusItem) continue;
        // The outline and its antialiasing reach a little past the bounds.
        const QRect reach =
            transform.mapRect(qrect(w->bounds).adjusted(-1, -1, 1, 1)).toAlignedRect().adjusted(-1, -1, 1, 1);
        if (!region.intersects(reach)) continue;
        inView.push_back({w, region.intersected(reach)});
        if (const QRect body = opaqueBody(*w, transform); !body.isEmpty()) region -= body;
    }
    std::reverse(inView.begin(), inView.end());
    return inView;
}

std::vector<WindowInView> wholeWindows(const std::vector<const sim::Window*>& frontToBack, const QRect& view) {
    std::vector<WindowInView> all;
    for (const auto* w : frontToBack)
        if (w->onScreen && w->layer < sim::WindowLevel::statusItem) all.push_back({w, QRegion(view)});
    std::reverse(all.begin(), all.end());
    return all;
}

}  // namespace desktop
