#include "macos/Menus/MenuOwner.hpp"

#include "macos/Menus/MenuPlacement.hpp"

#include <algorithm>

namespace ns {

void MenuOwner::follow(const MenuTracking::Outcome& outcome) {
    using Kind = MenuTracking::Outcome::Kind;
    if (outcome.kind == Kind::chosen) {
        choose(outcome.path);
        return;
    }
    if (outcome.kind == Kind::dismissed) {
        dismiss();
        return;
    }
    // The top level's window stays until the menu is done.
    while (windowCount() > std::max<std::size_t>(outcome.kept, 1)) closeDeepestWindow();
    const MenuTracking& open = tracking();
    while (windowCount() < open.levelCount()) {
        const std::size_t level = windowCount();
        const auto parent = placed(level - 1);
        if (!parent) break;
        openWindow(level, MenuPlacement::submenuOf(open, level, parent->frame, parent->screen));
    }
    for (const std::size_t level : outcome.levels)
        if (level < windowCount()) redraw(level);
    if (outcome.restTicket) restLater(*outcome.restTicket);
}

}  // namespace ns
