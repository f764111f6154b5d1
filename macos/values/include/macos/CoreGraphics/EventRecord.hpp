#pragma once

// An event as the window server carries it: its type, location, flags and integer fields, and the
// source it names. Plain values: the CoreGraphics stand-in makes, reads and posts them, and the
// world routes them.

#include "macos/CoreGraphics/Geometry.hpp"

#include <cstdint>
#include <map>
#include <memory>

namespace cg {

// The platform's raw event type numbers. Any raw value may be carried, so the enumeration is
// open: static_cast a number to it.
enum class EventType : std::uint32_t {
    null = 0,
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
    // What a tap's callback is told when the system switched the tap off.
    tapDisabledByTimeout = 0xFFFFFFFE,
    tapDisabledByUserInput = 0xFFFFFFFF,
};

constexpr std::uint32_t rawValue(EventType type) { return static_cast<std::uint32_t>(type); }

// Bit n set: events of type n. A type of 64 or more has no bit.
using EventMask = std::uint64_t;
constexpr EventMask eventMaskBit(EventType type) {
    return rawValue(type) < 64 ? EventMask{1} << rawValue(type) : EventMask{0};
}

bool isMouseEventType(EventType type);
bool isMouseDownType(EventType type);
bool isKeyboardEventType(EventType type);

using EventFlags = std::uint64_t;
inline constexpr EventFlags eventFlagMaskShift = 0x20000;
inline constexpr EventFlags eventFlagMaskControl = 0x40000;
inline constexpr EventFlags eventFlagMaskAlternate = 0x80000;
inline constexpr EventFlags eventFlagMaskCommand = 0x100000;

enum class MouseButton : std::uint32_t { left = 0, right = 1, center = 2 };

// Integer fields of an event. Open like EventType: the window field 51 has no name.
enum class EventField : std::uint32_t {
    mouseEventClickState = 1,
    mouseEventButtonNumber = 3,
    keyboardEventAutorepeat = 8,
    keyboardEventKeycode = 9,
    // A scroll: lines (wheel notches) and points, axis 1 vertical, axis 2 horizontal; positive
    // is up and left. Continuous for a trackpad, whose points are exact.
    scrollWheelEventDeltaAxis1 = 11,
    scrollWheelEventDeltaAxis2 = 12,
    scrollWheelEventIsContinuous = 88,
    scrollWheelEventPointDeltaAxis1 = 96,
    scrollWheelEventPointDeltaAxis2 = 97,
    eventTargetUnixProcessID = 40,
    eventSourceUnixProcessID = 41,
    eventSourceUserData = 42,
    mouseEventWindowUnderMousePointer = 91,
    mouseEventWindowUnderMousePointerThatCanHandleThisEvent = 92,
};

// Where an event enters, or a tap listens, in the window server's stream: as input arrives
// from the hardware, where it enters the login session, and after the session annotated it.
enum class EventTapLocation : std::uint32_t { hid = 0, session = 1, annotatedSession = 2 };

class EventSource;
using EventSourceRef = std::shared_ptr<EventSource>;

// One event. Handles are shared: the platform's reference semantics, so a tag read from the
// object's address names the same event wherever the handle travels; a copy is a new event.
class Event {
public:
    Event(EventType type, Point location, EventSourceRef source);

    EventType type() const { return type_; }
    void setType(EventType type) { type_ = type; }
    Point location() const { return location_; }
    void setLocation(Point p) { location_ = p; }
    EventFlags flags() const { return flags_; }
    void setFlags(EventFlags flags) { flags_ = flags; }
    // Fields never set read as 0.
    std::int64_t integerValue(EventField field) const;
    void setIntegerValue(EventField field, std::int64_t value);
    const std::map<std::uint32_t, std::int64_t>& fields() const { return fields_; }
    const EventSourceRef& source() const { return source_; }

    // A new event with the same contents and source.
    std::shared_ptr<Event> copy() const;

private:
    EventType type_;
    Point location_;
    EventFlags flags_ = 0;
    std::map<std::uint32_t, std::int64_t> fields_;
    EventSourceRef source_;
};
using EventRef = std::shared_ptr<Event>;

}  // namespace cg
