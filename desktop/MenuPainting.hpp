#pragma once

#include "macos/sim/World.hpp"

class QPainter;

namespace desktop {

// A level of the world's open menus, drawn as the platform draws every menu.
void paintMenu(QPainter& p, const sim::World& world, const sim::Window& window, const sim::World::MenuLevel* level);

}  // namespace desktop
