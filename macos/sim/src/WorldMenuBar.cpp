// The world's status items and the bar they sit on: adding and removing items, laying the bar out,
// and the moves applications make of their items.

#include "macos/sim/World.hpp"

#include <optional>
#include <vector>

namespace sim {

World::DeferredLayout::~DeferredLayout() {
    if (--world_.layoutDeferred_ == 0 && world_.layoutPending_) world_.relayout();
}

StatusItemID World::addStatusItem(ProcessID owner, StatusItemSpec spec) {
    StatusItem item;
    item.id = nextStatusItem_++;
    item.owner = owner;
    extrasMenuBarOwners_.insert(owner);
    WindowSpec window;
    window.layer = WindowLevel::statusItem;
    window.onScreen = false;
    window.color = spec.iconColor;
    if (spec.statusWindow) {
        item.window = windows_.create(owner, window, item.id);
        if (auto* w = windows_.mutableWindow(item.window)) w->captureFails = spec.captureFails;
    }
    item.spec = std::move(spec);
    auto id = item.id;
    itemsByOwner_[owner].push_back(id);
    if (item.window != 0) itemByWindow_[item.window] = id;
    statusItems_.emplace(id, std::move(item));
    menuBar_.insertAtLeftEnd(id);
    menuBarChanged();
    relayout();
    return id;
}

bool World::removeStatusItem(StatusItemID id) {
    auto it = statusItems_.find(id);
    if (it == statusItems_.end()) return false;
    if (openMenu_ && openMenu_->item == id) closeMenus();
    if (openPopover_ && openPopover_->item == id) closePopover();
    forgetStatusItem(id);
    relayout();
    return true;
}

const StatusItem* World::statusItem(StatusItemID id) const {
    auto it = statusItems_.find(id);
    return it == statusItems_.end() ? nullptr : &it->second;
}

StatusItem* World::mutableStatusItem(StatusItemID id) {
    auto it = statusItems_.find(id);
    if (it == statusItems_.end()) return nullptr;
    statusItemChanged(it->second);
    return &it->second;
}

void World::statusItemChanged(const StatusItem& item) {
    menuBarChanged();
    if (item.window != 0) windows_.markChanged(item.window);
    if (openMenu_ && openMenu_->item == item.id)
        for (auto window : openMenu_->windows) windows_.markChanged(window);
    if (openPopover_ && openPopover_->item == item.id) windows_.markChanged(openPopover_->window);
}

const StatusItem* World::statusItemForWindow(WindowNumber number) const {
    auto it = itemByWindow_.find(number);
    return it == itemByWindow_.end() ? nullptr : statusItem(it->second);
}

void World::forgetStatusItem(StatusItemID id) {
    auto it = statusItems_.find(id);
    if (it == statusItems_.end()) return;
    if (it->second.window != 0) {
        windows_.destroy(it->second.window);
        itemByWindow_.erase(it->second.window);
    }
    auto& owned = itemsByOwner_[it->second.owner];
    std::erase(owned, id);
    if (owned.empty()) itemsByOwner_.erase(it->second.owner);
    menuBar_.remove(id);
    statusItems_.erase(it);
    menuBarChanged();
}

std::vector<const StatusItem*> World::statusItems() const {
    std::vector<const StatusItem*> out;
    for (auto id : menuBar_.order()) out.push_back(&statusItems_.at(id));
    return out;
}

std::vector<const StatusItem*> World::statusItemsOf(ProcessID owner) const {
    std::vector<const StatusItem*> out;
    auto it = itemsByOwner_.find(owner);
    if (it == itemsByOwner_.end()) return out;
    for (auto id : it->second) out.push_back(&statusItems_.at(id));
    return out;
}

void World::setMenuBarSpec(MenuBarSpec spec) {
    menuBar_.setSpec(spec);
    menuBarChanged();
    relayout();
}

double World::menuBarHeight() const {
    const auto& screens = screens_.screens();
    return screens.empty() ? 24.0 : MenuBar::height(screens.front()->spec());
}

void World::relayout() {
    if (layoutDeferred_ > 0) {
        layoutPending_ = true;
        return;
    }
    layoutPending_ = false;
    auto slots = layoutOf(menuBar_);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        auto& item = statusItems_.at(menuBar_.order()[i]);
        // Only an item whose place changed counts: the bar is laid out again after many changes
        // that move nothing.
        if (item.frame != slots[i].frame || item.onBar != slots[i].onBar || item.shown != slots[i].shown) {
            item.frame = slots[i].frame;
            item.onBar = slots[i].onBar;
            item.shown = slots[i].shown;
            statusItemChanged(item);
        }
        windows_.setBounds(item.window, item.frame);
        windows_.setOnScreen(item.window, item.onBar);
    }
}

std::vector<MenuBar::Slot> World::layoutOf(const MenuBar& bar) const {
    std::optional<ScreenSpec> primary;
    if (!screens_.screens().empty()) primary = screens_.screens().front()->spec();
    std::vector<double> widths;
    widths.reserve(bar.order().size());
    for (auto id : bar.order()) widths.push_back(statusItems_.at(id).spec.width);
    return bar.layout(primary, widths);
}

bool World::requestMove(StatusItemID id, StatusItemID target) {
    // Only a move changes the bar; a refused one shows nothing new.
    const auto* item = statusItem(id);
    if (!item || !statusItem(target) || id == target) return false;
    const auto& behaviour = item->spec.behaviour;
    using Move = StatusItemBehaviour::Move;
    if (behaviour.move == Move::never) return false;
    if (behaviour.move == Move::ignoresUntilClick && !item->awake) return false;
    auto previous = menuBar_.indexOf(id);
    if (!menuBar_.moveLeftOf(id, target)) return false;
    menuBarChanged();
    ++moveCount_;
    auto settle = [this, id, previous, behaviour] {
        relayout();
        if (behaviour.move == Move::springsBack && previous) {
            schedule(behaviour.springBackAfter, [this, id, previous] {
                if (!statusItem(id)) return;
                menuBar_.placeAt(id, *previous);
                menuBarChanged();
                relayout();
            });
        }
    };
    if (behaviour.moveLatency > runtime::Duration::zero())
        schedule(behaviour.moveLatency, settle);
    else
        settle();
    return true;
}

void World::wake(StatusItemID id) {
    // Whether an item is awake is never drawn: no change to count.
    if (auto it = statusItems_.find(id); it != statusItems_.end()) it->second.awake = true;
}

}  // namespace sim
