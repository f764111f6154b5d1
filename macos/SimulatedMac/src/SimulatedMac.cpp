#include "macos/SimulatedMac/SimulatedMac.hpp"

#include "macos/AppKit/Application.hpp"
#include "macos/AppKit/SystemNotificationCenters.hpp"
#include "macos/AppKit/Workspace.hpp"
#include "macos/CoreGraphics/WindowImage.hpp"
#include "macos/Foundation/Bundle.hpp"
#include "macos/Foundation/FileManager.hpp"
#include "macos/Foundation/NotificationCenter.hpp"
#include "macos/Foundation/UserDefaults.hpp"
#include "macos/ServiceManagement/AppService.hpp"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

// Observers left by an earlier Mac must not see this one's changes.
void clearObservers() {
    ns::NotificationCenter::defaultCenter().removeAllObservers();
    ns::Workspace::shared().notificationCenter().removeAllObservers();
}

}  // namespace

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
    // Empty defaults, no login item and the build's own bundle information, all in memory: the app
    // points the defaults and the login item at their real files afterwards.
    clearObservers();
    ns::UserDefaults::resetStandard(std::nullopt);
    sm::AppService::mainApp().resetInMemory();
    ns::Bundle::main().reset();
    // A disk as it should be: faults a test injected end with its Mac.
    ns::FileManager::defaultManager().setFaults({});
    // The window-image function is found by name at run time, so its library must be in the
    // process before anything looks for it.
    cg::loadWindowImageLibrary();
    // The application object of an earlier Mac goes with it.
    ns::Application::resetShared();
}

void SimulatedMac::shutDown() {
    if (!world_) return;
    clearObservers();
    ns::Application::resetShared();
    ns::FileManager::defaultManager().setFaults({});
    world_.reset();
}

}  // namespace sim
