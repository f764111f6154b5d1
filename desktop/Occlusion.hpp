#pragma once

#include "macos/AppKit/Window.hpp"
#include "macos/sim/World.hpp"

#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QTransform>

#include <memory>
#include <vector>

namespace desktop {

// Stashbay's own window behind a world window of Stashbay's; null when it has none.
std::shared_ptr<ns::Window> ownWindow(sim::WindowNumber number);

// Whether a window of Stashbay's gets the panel's opaque fill (and its shadow): all but its pop-up
// menus, which never become key and whose view draws all of them, on a translucent ground as
// every menu is drawn.
bool getsOpaqueFill(const ns::Window* window);

// What the opaque windows above the bar cover, in the window's pixels: Stashbay's windows that get
// the opaque fill and another application's popover are filled inside their rounded corners
// (radius 11), so what lies under them there never shows. A menu's ground lets it show. The
// windows front to back, highest layer first, as the window server orders them.
QRegion coveredFromAbove(const sim::World& world, const std::vector<const sim::Window*>& frontToBack,
                         const QTransform& transform);

// A window below the bar and the part of it that shows, in the window's pixels.
struct WindowInView {
    const sim::Window* window;
    QRegion shows;
};

// The windows below the bar that show in `region` (the window's pixels), back to front. Front to
// back, each shows in what is left of the region and takes from it what its opaque body covers:
// a window wholly under opaque windows, or outside the region, would leave the picture as it is,
// and so would one drawn only where it shows.
std::vector<WindowInView> windowsInView(const std::vector<const sim::Window*>& frontToBack, QRegion region,
                                        const QTransform& transform);

// Every window below the bar, back to front, each drawn whole.
std::vector<WindowInView> wholeWindows(const std::vector<const sim::Window*>& frontToBack, const QRect& view);

}  // namespace desktop
