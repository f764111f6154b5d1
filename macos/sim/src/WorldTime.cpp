// The world's scheduled actions and its virtual time: actions at an instant or at an application's
// Nth accessibility call, and the time a synchronous platform call spends.

#include "macos/sim/World.hpp"
#include "stashbay/runtime/EventLoop.hpp"

#include <algorithm>
#include <vector>

namespace sim {

void World::schedule(runtime::Duration delay, std::function<void()> action) {
    auto& loop = runtime::EventLoop::current();
    auto seq = nextScheduled_++;
    auto due = loop.clock().now() + delay;
    auto timer = loop.scheduleTimer(due, [this, seq] {
        auto it = scheduled_.find(seq);
        if (it == scheduled_.end()) return;
        auto action = std::move(it->second.action);
        scheduled_.erase(it);
        action();
    });
    scheduled_.emplace(seq, ScheduledAction{due, timer, std::move(action)});
}

void World::perform(const ScriptedAction& action) {
    switch (action.kind) {
        case ScriptedAction::Kind::quit: quitApplication(action.pid); break;
        case ScriptedAction::Kind::hang:
            if (processes_.find(action.pid)) behaviours_[action.pid].hung = true;
            break;
        case ScriptedAction::Kind::removeStatusItem:
            if (auto items = statusItemsOf(action.pid); action.statusItem < items.size())
                removeStatusItem(items[action.statusItem]->id);
            break;
    }
}

void World::spendTime(runtime::Duration d) {
    auto& loop = runtime::EventLoop::current();
    auto& clock = loop.clock();
    // On the system clock a scripted cost takes no time at all, so nothing falls inside it.
    if (!clock.isManual()) return;
    const auto end = clock.now() + std::max(d, runtime::Duration::zero());
    for (;;) {
        // The earliest action due within the span; the first scheduled among equal instants.
        auto next = scheduled_.end();
        for (auto it = scheduled_.begin(); it != scheduled_.end(); ++it) {
            if (it->second.due <= end && (next == scheduled_.end() || it->second.due < next->second.due)) next = it;
        }
        if (next == scheduled_.end()) break;
        if (next->second.due > clock.now()) clock.consume(next->second.due - clock.now());
        loop.cancelTimer(next->second.timer);
        auto action = std::move(next->second.action);
        scheduled_.erase(next);
        action();
    }
    if (end > clock.now()) clock.consume(end - clock.now());
}

void World::atAccessibilityCall(ProcessID pid, std::uint64_t n, std::function<void()> action) {
    atAccessibilityCall_.emplace(std::pair(pid, n), std::move(action));
}

void World::noteAccessibilityCall(ProcessID pid) {
    auto n = ++accessibilityCalls_[pid];
    auto [first, last] = atAccessibilityCall_.equal_range(std::pair(pid, n));
    std::vector<std::function<void()>> due;
    for (auto it = first; it != last; ++it) due.push_back(std::move(it->second));
    atAccessibilityCall_.erase(first, last);
    for (auto& action : due) action();
}

std::uint64_t World::accessibilityCallCount(ProcessID pid) const {
    auto it = accessibilityCalls_.find(pid);
    return it == accessibilityCalls_.end() ? 0 : it->second;
}

}  // namespace sim
