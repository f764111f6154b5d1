// The menus and popovers of status items: opening them, their tracking, and what choosing an entry
// does.

#include "macos/sim/World.hpp"

#include "macos/Menus/MenuOwner.hpp"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <algorithm>

namespace sim {

namespace {

std::vector<ns::MenuEntry> menuEntriesOf(const std::vector<MenuEntrySpec>& entries) {
    std::vector<ns::MenuEntry> out;
    out.reserve(entries.size());
    for (const auto& e : entries) {
        auto& entry = out.emplace_back();
        entry.title = e.title.value_or("");
        entry.enabled = e.enabled;
        entry.separator = e.separator;
        entry.marked = e.mark == MenuMark::on;
        entry.submenu = menuEntriesOf(e.submenu);
    }
    return out;
}

// What a menu without entries shows: its application's name, greyed.
std::vector<ns::MenuEntry> ownerNameEntry(const Process* owner) {
    ns::MenuEntry name;
    name.title = owner ? owner->localizedName().value_or("") : "";
    name.enabled = false;
    return {name};
}

// What a menu shows: its entries, or for a menu without any, its application's name.
std::vector<ns::MenuEntry> shownEntries(const std::vector<MenuEntrySpec>& entries, const Process* owner) {
    return entries.empty() ? ownerNameEntry(owner) : menuEntriesOf(entries);
}

QRectF qrect(const cg::Rect& r) { return QRectF(r.minX(), r.minY(), r.width(), r.height()); }
cg::Rect cgRect(const QRectF& r) { return cg::Rect{r.left(), r.top(), r.width(), r.height()}; }

bool carriesMark(const MenuEntrySpec& entry) { return entry.mark == MenuMark::on; }

// What choosing entry `chosen` of a menu level does to the marks, as an application keeps them:
// marks in a submenu are a choice among its entries (Units: "hPa" or "inHg"), so the chosen entry
// takes the mark from the others; elsewhere an entry's mark is a switch.
void chooseMarked(std::vector<MenuEntrySpec>& level, std::size_t chosen, bool submenu) {
    auto& entry = level[chosen];
    if (submenu) {
        if (auto carrier = std::find_if(level.begin(), level.end(), carriesMark); carrier != level.end()) {
            const std::string mark = carrier->markCharacter;
            for (auto& other : level)
                if (carriesMark(other)) other.mark = MenuMark::none;
            entry.mark = MenuMark::on;
            entry.markCharacter = mark;
            return;
        }
    }
    if (entry.mark != MenuMark::none) entry.mark = entry.mark == MenuMark::on ? MenuMark::off : MenuMark::on;
}
}  // namespace

bool World::openMenu(StatusItemID id, MenuTrigger trigger) {
    const auto* item = statusItem(id);
    if (!item) return false;
    const auto& behaviour = item->spec.behaviour;
    bool ignored = (trigger == MenuTrigger::press && behaviour.ignoresPress) ||
                   (trigger == MenuTrigger::showMenu && behaviour.ignoresShowMenu);
    menuHistory_.push_back(MenuEvent{id, trigger, !ignored});
    if (ignored) return false;
    closeMenus();
    const auto process = processes_.find(item->owner);
    auto entries = menuEntriesOf(item->spec.menu);
    const QSizeF size =
        entries.empty() ? ns::MenuDrawing::sizeOf(ownerNameEntry(process.get())) : ns::MenuDrawing::sizeOf(entries);
    const QRectF bounds =
        ns::MenuPlacement::menu({item->frame.minX(), item->frame.maxY()}, size, qrect(primaryBounds()));
    const auto window = makeMenuWindow(item->owner, cgRect(bounds));
    const auto generation = ++menuGeneration_;
    openMenu_.emplace(OpenMenu{id, generation, ns::MenuTracking(std::move(entries)), {window}});
    // The bar shows the item selected.
    menuBarChanged();
    if (behaviour.menuClosesAfter) {
        schedule(*behaviour.menuClosesAfter, [this, generation] {
            if (openMenu_ && openMenu_->generation == generation) closeMenus();
        });
    }
    if (menuOpenedObserver_) {
        auto observer = menuOpenedObserver_;
        observer(item->owner);
    }
    return true;
}

void World::closeMenus() {
    if (!openMenu_) return;
    // Deepest first, as submenus go before the menu they came from.
    for (auto it = openMenu_->windows.rbegin(); it != openMenu_->windows.rend(); ++it) windows_.destroy(*it);
    openMenu_.reset();
    menuBarChanged();
}

WindowNumber World::makeMenuWindow(ProcessID owner, cg::Rect bounds) {
    WindowSpec spec;
    spec.layer = WindowLevel::popUpMenu;
    spec.bounds = bounds;
    spec.onScreen = true;
    spec.color = 0xF4F4F4FF;
    return windows_.create(owner, spec);
}

cg::Rect World::primaryBounds() const {
    const auto& screens = screens_.screens();
    if (screens.empty()) return cg::Rect{0, 0, 1e9, 1e9};
    const auto& frame = screens.front()->spec().frame;
    return cg::Rect{0, 0, frame.width(), frame.height()};
}

cg::Rect World::popoverFrame(const StatusItem& item, cg::Size size) const {
    const cg::Rect screen = primaryBounds();
    if (item.onBar) {
        // Under the item, kept on the primary screen as a Mac keeps a popover.
        double x = std::max(screen.minX(), std::min(item.frame.minX(), screen.maxX() - size.width));
        double y = std::max(screen.minY(), std::min(item.frame.maxY() + 4, screen.maxY() - size.height));
        return cg::Rect{x, y, size.width, size.height};
    }
    // A new window of the application: centred across the visible frame (below the menu bar), a
    // quarter of the free height above it.
    cg::Rect visible = screen;
    if (const auto& screens = screens_.screens(); !screens.empty()) {
        const auto& spec = screens.front()->spec();
        visible = cg::flipped(spec.visibleFrame, spec.frame.height());
    }
    const double x = visible.minX() + (visible.width() - size.width) / 2;
    const double y = visible.minY() + std::max(0.0, visible.height() - size.height) / 4;
    return cg::Rect{x, y, size.width, size.height};
}

std::vector<World::MenuLevel> World::openMenuLevels() const {
    std::vector<MenuLevel> levels;
    if (!openMenu_) return levels;
    const auto* item = statusItem(openMenu_->item);
    if (!item) return levels;
    const auto& tracking = openMenu_->tracking;
    const std::vector<MenuEntrySpec>* entries = &item->spec.menu;
    for (std::size_t level = 0; level < tracking.levelCount() && level < openMenu_->windows.size(); ++level) {
        if (level > 0) {
            const auto entry = tracking.openPath()[level - 1];
            if (entry >= entries->size()) break;
            entries = &(*entries)[entry].submenu;
        }
        levels.push_back(MenuLevel{openMenu_->windows[level], entries, tracking.highlighted(level)});
    }
    return levels;
}

std::vector<ns::MenuEntry> World::shownMenuEntries(const MenuLevel& level) const {
    const auto* window = windows_.find(level.window);
    const auto process = window ? processes_.find(window->owner) : nullptr;
    return shownEntries(level.entries ? *level.entries : std::vector<MenuEntrySpec>{}, process.get());
}

std::size_t World::openMenuLevelCount() const {
    return openMenu_ ? std::min(openMenu_->tracking.levelCount(), openMenu_->windows.size()) : 0;
}

bool World::isOpenMenuWindow(WindowNumber window) const {
    for (std::size_t level = 0; level < openMenuLevelCount(); ++level)
        if (openMenu_->windows[level] == window) return true;
    return false;
}

std::optional<std::pair<std::size_t, std::optional<std::size_t>>> World::menuEntryAt(cg::Point location) const {
    // The tracking holds the item's menu as the levels were made from it, which stays while the
    // menu is open, so its rows lie where the drawn ones do (the greyed name an empty menu shows is
    // no entry). Deeper menus lie over the ones they come from.
    for (std::size_t level = openMenuLevelCount(); level-- > 0;) {
        const auto* w = windows_.find(openMenu_->windows[level]);
        if (!w || !w->bounds.contains(location)) continue;
        return std::pair(level,
                         ns::MenuDrawing::entryAt(openMenu_->tracking.entries(level), location.y - w->bounds.minY()));
    }
    return std::nullopt;
}

// The open menu's owner: its levels are windows of the item's application, kept on the primary
// screen, and a choice is the application's.
class World::OpenMenuOwner final : public ns::MenuOwner {
public:
    explicit OpenMenuOwner(World& world) : world_(world), open_(*world.openMenu_) {}

private:
    const ns::MenuTracking& tracking() const override { return open_.tracking; }
    std::size_t windowCount() const override { return open_.windows.size(); }
    std::optional<Placed> placed(std::size_t level) const override {
        const auto* window = world_.windows_.find(open_.windows[level]);
        if (!window) return std::nullopt;
        return Placed{qrect(window->bounds), qrect(world_.primaryBounds())};
    }
    void openWindow(std::size_t, const QRectF& frame) override {
        // There: follow() placed the new level beside it.
        const auto* parent = world_.windows_.find(open_.windows.back());
        open_.windows.push_back(world_.makeMenuWindow(parent->owner, cgRect(frame)));
    }
    void closeDeepestWindow() override {
        world_.windows_.destroy(open_.windows.back());
        open_.windows.pop_back();
    }
    void redraw(std::size_t level) override { world_.windows_.markChanged(open_.windows[level]); }
    void choose(const std::vector<std::size_t>& path) override { world_.chooseMenuEntry(open_.item, path); }
    void dismiss() override { world_.closeMenus(); }
    void restLater(std::uint64_t ticket) override {
        world_.schedule(ns::MenuTracking::submenuDelay, [&world = world_, generation = open_.generation, ticket] {
            if (world.openMenu_ && world.openMenu_->generation == generation)
                world.followMenuTracking(world.openMenu_->tracking.rested(ticket));
        });
    }

    World& world_;
    OpenMenu& open_;
};

void World::followMenuTracking(const ns::MenuTracking::Outcome& outcome) {
    if (openMenu_) OpenMenuOwner(*this).follow(outcome);
}

void World::menuPointerMoved(cg::Point location) {
    if (!openMenu_) return;
    if (auto at = menuEntryAt(location))
        followMenuTracking(openMenu_->tracking.pointerOver(at->first, at->second));
    else
        followMenuTracking(openMenu_->tracking.pointerLeft());
}

void World::menuReleased(cg::Point location) {
    auto at = menuEntryAt(location);
    if (!openMenu_ || !at || !at->second) return;
    followMenuTracking(openMenu_->tracking.click(at->first, *at->second));
}

void World::menuKeyDown(std::uint16_t keyCode) {
    if (openMenu_) followMenuTracking(openMenu_->tracking.keyDown(keyCode));
}

void World::noteMouseDown(cg::Point location) {
    if (mouseDownObserver_) {
        auto observer = mouseDownObserver_;
        observer(location);
    }
    if (openPopover_) {
        const auto* w = windows_.find(openPopover_->window);
        if (!w || !w->bounds.contains(location)) closePopover();
    }
    if (!openMenu_) return;
    if (menuEntryAt(location)) return;
    closeMenus();
}

bool World::pressItem(StatusItemID id, MenuTrigger trigger) {
    const auto* item = statusItem(id);
    if (!item) return false;
    const auto& behaviour = item->spec.behaviour;
    if (behaviour.opens == StatusItemBehaviour::Opens::menu) return openMenu(id, trigger);
    if (trigger == MenuTrigger::press && behaviour.ignoresPress) return false;
    closePopover();
    WindowSpec spec;
    spec.layer = behaviour.windowLayer;
    spec.bounds = popoverFrame(*item, {320, 240});
    spec.onScreen = true;
    spec.color = 0xECECECFF;
    if (auto process = processes_.find(item->owner)) spec.name = process->localizedName();
    openPopover_ = OpenPopover{id, windows_.create(item->owner, spec)};
    popoverOpenings_.push_back(id);
    // The bar shows the item selected.
    menuBarChanged();
    return true;
}

void World::closePopover() {
    if (!openPopover_) return;
    windows_.destroy(openPopover_->window);
    openPopover_.reset();
    menuBarChanged();
}

std::int32_t World::performItemAction(StatusItemID id, MenuTrigger trigger) {
    const auto* item = statusItem(id);
    if (!item) return -25202;  // invalid element
    const auto behaviour = item->spec.behaviour;
    if (trigger == MenuTrigger::showMenu && behaviour.showMenuError) {
        menuHistory_.push_back(MenuEvent{id, trigger, false});
        return *behaviour.showMenuError;
    }
    // An application that ignores the action still reports success, as the platform does.
    if (trigger == MenuTrigger::showMenu) {
        openMenu(id, trigger);
    } else {
        pressItem(id, trigger);
    }
    if (!behaviour.blocksWhileMenuOpen || openMenuItem() != id) return 0;
    // The application tracks its menu and answers only when the menu has closed; the caller
    // gives up at the messaging timeout.
    auto wait = messagingTimeout_;
    bool closesFirst = behaviour.menuClosesAfter && *behaviour.menuClosesAfter < wait;
    if (closesFirst) wait = *behaviour.menuClosesAfter;
    spendTime(wait);
    if (!closesFirst) return -25204;  // cannot complete: the caller gave up first
    // The menu closed while the caller still waited: the application answers, and the action
    // succeeded.
    closeMenus();
    return 0;
}

void World::chooseMenuEntry(StatusItemID id, std::vector<std::size_t> path) {
    menuChoices_.push_back(MenuChoice{id, path});
    closeMenus();
    auto* item = mutableStatusItem(id);
    if (!item || path.empty()) return;
    auto* level = &item->spec.menu;
    for (std::size_t depth = 0; depth + 1 < path.size(); ++depth) {
        if (path[depth] >= level->size()) return;
        level = &(*level)[path[depth]].submenu;
    }
    if (path.back() >= level->size()) return;
    const auto& entry = (*level)[path.back()];
    if (entry.separator || !entry.enabled) return;
    if (entry.action == MenuAction::quit) {
        quitApplication(item->owner);
        return;
    }
    chooseMarked(*level, path.back(), path.size() > 1);
}

}  // namespace sim
