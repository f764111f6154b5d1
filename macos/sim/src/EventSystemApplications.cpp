// The simulated applications' own answers to the events delivered to them: their queues, a
// Command-drag of an item, a press, a click and the keys of an open menu.

#include "macos/sim/EventSystem.hpp"

#include "EventKinds.hpp"
#include "macos/sim/World.hpp"
#include "stashbay/runtime/Executor.hpp"

namespace sim {

void EventSystem::deliver(std::uint64_t serial, EventEntry entry, ProcessID pid, cg::EventRef event, bool tapsPending) {
    if (!world_.processes().find(pid)) {
        record(serial, entry, EventRoute::Outcome::noTarget, pid, event);
        return;
    }
    if (!tapsPending) record(serial, entry, EventRoute::Outcome::delivered, pid, event);
    if (deliveryObserver_) {
        // Observers may replace themselves; call a copy.
        auto observer = deliveryObserver_;
        observer(pid, event);
    }
    auto& app = applications_[pid];
    app.queue.push_back(Queued{serial, entry, std::move(event), tapsPending});
    if (app.drainScheduled) return;
    app.drainScheduled = true;
    runtime::mainExecutor().enqueue(nullptr, [alive = std::weak_ptr<int>(alive_), this, pid] {
        if (!alive.expired()) drain(pid);
    });
}

void EventSystem::drain(ProcessID pid) {
    auto it = applications_.find(pid);
    if (it == applications_.end()) return;
    auto& app = it->second;
    app.drainScheduled = false;
    while (!app.queue.empty()) {
        if (!world_.processes().find(pid)) {
            app.queue.clear();
            return;
        }
        // A hung application leaves its queue alone; the next delivery tries again.
        const auto* behaviour = world_.behaviourOf(pid);
        if (behaviour && behaviour->hung) return;
        auto queued = std::move(app.queue.front());
        app.queue.pop_front();
        if (queued.tapsPending) {
            if (!runTaps(TapPoint::process(pid), queued.event, queued.serial, queued.entry)) continue;
            record(queued.serial, queued.entry, EventRoute::Outcome::delivered, pid, queued.event);
        }
        handle(pid, queued);
    }
}

std::optional<WindowNumber> EventSystem::windowUnder(const cg::Event& event) const {
    if (auto window = windowOf(event)) return window;
    if (const auto* hit = world_.windowServer().hitTest(event.location())) return hit->number;
    return std::nullopt;
}

std::optional<StatusItemID> EventSystem::itemMovePressed(ProcessID pid, const cg::Event& event) const {
    if (event.type() != cg::EventType::leftMouseDown || !(event.flags() & cg::eventFlagMaskCommand))
        return std::nullopt;
    const auto window = windowUnder(event);
    if (const auto* item = window ? world_.statusItemForWindow(*window) : nullptr; item && item->owner == pid)
        return item->id;
    return std::nullopt;
}

void EventSystem::noteItemDrag(ProcessID pid, const cg::Event& event) {
    if (isButtonUp(event.type())) draggedItem_.reset();
    if (event.type() != cg::EventType::leftMouseDown) return;
    draggedItem_.reset();
    if (auto item = itemMovePressed(pid, event)) draggedItem_ = DraggedItem{*item, event.location()};
}

std::optional<EventSystem::ItemDrag> EventSystem::itemDrag() const {
    if (!draggedItem_ || !isButtonDown(cg::MouseButton::left) || !world_.statusItem(draggedItem_->item))
        return std::nullopt;
    ItemDrag drag{draggedItem_->item, draggedItem_->pressedAt, pointerLocation(), std::nullopt};
    const auto* hit = world_.windowServer().hitTest(drag.pointer);
    if (const auto* item = hit ? world_.statusItemForWindow(hit->number) : nullptr; item && item->id != drag.item)
        drag.over = item->id;
    return drag;
}

void EventSystem::handle(ProcessID pid, const Queued& queued) {
    handled_.push_back(HandledEvent{pid, queued.serial, queued.event});
    noteItemDrag(pid, *queued.event);
    if (auto custom = handlers_.find(pid); custom != handlers_.end()) {
        auto handler = custom->second;
        handler(queued.event);
        return;
    }
    const auto& event = *queued.event;
    using T = cg::EventType;
    const auto type = event.type();
    // A click sent straight to this application reaches no other; its own open menu closes.
    if (queued.entry == EventEntry::process && cg::isMouseDownType(type)) world_.noteMouseDown(event.location());

    auto& app = applications_[pid];
    const auto window = windowUnder(event);
    const StatusItem* item = window ? world_.statusItemForWindow(*window) : nullptr;

    // The open menu tracks the pointer and the keys a menu takes.
    if (cg::isKeyboardEventType(type) && isMenuKey(event)) {
        if (auto open = world_.openMenuItem(); open && type == T::keyDown && world_.statusItem(*open)->owner == pid)
            world_.menuKeyDown(keyCodeOf(event));
        return;
    }
    if (window && isMenuWindow(world_, *window)) {
        if (type == T::mouseMoved || type == T::leftMouseDragged) world_.menuPointerMoved(event.location());
        if (type == T::leftMouseUp) world_.menuReleased(event.location());
        app.press.reset();
        return;
    }

    if (type == T::leftMouseDown || type == T::rightMouseDown) {
        if (item && item->owner == pid) {
            bool command = type == T::leftMouseDown && (event.flags() & cg::eventFlagMaskCommand);
            app.press = PendingPress{item->id, type == T::rightMouseDown, command};
        } else {
            app.press.reset();
        }
        return;
    }
    if (type != T::leftMouseUp && type != T::rightMouseUp) return;
    // A release with no press of its own (a second delivery of the same release) does nothing.
    if (!app.press) return;
    auto press = *app.press;
    app.press.reset();
    if (press.right != (type == T::rightMouseUp)) return;
    if (press.command) {
        if (item && item->id != press.item) world_.requestMove(press.item, item->id);
        return;
    }
    world_.wake(press.item);
    // A right click always opens the menu; a left click does what a press of the item does.
    if (press.right)
        world_.openMenu(press.item, World::MenuTrigger::click);
    else
        world_.pressItem(press.item, World::MenuTrigger::click);
}

}  // namespace sim
