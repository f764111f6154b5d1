#pragma once

#include "macos/CoreGraphics/Geometry.hpp"
#include "macos/CoreGraphics/Image.hpp"
#include "macos/sim/BackingStores.hpp"
#include "macos/sim/StatusItem.hpp"
#include "macos/sim/WindowLevel.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct WindowSpec {
    std::optional<std::string> name;
    // Window-server space: origin at the top-left of the primary screen, y down.
    cg::Rect bounds;
    std::int64_t layer = WindowLevel::normal;
    bool onScreen = true;
    std::uint32_t color = 0xC0C0C0FF;
};

struct Window {
    WindowNumber number = 0;
    ProcessID owner = 0;
    std::optional<std::string> name;
    cg::Rect bounds;
    std::int64_t layer = WindowLevel::normal;
    bool onScreen = true;
    std::uint32_t color = 0xC0C0C0FF;
    // The status item this window draws, if any.
    std::optional<StatusItemID> statusItem;
    bool captureFails = false;
    // The revision of the window's last change (sim::nextRevision): of its values, or of what it
    // shows. The window server sets it.
    std::uint64_t revision = 0;
};

// The window server's windows, front to back. Numbers are never reused. Every change of a window
// goes through the window server, which counts it: a window opened or closed, a value changed
// through the setters or mutableWindow(), or what the window shows drawn again.
class WindowServer {
public:
    WindowNumber create(ProcessID owner, const WindowSpec& spec, std::optional<StatusItemID> item = std::nullopt);
    void destroy(WindowNumber number);
    const Window* find(WindowNumber number) const;
    // The window to change, counted as changed whatever the caller does with it; hold it no longer
    // than the change. Null when there is none.
    Window* mutableWindow(WindowNumber number);
    // A window's place, level and visibility: a value set as it was counts no change. False when
    // there is no such window.
    bool setBounds(WindowNumber number, const cg::Rect& bounds);
    bool setLayer(WindowNumber number, std::int64_t layer);
    bool setOnScreen(WindowNumber number, bool onScreen);
    // What the window shows changed though none of its values did (a menu's lit entry, the item
    // it draws): whoever draws it draws it again.
    void markChanged(WindowNumber number);
    // The revision of the last change of any window: one later than every window's whose change
    // came before it.
    std::uint64_t revision() const { return revision_; }

    // Front to back: higher layers first, newer windows first within a layer.
    std::vector<const Window*> ordered() const;
    // The frontmost on-screen window that contains `p`.
    const Window* hitTest(cg::Point p) const;

    std::size_t count() const { return windows_.size(); }
    WindowNumber lastNumber() const { return next_ - 1; }

    // Window-list queries answered, for tests and benchmarks that count them.
    void noteListQuery() { ++listQueries_; }
    std::size_t listQueryCount() const { return listQueries_; }

    // The status windows' last drawings. A cache that captures fill as they draw: what a capture
    // returns never depends on it, so it changes under a const window server too.
    BackingStores& backingStores() const { return backingStores_; }

private:
    Window* findWindow(WindowNumber number);
    // Sets one value of a window, counting a change only when it differs.
    template <typename T>
    bool setValue(WindowNumber number, T Window::*field, const T& value);
    // Counts a change of `window`, or of the windows' set when there is none.
    void changed(Window* window);

    std::uint64_t revision_ = 0;
    std::size_t listQueries_ = 0;
    mutable BackingStores backingStores_;
    std::vector<Window> windows_;
    WindowNumber next_ = 100;
};

}  // namespace sim
