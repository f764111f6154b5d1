#pragma once

#include <string>
#include <vector>

namespace ns {

// One entry of a menu as the platform tracks and draws it: a separator, or an item with its
// title, its enabled state, its mark and the submenu it opens.
struct MenuEntry {
    std::string title;
    bool enabled = true;
    bool separator = false;
    // Shown with the check mark.
    bool marked = false;
    std::vector<MenuEntry> submenu;

    // The pointer lights it and the keys stop on it; a click chooses it or opens its submenu.
    bool choosable() const { return enabled && !separator; }
    bool hasSubmenu() const { return !submenu.empty(); }
};

}  // namespace ns
