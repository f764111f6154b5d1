#include "Models/DecodingError.hpp"
#include "Models/IconArrangement.hpp"
#include "stashbay/runtime/ManualLoop.hpp"
#include "stashbay/runtime/Sleep.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace stashbay;
using namespace std::chrono_literals;
using nlohmann::json;
using SectionType = MenuBarSection::SectionType;
using Visibility = MenuBarItemVisibility;

namespace {

const MenuBarItemID a{"com.a", 0};
const MenuBarItemID b{"com.b", 0};
const MenuBarItemID c{"com.c", 1};

// Operations stamp the arrangement with the loop's date, which each step moves on.
class IconArrangementOperations : public ::testing::Test {
protected:
    runtime::Date tick() {
        loop.advance(1s);
        return loop.date();
    }
    runtime::ManualLoop loop;
    IconArrangement arrangement = IconArrangement::empty();
};

}  // namespace

TEST_F(IconArrangementOperations, EmptyHasNothingAndTheDistantPast) {
    EXPECT_TRUE(arrangement.assignments().empty());
    EXPECT_TRUE(arrangement.sectionOrders().empty());
    EXPECT_EQ(arrangement.lastModified().timeIntervalSinceReferenceDate, -63114076800.0);
    EXPECT_TRUE(arrangement.order(SectionType::visible).empty());
}

TEST_F(IconArrangementOperations, AssignRecordsTheChoiceAndAppendsToTheSectionOrder) {
    arrangement.assign(a, Visibility::hiddenByNotch);
    arrangement.assign(b, Visibility::hiddenByNotch);
    auto stamped = tick();
    arrangement.assign(c, Visibility::hiddenByNotch);
    EXPECT_EQ(arrangement.assignments().at(a), Visibility::hiddenByNotch);
    EXPECT_EQ(arrangement.order(SectionType::hiddenByNotch), (std::vector{a, b, c}));
    EXPECT_EQ(arrangement.lastModified(), stamped);
}

TEST_F(IconArrangementOperations, AssignToAnotherSectionMovesTheIdentityAndKeepsTheEmptiedEntry) {
    arrangement.assign(a, Visibility::hiddenByNotch);
    arrangement.assign(a, Visibility::stashbay);
    EXPECT_EQ(arrangement.assignments().at(a), Visibility::stashbay);
    ASSERT_TRUE(arrangement.sectionOrders().contains(SectionType::hiddenByNotch));
    EXPECT_TRUE(arrangement.order(SectionType::hiddenByNotch).empty());
    EXPECT_EQ(arrangement.order(SectionType::stashbay), (std::vector{a}));
}

TEST_F(IconArrangementOperations, AssignAgainKeepsTheFirstPlaceAndStampsEachTime) {
    arrangement.assign(a, Visibility::stashbay);
    arrangement.assign(b, Visibility::stashbay);
    auto stamped = tick();
    arrangement.assign(a, Visibility::stashbay);
    EXPECT_EQ(arrangement.order(SectionType::stashbay), (std::vector{a, b}));
    EXPECT_EQ(arrangement.lastModified(), stamped);
}

TEST_F(IconArrangementOperations, PinnedCountsAsTheVisibleSection) {
    arrangement.assign(a, Visibility::pinned);
    arrangement.assign(b, Visibility::visible);
    EXPECT_EQ(arrangement.order(SectionType::visible), (std::vector{a, b}));
    arrangement.assign(a, Visibility::visible);
    EXPECT_EQ(arrangement.order(SectionType::visible), (std::vector{a, b})) << "no order change between the two";
    EXPECT_EQ(arrangement.assignments().at(a), Visibility::visible);
    arrangement.assign(a, Visibility::stashbay);
    EXPECT_EQ(arrangement.order(SectionType::visible), (std::vector{b}));
}

TEST_F(IconArrangementOperations, AssignLeavesAnAbsentPreviousSectionAbsent) {
    // An order entry may be missing for a recorded choice, as in a hand-edited file.
    arrangement = IconArrangement({{a, Visibility::hiddenByNotch}}, {}, runtime::Date{0});
    arrangement.assign(a, Visibility::stashbay);
    EXPECT_FALSE(arrangement.sectionOrders().contains(SectionType::hiddenByNotch));
    EXPECT_EQ(arrangement.order(SectionType::stashbay), (std::vector{a}));
}

TEST_F(IconArrangementOperations, AssignRemovesEveryOccurrenceFromThePreviousSection) {
    arrangement =
        IconArrangement({{a, Visibility::hiddenByNotch}}, {{SectionType::hiddenByNotch, {a, b, a}}}, runtime::Date{0});
    arrangement.assign(a, Visibility::visible);
    EXPECT_EQ(arrangement.order(SectionType::hiddenByNotch), (std::vector{b}));
}

TEST_F(IconArrangementOperations, ReorderClampsTheIndexToTheList) {
    struct Case {
        std::int64_t index;
        std::vector<MenuBarItemID> expected;
    };
    const Case cases[] = {
        {0, {c, a, b}},
        {1, {a, c, b}},
        {2, {a, b, c}},
        {100, {a, b, c}},
        {-5, {c, a, b}},
        {std::numeric_limits<std::int64_t>::min(), {c, a, b}},
        {std::numeric_limits<std::int64_t>::max(), {a, b, c}},
    };
    for (const auto& test : cases) {
        IconArrangement subject({}, {{SectionType::stashbay, {a, c, b}}}, runtime::Date{0});
        subject.reorder(c, SectionType::stashbay, test.index);
        EXPECT_EQ(subject.order(SectionType::stashbay), test.expected) << "index " << test.index;
    }
}

TEST_F(IconArrangementOperations, ReorderOfASingleElementPastTheEndKeepsOneElement) {
    arrangement.assign(a, Visibility::stashbay);
    arrangement.reorder(a, SectionType::stashbay, 100);
    EXPECT_EQ(arrangement.order(SectionType::stashbay), (std::vector{a}));
}

TEST_F(IconArrangementOperations, ReorderInsertsAnUnknownIdentityWithoutAssigningIt) {
    arrangement.assign(a, Visibility::stashbay);
    auto stamped = tick();
    arrangement.reorder(b, SectionType::stashbay, 0);
    EXPECT_EQ(arrangement.order(SectionType::stashbay), (std::vector{b, a}));
    EXPECT_FALSE(arrangement.assignments().contains(b));
    EXPECT_EQ(arrangement.lastModified(), stamped);
}

TEST_F(IconArrangementOperations, ReorderInASectionWithoutAnEntryChangesNothing) {
    arrangement.assign(a, Visibility::stashbay);
    auto before = arrangement;
    tick();
    arrangement.reorder(a, SectionType::hiddenByNotch, 0);
    EXPECT_EQ(arrangement, before) << "lastModified included";
}

TEST_F(IconArrangementOperations, RemoveForgetsTheIdentityEverywhereAndStamps) {
    arrangement = IconArrangement({{a, Visibility::stashbay}, {b, Visibility::visible}},
                                  {{SectionType::stashbay, {a}}, {SectionType::visible, {b, a}}}, runtime::Date{0});
    auto stamped = tick();
    arrangement.remove(a);
    EXPECT_EQ(arrangement.assignments(), (IconArrangement::Assignments{{b, Visibility::visible}}));
    ASSERT_TRUE(arrangement.sectionOrders().contains(SectionType::stashbay));
    EXPECT_TRUE(arrangement.order(SectionType::stashbay).empty());
    EXPECT_EQ(arrangement.order(SectionType::visible), (std::vector{b}));
    EXPECT_EQ(arrangement.lastModified(), stamped);

    auto again = tick();
    arrangement.remove(c);
    EXPECT_EQ(arrangement.lastModified(), again) << "stamped even when there was nothing to remove";
}

TEST_F(IconArrangementOperations, PruneKeepsOnlyTheGivenIdentitiesInTheirOrder) {
    arrangement = IconArrangement({{a, Visibility::stashbay}, {b, Visibility::stashbay}, {c, Visibility::visible}},
                                  {{SectionType::stashbay, {a, b}}, {SectionType::visible, {c}}}, runtime::Date{0});
    auto stamped = tick();
    arrangement.pruneStaleEntries({b});
    EXPECT_EQ(arrangement.assignments(), (IconArrangement::Assignments{{b, Visibility::stashbay}}));
    EXPECT_EQ(arrangement.order(SectionType::stashbay), (std::vector{b}));
    ASSERT_TRUE(arrangement.sectionOrders().contains(SectionType::visible));
    EXPECT_TRUE(arrangement.order(SectionType::visible).empty());
    EXPECT_EQ(arrangement.lastModified(), stamped);

    auto again = tick();
    arrangement.pruneStaleEntries({a, b, c});
    EXPECT_EQ(arrangement.lastModified(), again) << "stamped even when nothing was dropped";
}

TEST(IconArrangementJSON, EmptyIsAnEmptyObjectAnEmptyArrayAndANegativeDate) {
    auto document = IconArrangement::empty().encode();
    EXPECT_EQ(document, json::parse(R"({"assignments":{},"lastModified":-63114076800.0,"sectionOrders":[]})"));
}

TEST(IconArrangementJSON, AbsentAndUnknownBundleIdentifiersAreWrittenAsUnknown) {
    MenuBarItemID anonymous(std::nullopt, 3);
    MenuBarItemID literal("unknown", 4);
    IconArrangement arrangement({{anonymous, Visibility::hiddenByNotch}, {literal, Visibility::pinned}},
                                {{SectionType::hiddenByNotch, {anonymous}}}, runtime::Date{0});
    auto document = arrangement.encode();
    EXPECT_EQ(document["assignments"], json::parse(R"({"unknown#3":"hiddenByNotch","unknown#4":"pinned"})"));
    EXPECT_EQ(document["sectionOrders"][1][0], json::parse(R"({"index":3})"));

    auto decoded = IconArrangement::decode(arrangement.encode());
    EXPECT_EQ(decoded.assignments().at(anonymous), Visibility::hiddenByNotch);
    EXPECT_EQ(decoded.assignments().at(MenuBarItemID(std::nullopt, 4)), Visibility::pinned);
    EXPECT_FALSE(decoded.assignments().contains(literal));
}

TEST(IconArrangementJSON, ANonFiniteDateCannotBeWritten) {
    for (double date : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()}) {
        IconArrangement arrangement({}, {}, runtime::Date{date});
        EXPECT_THROW((void)arrangement.encode(), EncodingError);
    }
}

TEST(IconArrangementJSON, ReadingIgnoresExtraMembersAndLetsTheLaterPairOfASectionWin) {
    auto decoded = IconArrangement::decode(json::parse(R"({
        "assignments": {"com.a#0": "stashbay", "unknown#-2": "visible"},
        "lastModified": 12,
        "sectionOrders": ["Stashbay", [{"bundleID": "com.a", "index": 0}], "Visible", [],
                          "Stashbay", [{"index": 7}, {"bundleID": null, "index": 8, "note": "x"}]],
        "version": 3
    })"));
    EXPECT_EQ(decoded.assignments(),
              (IconArrangement::Assignments{{a, Visibility::stashbay},
                                            {MenuBarItemID(std::nullopt, -2), Visibility::visible}}));
    EXPECT_EQ(decoded.order(SectionType::stashbay),
              (std::vector{MenuBarItemID(std::nullopt, 7), MenuBarItemID(std::nullopt, 8)}));
    ASSERT_TRUE(decoded.sectionOrders().contains(SectionType::visible));
    EXPECT_TRUE(decoded.order(SectionType::visible).empty());
    EXPECT_FALSE(decoded.sectionOrders().contains(SectionType::hiddenByNotch));
    EXPECT_EQ(decoded.lastModified(), runtime::Date{12.0});
}
