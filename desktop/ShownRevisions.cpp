#include "ShownRevisions.hpp"

#include "ItemsOnBar.hpp"

#include "macos/ServiceManagement/AppService.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace desktop {

namespace {

// The part of the desktop that shows what one of the world's revisions counts.
enum class Part { everything, bar, windows };

struct WorldRevision {
    std::uint64_t sim::World::Revisions::*count;
    Part shownIn;
};

constexpr WorldRevision worldRevisions[] = {
    // The screen is under everything; System Settings shows the permissions and the browser's
    // notice the last address opened.
    {&sim::World::Revisions::screens, Part::everything},
    {&sim::World::Revisions::permissions, Part::everything},
    // The bar shows the items, the frontmost application's name and a Command-drag.
    {&sim::World::Revisions::menuBar, Part::bar},
    {&sim::World::Revisions::applications, Part::bar},
    {&sim::World::Revisions::itemDrag, Part::bar},
    // Each window counts its own changes too: they are looked at one by one.
    {&sim::World::Revisions::windows, Part::windows},
};

constexpr bool eachNamedOnce() {
    for (std::size_t i = 0; i < std::size(worldRevisions); ++i)
        for (std::size_t j = i + 1; j < std::size(worldRevisions); ++j)
            if (worldRevisions[i].count == worldRevisions[j].count) return false;
    return true;
}
// Every field is a count that the table names once: a revision added to the world fails here
// until it is given the part that shows it, rather than being compared by no one.
static_assert(eachNamedOnce() && sizeof(sim::World::Revisions) == std::size(worldRevisions) * sizeof(std::uint64_t),
              "each of the world's revisions names the part of the desktop that shows it");

}  // namespace

ShownRevisions::Difference ShownRevisions::look(const sim::World& world, const SystemSettingsWindow& settings) {
    Difference difference;
    const auto revisions = world.revisions();
    const auto settingsChanges = settings.changeCount();
    const auto loginItemChanges = sm::AppService::mainApp().changeCount();
    const auto& app = ns::Application::shared();
    // System Settings shows the login item's status.
    difference.everything = !looked_ || settingsChanges != settings_ || loginItemChanges != loginItem_;
    bool windowsChanged = !looked_;
    for (const auto& [count, part] : worldRevisions) {
        if (revisions.*count == world_.*count) continue;
        switch (part) {
            case Part::everything: difference.everything = true; break;
            case Part::bar: difference.bar = true; break;
            case Part::windows: windowsChanged = true; break;
        }
    }
    if (windowsChanged) lookAtWindows(world, world_.windows, difference);
    if (!looked_ || app.toolTipRevision() != toolTip_) {
        if (toolTipShown_) difference.toolTips.push_back(*toolTipShown_);
        toolTipShown_ = app.toolTip();
        if (toolTipShown_) difference.toolTips.push_back(*toolTipShown_);
    }
    looked_ = true;
    world_ = revisions;
    settings_ = settingsChanges;
    loginItem_ = loginItemChanges;
    toolTip_ = app.toolTipRevision();
    return difference;
}

void ShownRevisions::lookAtWindows(const sim::World& world, std::uint64_t seenRevision, Difference& difference) {
    const auto self = world.processes().selfPid();
    std::size_t belowBar = 0;
    std::size_t onBar = 0;
    bool stashbayAbove = false;
    looking_.clear();
    for (const auto* w : world.windowServer().ordered()) {
        const bool changed = w->revision > seenRevision;
        if (w->layer < sim::WindowLevel::statusItem) {
            ++belowBar;
            difference.everything = difference.everything || changed;
        } else if (w->layer == sim::WindowLevel::statusItem) {
            ++onBar;
            difference.bar = difference.bar || changed;
        } else {
            looking_.push_back({w->number, w->revision, w->onScreen ? std::optional(w->bounds) : std::nullopt});
            stashbayAbove = stashbayAbove || selectsStashbaysItem(*w, self);
        }
    }
    difference.everything = difference.everything || belowBar != belowBar_;
    difference.bar = difference.bar || onBar != onBar_ || stashbayAbove != stashbayAbove_;
    // A Command-drag shows where a release would leave the item: over the item whose window is
    // under the pointer, which a window above the bar may hide.
    difference.bar = difference.bar || dragOnBar(world).has_value();
    // Front to back: a window that changed, or whose place in that order did, is drawn again where
    // it was and where it is.
    for (std::size_t i = 0; i < std::max(aboveBar_.size(), looking_.size()); ++i) {
        const AboveBar* was = i < aboveBar_.size() ? &aboveBar_[i] : nullptr;
        const AboveBar* is = i < looking_.size() ? &looking_[i] : nullptr;
        if (was && is && was->number == is->number && was->revision == is->revision) continue;
        if (was && was->shows) difference.windows.push_back(*was->shows);
        if (is && is->shows) difference.windows.push_back(*is->shows);
    }
    belowBar_ = belowBar;
    onBar_ = onBar;
    stashbayAbove_ = stashbayAbove;
    std::swap(aboveBar_, looking_);
}

}  // namespace desktop
