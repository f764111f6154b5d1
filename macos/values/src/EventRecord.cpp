#include "macos/CoreGraphics/EventRecord.hpp"

#include <utility>

namespace cg {

bool isMouseEventType(EventType type) {
    auto raw = rawValue(type);
    return (raw >= rawValue(EventType::leftMouseDown) && raw <= rawValue(EventType::rightMouseDragged)) ||
           (raw >= rawValue(EventType::otherMouseDown) && raw <= rawValue(EventType::otherMouseDragged));
}

bool isMouseDownType(EventType type) {
    return type == EventType::leftMouseDown || type == EventType::rightMouseDown || type == EventType::otherMouseDown;
}

bool isKeyboardEventType(EventType type) {
    return type == EventType::keyDown || type == EventType::keyUp || type == EventType::flagsChanged;
}

Event::Event(EventType type, Point location, EventSourceRef source)
    : type_(type), location_(location), source_(std::move(source)) {}

std::int64_t Event::integerValue(EventField field) const {
    auto it = fields_.find(static_cast<std::uint32_t>(field));
    return it == fields_.end() ? 0 : it->second;
}

void Event::setIntegerValue(EventField field, std::int64_t value) {
    fields_[static_cast<std::uint32_t>(field)] = value;
}

std::shared_ptr<Event> Event::copy() const { return std::make_shared<Event>(*this); }

}  // namespace cg
