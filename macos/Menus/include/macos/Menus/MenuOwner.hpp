#pragma once

#include "macos/Menus/MenuTracking.hpp"

#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ns {

// The owner of an open menu: it shows each open level of its MenuTracking in a window of its own
// and acts when the menu is done. follow() does what an answer of the tracking asks, the same
// way for every owner (the world's applications and Stashbay's pop-up menus); an owner supplies
// only what differs: its windows, what choosing does and its timer.
// Coordinates are the screen's, y down, as MenuPlacement's are.
class MenuOwner {
public:
    // Does what the tracking answered: chooses or dismisses; otherwise closes the windows of the
    // levels it closed (deepest first), opens one for each level it opened, beside the entry it
    // opened from (MenuPlacement), draws again the levels whose picture changed, new ones
    // included, and starts the wait of a pointer resting on an entry with a submenu.
    void follow(const MenuTracking::Outcome& outcome);

protected:
    MenuOwner() = default;
    ~MenuOwner() = default;
    MenuOwner(const MenuOwner&) = default;
    MenuOwner& operator=(const MenuOwner&) = default;

    // Where an open level's window is, and the screen that keeps it and the submenus beside it.
    struct Placed {
        QRectF frame;
        QRectF screen;
    };

private:
    virtual const MenuTracking& tracking() const = 0;
    // The open levels that have their window.
    virtual std::size_t windowCount() const = 0;
    // None once the level's window has gone.
    virtual std::optional<Placed> placed(std::size_t level) const = 0;
    // A window for `level`, the new deepest, at `frame`.
    virtual void openWindow(std::size_t level, const QRectF& frame) = 0;
    virtual void closeDeepestWindow() = 0;
    virtual void redraw(std::size_t level) = 0;
    // The entry at `path` (its indices from the top level down) was chosen: the menu is done.
    virtual void choose(const std::vector<std::size_t>& path) = 0;
    // Escape: the menu is done without a choice.
    virtual void dismiss() = 0;
    // Once MenuTracking::submenuDelay has passed, and only if this menu is still open, hands the
    // ticket to the tracking's rested() and follows its answer.
    virtual void restLater(std::uint64_t ticket) = 0;
};

}  // namespace ns
