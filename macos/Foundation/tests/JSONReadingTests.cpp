#include "macos/Foundation/JSONReading.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

using Json = nlohmann::json;

TEST(JSONReading, LeavesOutWhatNestsTooDeeplyAndNoticesANameGivenTwice) {
    struct Case {
        std::string text;
        // Nothing: not JSON.
        std::optional<Json> document;
        bool repeatsAName = false;
        std::set<std::string> leftOut = {};
    } cases[] = {
        {"{}", Json::object()},
        {R"({"n": 1, "s": "x", "z": null, "o": {"k": [1.5, true]}, "d": [[2]]})",
         Json{{"n", 1}, {"s", "x"}, {"z", nullptr}, {"o", {{"k", {1.5, true}}}}, {"d", {{2}}}}},
        {R"({"ok": [[1]], "deep": [[[1]]], "after": 2})", Json{{"ok", {{1}}}, {"after", 2}}, false, {"deep"}},
        {R"({"deep": [[{"k": {}}]], "x": 1})", Json{{"x", 1}}, false, {"deep"}},
        {R"({"a": 1, "a": 2})", Json{{"a", 2}}, true},
        {R"({"o": {"k": 1, "x": {"k": 0}, "k": 2}})", Json{{"o", {{"k", 2}, {"x", {{"k", 0}}}}}}, true},
        {R"({"a": {"k": 1}, "b": [{"k": 2}, {"k": 3}], "k": 4})",
         Json{{"a", {{"k", 1}}}, {"b", {{{"k", 2}}, {{"k", 3}}}}, {"k", 4}}},
        {"[1, [[[2]]], [3]]", Json{1, {3}}},
        {"7", Json(7)},
        {"{\"a\": ", std::nullopt},
        {"{\"a\": 1} trailing", std::nullopt},
        {"{\"a\": \"\xff\"}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto reading = ns::JSONReading::of(c.text, /*maxMemberDepth=*/2);
        ASSERT_EQ(reading.has_value(), c.document.has_value());
        if (!reading) continue;
        EXPECT_EQ(reading->document, *c.document);
        EXPECT_EQ(reading->repeatsAName, c.repeatsAName);
        EXPECT_EQ(reading->membersLeftOut, c.leftOut);
        EXPECT_EQ(reading->leftSomethingOut, reading->document != Json::parse(c.text));
    }
}

TEST(JSONReading, AMemberNestedFarDownIsLeftOutWithoutBeingBuilt) {
    const std::string deep = "{\"deep\": " + std::string(1'000'000, '[') + std::string(1'000'000, ']') + ", \"k\": 1}";
    auto reading = ns::JSONReading::of(deep, 64);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->document, (Json{{"k", 1}}));
    EXPECT_EQ(reading->membersLeftOut, std::set<std::string>{"deep"});
}
