#pragma once

#include <functional>

namespace sim {

// The order of a boot where it matters: the observers go first, so that none an earlier Mac left
// hears the rest put back; the application object goes last, once the rest is as at boot. Within a
// stage, in the order the objects were made.
enum class BootStage { observers, state, application };
// Whether a shut-down puts the object back too: what goes with the world.
enum class AtShutDown { keep, reset };

// How a boot of the simulated Mac puts one of a stand-in's per-process shared objects (user
// defaults, notification centres, caches, ...) back as a booted Mac has it. Each object registers
// its own where it is defined, as a function-local static made right after it:
//
//     static Bundle bundle;
//     static const sim::BootReset atBoot{sim::BootStage::state, [] { bundle.reset(); }};
//
// so no list names them by hand, and no registration depends on the order in which the libraries'
// static objects are made. An object made only after a Mac has booted is put back at once, as that
// boot would have: whenever it is made, a shared object is as at boot.
class BootReset {
public:
    BootReset(BootStage stage, AtShutDown atShutDown, std::function<void()> reset);
    BootReset(BootStage stage, std::function<void()> reset);
    // For a reset that can only reach its object through the accessor that is still making it:
    // an object made after a boot gets `madeAfterBoot` at once, what it still lacks of a boot.
    BootReset(BootStage stage, std::function<void()> reset, std::function<void()> madeAfterBoot);
    BootReset(const BootReset&) = delete;
    BootReset& operator=(const BootReset&) = delete;

    // Run by the simulated Mac as it boots: every reset registered, stage by stage.
    static void boot();
    // Run as it shuts down: those that go with the world, in the same order.
    static void shutDown();
};

}  // namespace sim
