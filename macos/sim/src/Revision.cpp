#include "macos/sim/Revision.hpp"

#include <atomic>

namespace sim {

std::uint64_t nextRevision() {
    // Changes come on the main thread; the sequence is atomic so that no other thread can tear it.
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace sim
