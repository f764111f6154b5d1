#pragma once

#include "macos/sim/Scenario.hpp"
#include "macos/sim/SystemNotifications.hpp"
#include "macos/sim/World.hpp"
#include "stashbay/runtime/EventLoop.hpp"
#include "stashbay/runtime/ManualLoop.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <random>

namespace sim {

// One simulated Mac: the runtime's loop, the world on it, and the frameworks' per-process shared
// objects as a booted Mac has them: no observers on the notification centres, empty user defaults
// and no login item (both in memory until the app points them at their files), the build's own
// bundle information, no application object yet, no file faults, and the window-image library in
// the process.
// It holds the one source of chance that the file manager names its temporary files from, so
// that a seed replays a run. Tests and programs that use the frameworks make one; tests of the
// world alone make a World. Like the world, exactly one exists at a time.
class SimulatedMac {
public:
    // Virtual time that a test moves, or the system's clock, which a running program's host loop
    // follows.
    enum class Clock { manual, system };

    explicit SimulatedMac(const Scenario& scenario = defaultScenario(), Clock clock = Clock::manual);
    ~SimulatedMac();
    SimulatedMac(const SimulatedMac&) = delete;
    SimulatedMac& operator=(const SimulatedMac&) = delete;

    // The loop in virtual time; aborts on the system clock.
    runtime::ManualLoop& loop();
    // The loop, on either clock.
    runtime::EventLoop& eventLoop();
    // Aborts while the Mac is shut down.
    World& world();

    // The world goes and a new one boots from `scenario`, with the shared objects and the source
    // of chance as at boot. The loop stays, and so does what runs on it.
    World& restart(const Scenario& scenario = defaultScenario());
    // The world goes, and with it the application object and the centres' observers; the loop
    // stays. restart() boots it again.
    void shutDown();

    // The one source of chance, seeded with 0 at boot.
    std::mt19937_64& random() { return random_; }
    void seedRandom(std::uint64_t seed) { random_.seed(seed); }

private:
    void boot(const Scenario& scenario);

    std::optional<runtime::ManualLoop> manualLoop_;
    std::unique_ptr<runtime::EventLoop> systemLoop_;
    std::mt19937_64 random_{0};
    // Where the world posts its notifications; outlives every world.
    std::unique_ptr<NotificationCenters> notificationCenters_;
    std::unique_ptr<World> world_;
};

}  // namespace sim
