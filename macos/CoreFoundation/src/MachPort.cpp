#include "macos/CoreFoundation/MachPort.hpp"

#include "macos/sim/World.hpp"

namespace cf {

void machPortInvalidate(const MachPortRef& port) {
    if (port) port->invalidate();
}

bool machPortIsValid(const MachPortRef& port) { return port && port->isValid(); }

RunLoopSourceRef machPortCreateRunLoopSource(AllocatorRef, const MachPortRef& port, Index order) {
    if (!port || !port->isValid()) return nullptr;
    auto* world = sim::World::currentOrNull();
    if (world && world->faults().runLoopSourceCreationFails) return nullptr;
    return std::make_shared<RunLoopSource>(port, order);
}

}  // namespace cf
