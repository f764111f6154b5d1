// The event taps: making them, switching them on and off, and the system switching them off.

#include "macos/sim/EventSystem.hpp"
#include "macos/sim/World.hpp"
#include "stashbay/runtime/Executor.hpp"

#include <algorithm>

namespace sim {

EventSystem::TapKey EventSystem::keyOf(const TapPoint& point) {
    if (point.kind == TapPoint::Kind::process) return {1, point.pid};
    return {0, static_cast<std::int64_t>(point.location)};
}

MachPortRef EventSystem::createTap(TapPoint point, cg::EventTapPlacement placement, cg::EventTapOptions options,
                                   cg::EventMask mask, cg::EventTapCallBack callback, void* userInfo) {
    if (!callback || !world_.permissions().accessibility || world_.faults().eventTapCreationFails) return nullptr;
    purgeTaps();
    auto port = std::make_shared<MachPort>();
    Tap tap;
    tap.port = port;
    tap.point = point;
    tap.listenOnly = options == cg::EventTapOptions::listenOnly;
    tap.mask = mask;
    tap.callback = callback;
    tap.userInfo = userInfo;
    taps_.emplace(port->id(), tap);
    auto& list = order_[keyOf(point)];
    if (placement == cg::EventTapPlacement::headInsert)
        list.insert(list.begin(), port->id());
    else
        list.push_back(port->id());
    return port;
}

EventSystem::Tap* EventSystem::liveTap(std::uint64_t id) {
    auto it = taps_.find(id);
    if (it == taps_.end()) return nullptr;
    auto port = it->second.port.lock();
    return port && port->isValid() ? &it->second : nullptr;
}

const EventSystem::Tap* EventSystem::liveTap(std::uint64_t id) const {
    return const_cast<EventSystem*>(this)->liveTap(id);
}

void EventSystem::purgeTaps() {
    std::erase_if(taps_, [](const auto& entry) {
        auto port = entry.second.port.lock();
        return !port || !port->isValid();
    });
    for (auto& [key, ids] : order_) std::erase_if(ids, [this](std::uint64_t id) { return !taps_.contains(id); });
}

void EventSystem::setTapEnabled(const MachPort& port, bool enabled) {
    if (Tap* tap = liveTap(port.id())) tap->enabled = enabled;
}

bool EventSystem::isTapEnabled(const MachPort& port) const {
    const Tap* tap = liveTap(port.id());
    return tap && tap->enabled;
}

std::size_t EventSystem::liveTapCount() const {
    return static_cast<std::size_t>(
        std::count_if(taps_.begin(), taps_.end(), [this](const auto& entry) { return liveTap(entry.first); }));
}

bool EventSystem::disableTap(const MachPortRef& port, cg::EventType reason) {
    Tap* tap = port ? liveTap(port->id()) : nullptr;
    if (!tap) return false;
    tap->enabled = false;
    notifyDisabled(port->id(), reason);
    return true;
}

std::size_t EventSystem::disableTaps(TapPoint point, cg::EventType reason) {
    auto it = order_.find(keyOf(point));
    if (it == order_.end()) return 0;
    std::size_t count = 0;
    for (auto id : it->second) {
        Tap* tap = liveTap(id);
        if (!tap || !tap->enabled) continue;
        tap->enabled = false;
        notifyDisabled(id, reason);
        ++count;
    }
    return count;
}

std::vector<std::uint64_t> EventSystem::stallingTaps(const cg::Event& event) {
    std::vector<std::uint64_t> out;
    // Stashbay makes the taps; its trust is the world's Accessibility permission.
    if (world_.permissions().accessibility) return out;
    auto it = order_.find(keyOf(TapPoint::at(cg::EventTapLocation::hid)));
    if (it == order_.end()) return out;
    for (auto id : it->second) {
        const Tap* tap = liveTap(id);
        if (tap && tap->enabled && !tap->listenOnly && (tap->mask & cg::eventMaskBit(event.type()))) out.push_back(id);
    }
    return out;
}

void EventSystem::releaseHeldInput(const std::vector<std::uint64_t>& stalling) {
    for (auto id : stalling) {
        if (Tap* tap = liveTap(id); tap && tap->enabled) {
            tap->enabled = false;
            notifyDisabled(id, cg::EventType::tapDisabledByTimeout);
        }
    }
    // After the notices, in one job: the hold ends there, so nothing that came in meanwhile can
    // overtake what was held. An event that meets another stalling tap starts a new hold, and
    // those behind it wait again.
    runtime::mainExecutor().enqueue(nullptr, [alive = std::weak_ptr<int>(alive_), this] {
        if (alive.expired()) return;
        holdingInput_ = false;
        auto held = std::move(heldInput_);
        heldInput_.clear();
        for (auto& h : held) route(h.serial, h.entry, 0, std::move(h.event));
    });
}

void EventSystem::notifyDisabled(std::uint64_t id, cg::EventType reason) {
    runtime::mainExecutor().enqueue(nullptr, [alive = std::weak_ptr<int>(alive_), this, id, reason] {
        if (alive.expired()) return;
        Tap* tap = liveTap(id);
        if (!tap) return;
        auto port = tap->port.lock();
        if (!mainRunLoop_->services(*port)) return;
        const auto callback = tap->callback;
        void* const userInfo = tap->userInfo;
        auto notice = std::make_shared<cg::Event>(reason, pointerLocation(), nullptr);
        callback(cg::EventTapProxy{id}, reason, notice, userInfo);
    });
}

}  // namespace sim
