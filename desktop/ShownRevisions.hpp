#pragma once

#include "SystemSettingsWindow.hpp"

#include "macos/AppKit/Application.hpp"
#include "macos/CoreGraphics/Geometry.hpp"
#include "macos/sim/World.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace desktop {

// The revisions of what the desktop shows, as they were when it last asked to be painted: the
// world's parts (sim::World::revisions), each window's, System Settings', the login item's and
// the tooltip's, each counted by its owner where it changes. Comparing them with those there now
// tells what changed and which part of the desktop shows it, so that a change repaints only that
// part: with thousands of windows below the bar, opening a panel must not draw them all again.
// Nothing changed costs a comparison of a few numbers; a change of the windows, one pass over them.
class ShownRevisions {
public:
    // Where what changed shows, by the parts of the desktop.
    struct Difference {
        // What lies under everything else changed (the screen, the windows below the bar, System
        // Settings, the permissions and the browser's notice): the whole desktop.
        bool everything = false;
        // The menu bar and its items.
        bool bar = false;
        // Windows above the bar (menus, popovers, Stashbay's panel) that changed: where each showed
        // and where it shows, in the screen's points.
        std::vector<cg::Rect> windows;
        // The tooltip changed: the one shown before and the one shown now, where there was one.
        std::vector<ns::Application::ToolTip> toolTips;

        bool any() const { return everything || bar || !windows.empty() || !toolTips.empty(); }
    };

    // What changed since the last look, which this one becomes; at the first look, everything.
    Difference look(const sim::World& world, const SystemSettingsWindow& settings);

private:
    // A window above the bar as last seen: which it was (front to back), its revision, and where
    // it showed, if it did.
    struct AboveBar {
        sim::WindowNumber number = 0;
        std::uint64_t revision = 0;
        std::optional<cg::Rect> shows;
    };
    // Compares the windows with those seen, into `difference`.
    void lookAtWindows(const sim::World& world, std::uint64_t seenRevision, Difference& difference);

    bool looked_ = false;
    sim::World::Revisions world_;
    std::uint64_t settings_ = 0;
    std::uint64_t loginItem_ = 0;
    std::uint64_t toolTip_ = 0;
    std::optional<ns::Application::ToolTip> toolTipShown_;
    // The windows below the bar and on it: one gone shows as a count that changed.
    std::size_t belowBar_ = 0;
    std::size_t onBar_ = 0;
    // Whether a window of Stashbay's shows above the bar: its item shows selected then.
    bool stashbayAbove_ = false;
    std::vector<AboveBar> aboveBar_;
    // The look being taken, kept for its buffer.
    std::vector<AboveBar> looking_;
};

}  // namespace desktop
