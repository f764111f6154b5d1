#include "macos/sim/WindowServer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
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

// The window hit at a point is the first of the front-to-back order that is on screen and holds
// it, among windows of mixed layers made in any order, some off screen.
TEST(WindowServerTest, HitsTheFrontmostOnScreenWindowAtAPoint) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(0, 90);
    std::uniform_int_distribution<int> size(1, 40);
    const std::int64_t layers[] = {-20, 0, 0, 3, 25, 101};
    std::uniform_int_distribution<std::size_t> layer(0, std::size(layers) - 1);
    std::bernoulli_distribution shown(0.8);
    for (int world = 0; world < 20; ++world) {
        SCOPED_TRACE(world);
        sim::WindowServer server;
        for (int i = 0; i < 30; ++i) {
            sim::WindowSpec spec;
            spec.bounds = cg::Rect(coordinate(random), coordinate(random), size(random), size(random));
            spec.layer = layers[layer(random)];
            spec.onScreen = shown(random);
            server.create(1, spec);
        }
        for (int y = 0; y <= 130; y += 3)
            for (int x = 0; x <= 130; x += 3) {
                const cg::Point point{x + 0.5, y + 0.5};
                const sim::Window* expected = nullptr;
                for (const auto* w : server.ordered())
                    if (!expected && w->onScreen && w->bounds.contains(point)) expected = w;
                ASSERT_EQ(server.hitTest(point), expected) << x << "," << y;
            }
    }
}
