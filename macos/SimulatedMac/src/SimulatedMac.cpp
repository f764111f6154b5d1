#include "macos/SimulatedMac/SimulatedMac.hpp"

#include "macos/AppKit/SystemNotificationCenters.hpp"
#include "macos/CoreGraphics/WindowImage.hpp"
#include "macos/Foundation/FileManager.hpp"
#include "macos/sim/BootReset.hpp"

#include <cstdio>
#include <cstdlib>

namespace sim {

SimulatedMac::SimulatedMac(const Scenario& scenario, Clock clock)
    : notificationCenters_(std::make_unique<ns::SystemNotificationCenters>()) {
    if (clock == Clock::manual)
        manualLoop_.emplace();
    else
        systemLoop_ = std::make_unique<runtime::EventLoop>(std::make_shared<runtime::SystemClock>());
    boot(scenario);
    // Only once booted: a boot that throws leaves no source pointing at this half-made Mac.
    ns::FileManager::defaultManager().setRandomSource([this] { return random_(); });
}

SimulatedMac::~SimulatedMac() {
    shutDown();
    ns::FileManager::defaultManager().setRandomSource(nullptr);
}

runtime::ManualLoop& SimulatedMac::loop() {
    if (!manualLoop_) {
        std::fprintf(stderr, "this simulated Mac runs on the system clock, not in virtual time\n");
        std::abort();
    }
    return *manualLoop_;
}

runtime::EventLoop& SimulatedMac::eventLoop() { return manualLoop_ ? manualLoop_->loop() : *systemLoop_; }

World& SimulatedMac::world() {
    if (!world_) {
        std::fprintf(stderr, "this simulated Mac is shut down: it has no world\n");
        std::abort();
    }
    return *world_;
}

World& SimulatedMac::restart(const Scenario& scenario) {
    shutDown();
    boot(scenario);
    return *world_;
}

void SimulatedMac::boot(const Scenario& scenario) {
    world_ = std::make_unique<World>(scenario);
    world_->setNotificationCenters(notificationCenters_.get());
    random_.seed(0);
    // Each stand-in's shared objects as at boot, each put back by the reset it registered where it
    // lives: no observers, empty defaults and no login item in memory (the app points them at
    // their real files afterwards), the build's own bundle information, a whole disk, no
    // application object.
    BootReset::boot();
    // The window-image function is found by name at run time, so its library must be in the
    // process before anything looks for it.
    cg::loadWindowImageLibrary();
}

void SimulatedMac::shutDown() {
    if (!world_) return;
    // What goes with the world: the centres' observers, faults a test injected, the application
    // object.
    BootReset::shutDown();
    world_.reset();
}

}  // namespace sim
