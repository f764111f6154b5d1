#pragma once

#include "macos/sim/MachPort.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {

using RunLoopMode = std::string;
inline constexpr const char* runLoopDefaultMode = "kCFRunLoopDefaultMode";
// The set of modes a source added in it is serviced in: every mode the main loop runs in.
inline constexpr const char* runLoopCommonModes = "kCFRunLoopCommonModes";

// What a run loop services: here always the source of a mach port.
class RunLoopSource {
public:
    RunLoopSource(MachPortRef port, std::int64_t order) : port_(std::move(port)), order_(order) {}
    RunLoopSource(const RunLoopSource&) = delete;
    RunLoopSource& operator=(const RunLoopSource&) = delete;

    const MachPortRef& port() const { return port_; }
    std::int64_t order() const { return order_; }
    bool isValid() const { return port_ && port_->isValid(); }

private:
    MachPortRef port_;
    std::int64_t order_;
};
using RunLoopSourceRef = std::shared_ptr<RunLoopSource>;

// A run loop and the sources registered on it, by mode. The main loop runs in the default mode;
// a source there or in the common modes is serviced, one only in another mode is not. A
// registered source keeps its port alive. The world's event system owns the main thread's one;
// the CoreFoundation stand-in hands it out under the platform's name.
class RunLoop {
public:
    RunLoop() = default;
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Adding a source twice in one mode adds it once; an invalid source is not added.
    void add(const RunLoopSourceRef& source, const RunLoopMode& mode);
    void remove(const RunLoopSourceRef& source, const RunLoopMode& mode);
    bool contains(const RunLoopSourceRef& source, const RunLoopMode& mode) const;
    // Whether some valid source of `port` is registered in a mode this loop runs in.
    bool services(const MachPort& port) const;
    // Valid registrations, one per source and mode.
    std::size_t sourceCount() const;

private:
    void purge() const;

    mutable std::vector<std::pair<RunLoopSourceRef, RunLoopMode>> entries_;
};
using RunLoopRef = std::shared_ptr<RunLoop>;

}  // namespace sim
