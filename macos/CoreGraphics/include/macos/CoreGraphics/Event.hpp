#pragma once

#include "macos/CoreGraphics/EventRecord.hpp"

namespace cg {

// A null event (type 0) at the pointer's location; null when the world's fault switch is on.
// The source may be null.
EventRef eventCreate(const EventSourceRef& source);
// A mouse event of `type` for `button`, click state 0, no flags; null when the fault switch is on.
EventRef eventCreateMouseEvent(const EventSourceRef& source, EventType type, Point location, MouseButton button);
// Null for a null event or when the copy fault is on.
EventRef eventCreateCopy(const EventRef& event);
// The source the event was made from; null when it had none.
EventSourceRef eventCreateSourceFromEvent(const EventRef& event);

// Readers give the platform's zero values for a null event; writers ignore one.
EventType eventGetType(const EventRef& event);
void eventSetType(const EventRef& event, EventType type);
Point eventGetLocation(const EventRef& event);
void eventSetLocation(const EventRef& event, Point location);
EventFlags eventGetFlags(const EventRef& event);
void eventSetFlags(const EventRef& event, EventFlags flags);
std::int64_t eventGetIntegerValueField(const EventRef& event, EventField field);
void eventSetIntegerValueField(const EventRef& event, EventField field, std::int64_t value);

// Posting. The event is copied as it is now and routed later, as a job on the main loop: a poster
// never sees its event delivered inside the call. At the HID point it passes the HID, session and
// annotated-session taps; at the session point the last two; to a process only that process's
// taps, when the process reads its queue. A null event is ignored, and so is every event while the poster lacks
// Accessibility trust: it goes nowhere and nobody is told.
void eventPost(EventTapLocation location, const EventRef& event);
void eventPostToPid(std::int32_t pid, const EventRef& event);

}  // namespace cg
