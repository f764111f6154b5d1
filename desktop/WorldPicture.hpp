#pragma once

#include "SystemSettingsWindow.hpp"

#include "macos/AppKit/Application.hpp"
#include "macos/CoreGraphics/Geometry.hpp"
#include "macos/sim/World.hpp"

#include <optional>
#include <string>
#include <vector>

namespace desktop {

// What the desktop shows of the world, reduced to its values (screen, windows, status items and
// their images, menus and popovers, the frontmost application, the pointer and cursor, a
// Command-drag of an item, System Settings, the browser's notice, the tooltip, the clock's
// minute on the loop's clock): two pictures that compare equal paint the same, so the desktop
// repaints only when this changes. Taking one costs a pass over the windows and items.
//
// The values are kept by the part of the desktop that shows them, so that a change repaints only
// that part: with thousands of windows below the bar, opening a panel must not draw them all again.
class WorldPicture {
public:
    static WorldPicture of(const sim::World& world, const SystemSettingsWindow& settings);
    // Takes the picture again into this one, keeping its buffers: with thousands of windows a new
    // picture after every turn of the loop would cost an allocation and its page faults each time.
    void retake(const sim::World& world, const SystemSettingsWindow& settings);

    friend bool operator==(const WorldPicture& a, const WorldPicture& b) {
        return a.underneath_ == b.underneath_ && a.bar_ == b.bar_ && a.above_ == b.above_ && a.toolTip_ == b.toolTip_;
    }

    // Where two pictures paint differently, by the parts of the desktop that show the difference.
    struct Difference {
        // What lies under everything else changed (the screen, the windows below the bar, System
        // Settings, the browser's notice): the whole desktop.
        bool everything = false;
        // The menu bar and its items.
        bool bar = false;
        // Windows above the bar (menus, popovers, Stashbay's panel) that changed: where each showed
        // and where it shows, in the screen's points.
        std::vector<cg::Rect> windows;
        // The tooltip changed: the one shown before and the one shown now, where there was one.
        std::vector<ns::Application::ToolTip> toolTips;
    };
    static Difference difference(const WorldPicture& before, const WorldPicture& after);

private:
    // A window above the bar: where it shows, if it does, and the values it is drawn from.
    struct Above {
        std::optional<cg::Rect> shows;
        std::string values;
        bool operator==(const Above& other) const { return values == other.values; }
    };
    struct ToolTip {
        std::optional<ns::Application::ToolTip> shown;
        std::string values;
        bool operator==(const ToolTip& other) const { return values == other.values; }
    };

    std::string underneath_;
    std::string bar_;
    std::vector<Above> above_;
    ToolTip toolTip_;
};

}  // namespace desktop
