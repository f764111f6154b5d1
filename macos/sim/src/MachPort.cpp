#include "macos/sim/MachPort.hpp"

#include <atomic>

namespace sim {

namespace {
std::atomic<std::uint64_t> gNextPort{1};
}  // namespace

MachPort::MachPort() : id_(gNextPort.fetch_add(1)) {}

}  // namespace sim
