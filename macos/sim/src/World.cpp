// The world: its making from a scenario, its end, and the one that exists now.

#include "macos/sim/World.hpp"

#include "stashbay/BuildInfo.hpp"
#include "stashbay/runtime/EventLoop.hpp"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {
World* gCurrent = nullptr;
}  // namespace

World::World() : World(defaultScenario()) {}

World::World(const Scenario& scenario)
    : screens_(scenario.screens, scenario.mainScreen),
      faults_(scenario.faults),
      permissions_(scenario.permissions),
      menuBar_(scenario.menuBar) {
    if (gCurrent) {
        std::fprintf(stderr, "only one sim::World may exist at a time\n");
        std::abort();
    }
    if (!runtime::EventLoop::currentOrNull()) {
        std::fprintf(stderr, "a sim::World needs the runtime's loop: make it first\n");
        std::abort();
    }
    for (const auto& spec : scenario.applications) {
        auto process = processes_.launch(spec);
        launchSpecs_[process->pid()] = spec;
        behaviours_[process->pid()] = spec.behaviour;
        pendingContent_[process->pid()] = {spec.statusItems, spec.windows};
        if (!processes_.self() && process->bundleIdentifier() == stashbay::build::bundleIdentifier) {
            processes_.makeSelf(process);
        }
    }
    {
        // The bar is laid out once, after every application has put its items there.
        DeferredLayout batch(*this);
        for (const auto& process : processes_.listed()) {
            if (process->isFinishedLaunching() && !process->isTerminated()) startApplication(process->pid());
        }
    }
    if (!processes_.self()) {
        ProcessSpec self;
        self.bundleIdentifier = stashbay::build::bundleIdentifier;
        self.localizedName = "Stashbay";
        processes_.makeSelf(processes_.launch(std::move(self)));
    }
    statusWindowsOwnedByControlCenter_ = scenario.statusWindowsOwnedByControlCenter;
    for (const auto& action : scenario.script) {
        if (action.at)
            schedule(*action.at, [this, action] { perform(action); });
        else
            atAccessibilityCall(action.callsTo, *action.atAccessibilityCall, [this, action] { perform(action); });
    }
    gCurrent = this;
}

World::~World() {
    if (auto* loop = runtime::EventLoop::currentOrNull()) {
        for (const auto& [seq, scheduled] : scheduled_) loop->cancelTimer(scheduled.timer);
    }
    gCurrent = nullptr;
}

World& World::current() {
    if (!gCurrent) {
        std::fprintf(stderr, "no sim::World exists: the frameworks answer from one\n");
        std::abort();
    }
    return *gCurrent;
}

World* World::currentOrNull() { return gCurrent; }

World::Revisions World::revisions() const {
    return Revisions{screens_.revision(),   windows_.revision(),        menuBarRevision_,
                     processes_.revision(), events_.itemDragRevision(), permissionsRevision_};
}

}  // namespace sim
