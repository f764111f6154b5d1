#include "macos/sim/WindowServer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The windows front to back, as their numbers.
std::vector<sim::WindowNumber> frontToBack(const sim::WindowServer& server) {
    std::vector<sim::WindowNumber> numbers;
    for (const auto* w : server.ordered()) numbers.push_back(w->number);
    return numbers;
}

}  // namespace

// Higher layers first, newer windows first within a layer, whatever order the layers came in.
TEST(WindowServerTest, OrdersWindowsByLayerThenNewestFirst) {
    const struct {
        const char* what;
        // The layers of the windows in the order they are made; the first gets number 100.
        std::vector<std::int64_t> layers;
        std::vector<sim::WindowNumber> expected;
    } rows[] = {
        {"one layer", {0, 0, 0}, {102, 101, 100}},
        {"each layer higher than the one before", {0, 25, 101}, {102, 101, 100}},
        {"each layer lower than the one before", {101, 25, 0}, {100, 101, 102}},
        {"a lower window made after higher ones", {0, 0, 25, 101, 0}, {103, 102, 104, 101, 100}},
        {"layers below zero among them", {-20, 3, -20, 3, 0}, {103, 101, 104, 102, 100}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        sim::WindowServer server;
        for (const auto layer : row.layers) {
            sim::WindowSpec spec;
            spec.layer = layer;
            server.create(1, spec);
        }
        EXPECT_EQ(frontToBack(server), row.expected);
    }
}
