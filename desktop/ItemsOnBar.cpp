#include "ItemsOnBar.hpp"

#include <algorithm>

namespace desktop {

bool selectsStashbaysItem(const sim::Window& window, sim::ProcessID self) {
    return window.onScreen && window.layer > sim::WindowLevel::statusItem && window.owner == self;
}

std::optional<sim::EventSystem::ItemDrag> dragOnBar(const sim::World& world) {
    auto drag = world.events().itemDrag();
    if (drag && !world.statusItem(drag->item)->frame.contains(drag->pressedAt)) return std::nullopt;
    return drag;
}

std::vector<ItemOnBar> itemsOnBar(const sim::World& world, double barWidth) {
    std::vector<ItemOnBar> out;
    const auto drag = dragOnBar(world);
    // Without one, the bar shows as it is until the release.
    if (!drag) {
        for (const auto* item : world.statusItems())
            if (item->shown) out.push_back({item, item->frame});
        return out;
    }
    auto bar = world.menuBar();
    if (drag->over) bar.moveLeftOf(drag->item, *drag->over);
    const auto places = world.layoutOf(bar);
    for (std::size_t i = 0; i < places.size(); ++i)
        if (bar.order()[i] != drag->item && places[i].shown)
            out.push_back({world.statusItem(bar.order()[i]), places[i].frame});
    const auto* dragged = world.statusItem(drag->item);
    cg::Rect frame = dragged->frame;
    frame.origin.x =
        std::clamp(drag->pointer.x - (drag->pressedAt.x - frame.minX()), 0.0, std::max(0.0, barWidth - frame.width()));
    out.push_back({dragged, frame});
    return out;
}

}  // namespace desktop
