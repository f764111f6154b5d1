#include "MenuPainting.hpp"

#include "QtRect.hpp"

#include "macos/Menus/MenuDrawing.hpp"

#include <vector>

namespace desktop {

void paintMenu(QPainter& p, const sim::World& world, const sim::Window& window, const sim::World::MenuLevel* level) {
    ns::MenuDrawing::paint(p, qrect(window.bounds),
                           level ? world.shownMenuEntries(*level) : std::vector<ns::MenuEntry>{},
                           level ? level->highlighted : std::nullopt);
}

}  // namespace desktop
