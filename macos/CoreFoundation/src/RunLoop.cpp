#include "macos/CoreFoundation/RunLoop.hpp"

#include "macos/sim/World.hpp"

#include <algorithm>

namespace cf {

RunLoopRef runLoopGetMain() {
    auto* world = sim::World::currentOrNull();
    return world ? world->events().mainRunLoop() : nullptr;
}

void runLoopAddSource(const RunLoopRef& loop, const RunLoopSourceRef& source, const RunLoopMode& mode) {
    if (loop && source) loop->add(source, mode);
}

void runLoopRemoveSource(const RunLoopRef& loop, const RunLoopSourceRef& source, const RunLoopMode& mode) {
    if (loop && source) loop->remove(source, mode);
}

bool runLoopContainsSource(const RunLoopRef& loop, const RunLoopSourceRef& source, const RunLoopMode& mode) {
    return loop && source && loop->contains(source, mode);
}

}  // namespace cf
