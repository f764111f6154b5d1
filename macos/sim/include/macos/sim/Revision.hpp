#pragma once

#include <cstdint>

namespace sim {

// The number of a change, from one sequence for the whole process that only grows: a part of the
// world that changes takes the next one as its revision. Whoever draws the world keeps the
// revisions it drew from and compares them with those there now; since no number comes twice,
// a revision read later, from any part or from a world made again, is never one seen before.
std::uint64_t nextRevision();

}  // namespace sim
