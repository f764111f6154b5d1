#pragma once

#include <cstdint>
#include <limits>

namespace sim {

// The platform's window levels: the layer the window server keeps a window in, the higher in
// front. The one table of them: CoreGraphics answers its level keys from it, and AppKit names the
// levels the app uses after it.
namespace WindowLevel {
inline constexpr std::int64_t base = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int64_t minimum = base + 5;
inline constexpr std::int64_t desktop = minimum + 20;
// The desktop's icons; this level and those below it hold the desktop's elements.
inline constexpr std::int64_t desktopIcon = desktop + 20;
inline constexpr std::int64_t backstopMenu = -20;
inline constexpr std::int64_t normal = 0;
inline constexpr std::int64_t floating = 3;
inline constexpr std::int64_t tornOffMenu = 3;
inline constexpr std::int64_t modalPanel = 8;
inline constexpr std::int64_t utility = 19;
inline constexpr std::int64_t dock = 20;
inline constexpr std::int64_t mainMenu = 24;
// The status items' windows in the menu bar.
inline constexpr std::int64_t statusItem = 25;
inline constexpr std::int64_t popUpMenu = 101;
inline constexpr std::int64_t overlay = 102;
inline constexpr std::int64_t help = 200;
inline constexpr std::int64_t dragging = 500;
inline constexpr std::int64_t screenSaver = 1000;
inline constexpr std::int64_t assistiveTechHigh = 1500;
// The platform keeps the topmost levels for itself.
inline constexpr std::int64_t maximum = std::numeric_limits<std::int32_t>::max() - 16;
inline constexpr std::int64_t cursor = maximum - 1;
}  // namespace WindowLevel

}  // namespace sim
