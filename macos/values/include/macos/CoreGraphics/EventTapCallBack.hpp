#pragma once

// What an event tap is made with and what its callback is called with: plain types the
// CoreGraphics stand-in takes and the world keeps with each tap.

#include "macos/CoreGraphics/EventRecord.hpp"

#include <cstdint>

namespace cg {

enum class EventTapPlacement : std::uint32_t { headInsert = 0, tailAppend = 1 };
// An active tap may drop or replace what it sees; a listen-only tap only watches.
enum class EventTapOptions : std::uint32_t { defaultTap = 0, listenOnly = 1 };

// Names the tap a callback runs for; opaque to the callback.
struct EventTapProxy {
    std::uint64_t tap = 0;
};

// Called on the main run loop with a copy of each event the tap sees (or with one of the two
// "tap disabled" types). Returns the event to pass on, or null to drop it; an active tap's
// answer counts, a listen-only tap's is ignored.
using EventTapCallBack = EventRef (*)(EventTapProxy proxy, EventType type, const EventRef& event, void* userInfo);

}  // namespace cg
