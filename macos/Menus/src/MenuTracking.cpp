#include "macos/Menus/MenuTracking.hpp"

#include "macos/KeyCodes/KeyCode.hpp"

#include <algorithm>
#include <iterator>

namespace ns {

bool MenuTracking::isMenuKey(std::uint16_t keyCode) {
    switch (keyCode) {
        case keycode::returnKey:
        case keycode::enter:
        case keycode::escape:
        case keycode::leftArrow:
        case keycode::rightArrow:
        case keycode::downArrow:
        case keycode::upArrow: return true;
        default: return false;
    }
}

MenuTracking::MenuTracking(std::vector<Entry> entries) : entries_(std::move(entries)), lit_(1) {}

const std::vector<MenuTracking::Entry>& MenuTracking::entries(std::size_t level) const {
    const std::vector<Entry>* shown = &entries_;
    for (std::size_t i = 0; i < level && i < openPath_.size(); ++i) shown = &(*shown)[openPath_[i]].submenu;
    return *shown;
}

std::optional<std::size_t> MenuTracking::highlighted(std::size_t level) const {
    return level < lit_.size() ? lit_[level] : std::nullopt;
}

MenuTracking::Outcome MenuTracking::unchanged() const {
    Outcome out;
    out.kept = lit_.size();
    return out;
}

MenuTracking::Change MenuTracking::begin() {
    keptByInput_ = lit_.size();
    return Change{lit_, lit_.size()};
}

MenuTracking::Outcome MenuTracking::finish(const Change& change) const {
    Outcome out;
    // Levels only close through closeFrom, which lowers this to what is left: never more than open.
    out.kept = keptByInput_;
    for (std::size_t level = 0; level < lit_.size(); ++level)
        if (level >= out.kept || change.litBefore[level] != lit_[level]) out.levels.push_back(level);
    const bool windowsChanged = out.kept != change.kept || lit_.size() != change.kept;
    out.kind = windowsChanged || !out.levels.empty() ? Outcome::Kind::changed : Outcome::Kind::unchanged;
    return out;
}

void MenuTracking::cancelRest() {
    resting_.reset();
    ++restTicket_;
}

std::uint64_t MenuTracking::startRest(std::size_t level, std::size_t entry) {
    cancelRest();
    resting_ = std::pair(level, entry);
    return restTicket_;
}

void MenuTracking::closeFrom(std::size_t keep) {
    keep = std::max<std::size_t>(keep, 1);
    if (lit_.size() <= keep) return;
    lit_.resize(keep);
    openPath_.resize(keep - 1);
    keptByInput_ = std::min(keptByInput_, keep);
}

bool MenuTracking::openSubmenuOf(std::size_t level, std::size_t entry) {
    if (lit_.size() != level + 1) return false;
    const auto& here = entries(level);
    if (entry >= here.size() || !here[entry].hasSubmenu()) return false;
    openPath_.push_back(entry);
    lit_.emplace_back();
    return true;
}

void MenuTracking::dim(std::size_t level) {
    if (level + 1 >= lit_.size()) lit_[level].reset();
}

MenuTracking::Outcome MenuTracking::pointerOver(std::size_t level, std::optional<std::size_t> entry) {
    if (level >= lit_.size()) return unchanged();
    // Still resting on the entry whose submenu waits: the wait goes on.
    if (entry && resting_ == std::pair(level, *entry)) return unchanged();
    const Change change = begin();
    cancelRest();
    // The levels deeper than the pointer lose their lit entry, unless a submenu is open from it.
    for (std::size_t deeper = lit_.size(); deeper-- > level + 1;) dim(deeper);
    const auto& here = entries(level);
    std::optional<std::uint64_t> rest;
    if (!entry || *entry >= here.size()) {
        dim(level);
    } else if (!here[*entry].choosable()) {
        closeFrom(level + 1);
        lit_[level].reset();
    } else if (lit_.size() > level + 1 && openPath_[level] == *entry) {
        lit_[level] = *entry;
    } else {
        const bool submenu = here[*entry].hasSubmenu();
        closeFrom(level + 1);
        lit_[level] = *entry;
        if (submenu) rest = startRest(level, *entry);
    }
    Outcome out = finish(change);
    out.restTicket = rest;
    return out;
}

MenuTracking::Outcome MenuTracking::pointerLeft() {
    const Change change = begin();
    cancelRest();
    for (std::size_t level = 0; level < lit_.size(); ++level) dim(level);
    return finish(change);
}

MenuTracking::Outcome MenuTracking::click(std::size_t level, std::size_t entry) {
    if (level >= lit_.size() || entry >= entries(level).size()) return unchanged();
    const Entry& clicked = entries(level)[entry];
    if (!clicked.choosable()) return unchanged();
    cancelRest();
    if (!clicked.hasSubmenu()) return chosen(level, entry);
    if (lit_.size() > level + 1 && openPath_[level] == entry) return unchanged();
    const Change change = begin();
    closeFrom(level + 1);
    lit_[level] = entry;
    openSubmenuOf(level, entry);
    return finish(change);
}

MenuTracking::Outcome MenuTracking::chosen(std::size_t level, std::size_t entry) const {
    Outcome out = unchanged();
    out.kind = Outcome::Kind::chosen;
    out.path.assign(openPath_.begin(), openPath_.begin() + static_cast<std::ptrdiff_t>(level));
    out.path.push_back(entry);
    return out;
}

void MenuTracking::moveHighlight(int step) {
    const auto& here = entries(lit_.size() - 1);
    auto& lit = lit_.back();
    std::vector<std::size_t> choosable;
    for (std::size_t i = 0; i < here.size(); ++i)
        if (here[i].choosable()) choosable.push_back(i);
    if (choosable.empty()) return;
    const auto n = static_cast<std::ptrdiff_t>(choosable.size());
    const auto at = lit ? std::find(choosable.begin(), choosable.end(), *lit) : choosable.end();
    const std::ptrdiff_t index =
        at == choosable.end() ? (step > 0 ? 0 : n - 1) : ((std::distance(choosable.begin(), at) + step) % n + n) % n;
    lit = choosable[static_cast<std::size_t>(index)];
}

void MenuTracking::openHighlighted() {
    const std::size_t deepest = lit_.size() - 1;
    const auto lit = lit_[deepest];
    if (lit && openSubmenuOf(deepest, *lit)) moveHighlight(1);
}

MenuTracking::Outcome MenuTracking::keyDown(std::uint16_t keyCode) {
    if (!isMenuKey(keyCode)) return unchanged();
    const Change change = begin();
    cancelRest();
    const std::size_t deepest = lit_.size() - 1;
    switch (keyCode) {
        case keycode::upArrow: moveHighlight(-1); break;
        case keycode::downArrow: moveHighlight(1); break;
        case keycode::leftArrow: closeFrom(deepest); break;
        case keycode::rightArrow: openHighlighted(); break;
        case keycode::returnKey:
        case keycode::enter: {
            const auto lit = lit_[deepest];
            if (!lit) break;
            if (entries(deepest)[*lit].hasSubmenu()) {
                openHighlighted();
                break;
            }
            return chosen(deepest, *lit);
        }
        case keycode::escape: {
            Outcome out = unchanged();
            out.kind = Outcome::Kind::dismissed;
            return out;
        }
        default: break;
    }
    return finish(change);
}

MenuTracking::Outcome MenuTracking::rested(std::uint64_t ticket) {
    if (!resting_ || ticket != restTicket_) return unchanged();
    const auto [level, entry] = *resting_;
    resting_.reset();
    if (lit_.size() != level + 1 || lit_[level] != entry) return unchanged();
    const Change change = begin();
    openSubmenuOf(level, entry);
    return finish(change);
}

MenuTracking::Outcome MenuTracking::submenusGone(std::size_t keep) {
    const Change change = begin();
    if (std::max<std::size_t>(keep, 1) < lit_.size()) cancelRest();
    closeFrom(keep);
    return finish(change);
}

}  // namespace ns
