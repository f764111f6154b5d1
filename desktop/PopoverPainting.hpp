#pragma once

#include "macos/sim/World.hpp"

class QPainter;

namespace desktop {

// A window another application opened from its status item: a popover with the application's
// name, a few rows and a button.
void paintPopover(QPainter& p, const sim::World& world, const sim::Window& window, const sim::StatusItem* item);

}  // namespace desktop
