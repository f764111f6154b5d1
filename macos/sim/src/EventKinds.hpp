#pragma once

// What the event routing and the simulated applications tell events apart by: a button's release,
// a key a menu takes, a window of the open menu. Private to the event system's files.

#include "macos/Menus/MenuTracking.hpp"
#include "macos/sim/World.hpp"

#include <cstdint>

namespace sim {

inline std::uint16_t keyCodeOf(const cg::Event& event) {
    return static_cast<std::uint16_t>(event.integerValue(cg::EventField::keyboardEventKeycode));
}

inline bool isMenuKey(const cg::Event& event) { return ns::MenuTracking::isMenuKey(keyCodeOf(event)); }

inline bool isMenuWindow(const World& world, WindowNumber window) { return world.isOpenMenuWindow(window); }

inline bool isButtonUp(cg::EventType t) {
    using T = cg::EventType;
    return t == T::leftMouseUp || t == T::rightMouseUp || t == T::otherMouseUp;
}

}  // namespace sim
