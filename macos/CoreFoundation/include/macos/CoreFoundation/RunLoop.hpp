#pragma once

#include "macos/CoreFoundation/MachPort.hpp"
#include "macos/sim/RunLoop.hpp"

namespace cf {

using RunLoopMode = sim::RunLoopMode;
inline constexpr const char* runLoopDefaultMode = sim::runLoopDefaultMode;
// The set of modes a source added in it is serviced in: every mode the main loop runs in.
inline constexpr const char* runLoopCommonModes = sim::runLoopCommonModes;

// A run loop and the sources registered on it, by mode (the world's, see sim::RunLoop).
using RunLoop = sim::RunLoop;
using RunLoopRef = sim::RunLoopRef;

// The main thread's run loop in the current world; null when there is no world.
RunLoopRef runLoopGetMain();
// Null loops and sources are ignored.
void runLoopAddSource(const RunLoopRef& loop, const RunLoopSourceRef& source, const RunLoopMode& mode);
void runLoopRemoveSource(const RunLoopRef& loop, const RunLoopSourceRef& source, const RunLoopMode& mode);
bool runLoopContainsSource(const RunLoopRef& loop, const RunLoopSourceRef& source, const RunLoopMode& mode);

}  // namespace cf
