#include "macos/sim/BootReset.hpp"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace sim {

namespace {

struct Registration {
    BootStage stage;
    AtShutDown atShutDown;
    std::function<void()> reset;
};

// Made on first use, so that a registration from any library's static object finds it made.
struct Registry {
    std::mutex mutex;
    std::vector<Registration> registrations;
    bool booted = false;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Runs outside the lock: a reset may make another shared object, which registers in turn.
void run(bool shuttingDown) {
    std::vector<Registration> due;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // Set before the resets run: an object that one of them makes is put back as it registers.
        if (!shuttingDown) r.booted = true;
        for (const auto& registration : r.registrations)
            if (!shuttingDown || registration.atShutDown == AtShutDown::reset) due.push_back(registration);
    }
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.stage < b.stage; });
    for (const auto& registration : due) registration.reset();
}

void add(Registration registration, const std::function<void()>& madeAfterBoot) {
    bool booted = false;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.registrations.push_back(std::move(registration));
        booted = r.booted;
    }
    if (booted) madeAfterBoot();
}

}  // namespace

BootReset::BootReset(BootStage stage, AtShutDown atShutDown, std::function<void()> reset) {
    add({stage, atShutDown, reset}, reset);
}

BootReset::BootReset(BootStage stage, std::function<void()> reset) { add({stage, AtShutDown::keep, reset}, reset); }

BootReset::BootReset(BootStage stage, std::function<void()> reset, std::function<void()> madeAfterBoot) {
    add({stage, AtShutDown::keep, std::move(reset)}, madeAfterBoot);
}

void BootReset::boot() { run(false); }

void BootReset::shutDown() { run(true); }

}  // namespace sim
