#pragma once

#include "macos/CoreGraphics/Event.hpp"

#include <Qt>

#include <cstdint>
#include <optional>
#include <string>

namespace desktop {

// The platform's virtual key code of a Qt key on an ANSI layout; none for keys without one.
std::optional<std::uint16_t> virtualKeyCode(int qtKey);
// The virtual key code of a key's name in a script ("m", "space", "return"); none when unknown.
std::optional<std::uint16_t> virtualKeyCode(const std::string& name);
// The event flags of the modifier keys Qt reports held.
cg::EventFlags flagsOf(Qt::KeyboardModifiers modifiers);

}  // namespace desktop
