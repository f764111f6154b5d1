#pragma once

#include "macos/sim/World.hpp"

#include <optional>
#include <vector>

namespace desktop {

// A status item where the bar shows it.
struct ItemOnBar {
    const sim::StatusItem* item;
    cg::Rect frame;
};

// Whether the window makes Stashbay's item show selected, as it does while a window of Stashbay's
// (its panel, a menu of the panel's) shows above the bar. `self` is Stashbay's process.
bool selectsStashbaysItem(const sim::Window& window, sim::ProcessID self);

// The Command-drag the bar shows, or none: a press that names the item's window from off its
// frame (a program's move, sent from far off the screen) is no grab the pointer carries.
std::optional<sim::EventSystem::ItemDrag> dragOnBar(const sim::World& world);

// The items the bar shows, in the order they are drawn. During a Command-drag the others stand as
// the drop will leave them and the dragged item follows the pointer along the bar, over them;
// the world's own frames change only at the drop.
std::vector<ItemOnBar> itemsOnBar(const sim::World& world, double barWidth);

}  // namespace desktop
