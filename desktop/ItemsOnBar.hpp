#pragma once

#include "macos/sim/World.hpp"

#include <vector>

namespace desktop {

// A status item where the bar shows it.
struct ItemOnBar {
    const sim::StatusItem* item;
    cg::Rect frame;
};

// The items the bar shows, in the order they are drawn. During a Command-drag the others stand as
// the drop will leave them and the dragged item follows the pointer along the bar, over them;
// the world's own frames change only at the drop. A press off the item's frame carries nothing.
std::vector<ItemOnBar> itemsOnBar(const sim::World& world, double barWidth);

}  // namespace desktop
