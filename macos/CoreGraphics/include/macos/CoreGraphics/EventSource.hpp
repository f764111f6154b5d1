#pragma once

#include "macos/CoreGraphics/Event.hpp"
#include "macos/CoreGraphics/EventSourceRecord.hpp"

namespace cg {

// Null when the world's fault switch is on. Every source made is recorded by the world.
EventSourceRef eventSourceCreate(EventSourceStateID state);
// Null sources are ignored; their readers give the defaults' zero values.
void eventSourceSetLocalEventsFilterDuringSuppressionState(const EventSourceRef& source, EventFilterMask filter,
                                                           EventSuppressionState state);
EventFilterMask eventSourceGetLocalEventsFilterDuringSuppressionState(const EventSourceRef& source,
                                                                      EventSuppressionState state);
// Negative intervals count as 0.
void eventSourceSetLocalEventsSuppressionInterval(const EventSourceRef& source, double seconds);
double eventSourceGetLocalEventsSuppressionInterval(const EventSourceRef& source);
// Whether `button` is down now. Every state reads the window server's view of the buttons, which
// the user's input and events posted at the three points move; false without a world.
bool eventSourceButtonState(EventSourceStateID state, MouseButton button);

}  // namespace cg
