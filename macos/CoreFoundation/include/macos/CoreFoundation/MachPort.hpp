#pragma once

#include "macos/sim/MachPort.hpp"
#include "macos/sim/RunLoop.hpp"

#include <cstdint>
#include <memory>

namespace cf {

using Index = std::int64_t;

// Allocators are not modelled; the default one is the only value.
struct Allocator;
using AllocatorRef = const Allocator*;
inline constexpr AllocatorRef allocatorDefault = nullptr;

// A mach port: what an event tap is to its owner (the world's port, see sim::MachPort).
using MachPort = sim::MachPort;
using MachPortRef = sim::MachPortRef;

// What a run loop services (the world's, see sim::RunLoopSource).
using RunLoopSource = sim::RunLoopSource;
using RunLoopSourceRef = sim::RunLoopSourceRef;

// Invalidating a port also invalidates the run-loop sources made from it, which thereby leave
// every run loop. A null port is ignored.
void machPortInvalidate(const MachPortRef& port);
bool machPortIsValid(const MachPortRef& port);
// A source that services `port` on a run loop; null for a null or invalid port, or when the
// world's fault switch makes it fail.
RunLoopSourceRef machPortCreateRunLoopSource(AllocatorRef allocator, const MachPortRef& port, Index order);

}  // namespace cf
