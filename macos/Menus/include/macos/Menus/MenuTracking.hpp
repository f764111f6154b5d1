#pragma once

#include "macos/Menus/MenuEntry.hpp"
#include "stashbay/runtime/Time.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ns {

// How the platform tracks one open menu and the submenus opened from it: which entry of each open
// level is lit, which submenus are open, what the pointer and the keys choose. A plain model: it
// holds the menu's entries and the open path and answers each input with an `Outcome`; its owner
// (a MenuOwner) shows the levels in windows of its own, after the open path, and acts on a choice.
// Every application's menus follow it: Stashbay's pop-up menus and the menus the world's
// applications open from their status items. Main executor only.
//
// The pointer lights the entry under it and, after resting there for `submenuDelay`, opens that
// entry's submenu; moving onto another entry of the parent closes the submenu. An entry whose
// submenu is open stays lit. Leaving the menus clears the lit entry, except one whose submenu is
// open. Up and Down move over the enabled entries of the deepest open level (wrapping; separators
// and disabled entries skipped), Right opens the lit entry's submenu and lights its first enabled
// entry, Left closes the deepest submenu, Return chooses the lit entry (or opens its submenu as
// Right does), Escape dismisses the menu.
class MenuTracking {
public:
    using Entry = MenuEntry;

    // What an input did.
    struct Outcome {
        enum class Kind {
            // Nothing shows differently.
            unchanged,
            // Submenus closed or opened, or a level's lit entry changed.
            changed,
            // The entry at `path` was chosen; the menu is done.
            chosen,
            // Escape: the menu is done without a choice.
            dismissed,
        };
        Kind kind = Kind::unchanged;
        // The windows of the first `kept` levels stay as they were; the levels after them closed,
        // and the levels open beyond them now (levelCount()) are new.
        std::size_t kept = 0;
        // The open levels whose picture changed (their lit entry, or they are new), top first.
        std::vector<std::size_t> levels;
        // For `chosen`: the entry's indices from the top level down.
        std::vector<std::size_t> path;
        // The pointer began to rest on an entry with a submenu: once `submenuDelay` has passed,
        // the owner hands this ticket to rested().
        std::optional<std::uint64_t> restTicket;
    };

    // How long the pointer rests on an entry before its submenu opens.
    static constexpr runtime::Duration submenuDelay = std::chrono::milliseconds(200);

    // Whether a menu takes the key while it tracks: the arrows, Return, Enter and Escape.
    static bool isMenuKey(std::uint16_t keyCode);

    explicit MenuTracking(std::vector<Entry> entries);

    // The open levels, the top level first.
    std::size_t levelCount() const { return lit_.size(); }
    const std::vector<Entry>& entries(std::size_t level) const;
    std::optional<std::size_t> highlighted(std::size_t level) const;
    // The entry of each open level but the deepest that the next level opened from.
    const std::vector<std::size_t>& openPath() const { return openPath_; }

    // The pointer is over level `level`, on entry `entry` (none: between entries, in the padding).
    Outcome pointerOver(std::size_t level, std::optional<std::size_t> entry);
    // The pointer is outside every open level.
    Outcome pointerLeft();
    // A click on an entry: an enabled entry with a submenu opens it at once, another enabled entry
    // is chosen.
    Outcome click(std::size_t level, std::size_t entry);
    // A key; unchanged for a key a menu does not take.
    Outcome keyDown(std::uint16_t keyCode);
    // The time the pointer had to rest for the ticket has passed: the submenu opens if the pointer
    // is still there.
    Outcome rested(std::uint64_t ticket);
    // The owner took every level from `keep` on away by itself (their windows went).
    Outcome submenusGone(std::size_t keep);

private:
    // Where an input began: the lit entries it compares against and the levels its windows keep.
    struct Change {
        std::vector<std::optional<std::size_t>> litBefore;
        std::size_t kept;
    };
    Outcome unchanged() const;
    Change begin();
    Outcome finish(const Change& change) const;
    // Closes the levels from `keep` on (never the top one); the entry they opened from stays lit.
    void closeFrom(std::size_t keep);
    // Opens the submenu of an entry of the deepest level; false when it has none.
    bool openSubmenuOf(std::size_t level, std::size_t entry);
    // The lit entry of `level` loses its light unless a submenu is open from it.
    void dim(std::size_t level);
    void cancelRest();
    std::uint64_t startRest(std::size_t level, std::size_t entry);
    void moveHighlight(int step);
    void openHighlighted();
    Outcome chosen(std::size_t level, std::size_t entry) const;

    std::vector<Entry> entries_;
    std::vector<std::size_t> openPath_;
    std::vector<std::optional<std::size_t>> lit_;
    // The lowest number of levels the input under way left open.
    std::size_t keptByInput_ = 1;
    // The entry the pointer rests on while its submenu waits, and the ticket of that wait.
    std::optional<std::pair<std::size_t, std::size_t>> resting_;
    std::uint64_t restTicket_ = 0;
};

}  // namespace ns
