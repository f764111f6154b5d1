#pragma once

#include <cstdint>
#include <memory>

namespace sim {

// A mach port: what an event tap is to its owner. It is valid until invalidated; releasing the
// last reference destroys it, and with it whatever the port stands for. The CoreFoundation
// stand-in hands it out under the platform's name.
class MachPort {
public:
    MachPort();
    MachPort(const MachPort&) = delete;
    MachPort& operator=(const MachPort&) = delete;

    // Unique for the life of the process, never reused.
    std::uint64_t id() const { return id_; }
    bool isValid() const { return valid_; }
    void invalidate() { valid_ = false; }

private:
    std::uint64_t id_;
    bool valid_ = true;
};
using MachPortRef = std::shared_ptr<MachPort>;

}  // namespace sim
