// The arrangement file's one reader and writer, on the file's bytes.
#include "Models/DecodingError.hpp"
#include "Persistence/ArrangementDocument.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace stashbay;
using nlohmann::json;
using SectionType = MenuBarSection::SectionType;
using Visibility = MenuBarItemVisibility;

namespace {

const MenuBarItemID a{"com.a", 0};
const MenuBarItemID b{"com.b", 0};

}  // namespace

TEST(ArrangementDocument, TheFileIsIndentedWithSortedMembers) {
    IconArrangement arrangement({{MenuBarItemID("com.test.app", 2), Visibility::stashbay}},
                                {{SectionType::stashbay, {MenuBarItemID("com.test.app", 2)}}}, runtime::Date{1.5});
    auto text = ArrangementDocument::write(arrangement);
    EXPECT_NE(text.find('\n'), std::string::npos);
    auto assignments = text.find("\"assignments\"");
    auto lastModified = text.find("\"lastModified\"");
    auto sectionOrders = text.find("\"sectionOrders\"");
    auto bundleID = text.find("\"bundleID\"");
    auto index = text.find("\"index\"");
    EXPECT_LT(assignments, lastModified);
    EXPECT_LT(lastModified, sectionOrders);
    EXPECT_LT(sectionOrders, bundleID);
    EXPECT_LT(bundleID, index);
    EXPECT_EQ(json::parse(text), json::parse(R"({
        "assignments": {"com.test.app#2": "stashbay"},
        "lastModified": 1.5,
        "sectionOrders": ["Stashbay", [{"bundleID": "com.test.app", "index": 2}]]
    })"));
}

TEST(ArrangementDocument, WhatIsWrittenReadsBackWholeWithTheExactDate) {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> seconds(-7e10, 7e10);
    std::vector<double> dates{0.0,
                              -0.0,
                              0.1,
                              1.0 / 3.0,
                              818553600.123456789,
                              -63114076800.0,
                              63113904000.0,
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max(),
                              std::nextafter(1.0, 2.0)};
    for (int i = 0; i < 200; ++i) dates.push_back(seconds(random));
    for (double date : dates) {
        IconArrangement arrangement({{a, Visibility::stashbay},
                                     {b, Visibility::pinned},
                                     {MenuBarItemID(std::nullopt, -1), Visibility::visible}},
                                    {{SectionType::stashbay, {a}},
                                     {SectionType::visible, {b, MenuBarItemID(std::nullopt, -1)}},
                                     {SectionType::hiddenByNotch, {}}},
                                    runtime::Date{date});
        auto decoded = ArrangementDocument::read(ArrangementDocument::write(arrangement)).arrangement();
        EXPECT_EQ(decoded, arrangement) << std::hexfloat << date;
        EXPECT_EQ(std::signbit(decoded.lastModified().timeIntervalSinceReferenceDate), std::signbit(date));
    }
}

TEST(ArrangementDocument, TextThatIsNotUTF8CannotBeWritten) {
    IconArrangement arrangement({{MenuBarItemID("bad\xff", 0), Visibility::visible}}, {}, runtime::Date{0});
    EXPECT_THROW((void)ArrangementDocument::write(arrangement), EncodingError);
}

namespace {

struct BadDocument {
    const char* why;
    std::string text;
    DecodingError::Kind kind;
    const char* path;
};

std::ostream& operator<<(std::ostream& os, const BadDocument& d) { return os << d.why; }

using Kind = DecodingError::Kind;

// A valid document with one member replaced.
std::string with(const char* assignments, const char* lastModified, const char* orders) {
    return std::string("{\"assignments\":") + assignments + ",\"lastModified\":" + lastModified +
           ",\"sectionOrders\":" + orders + "}";
}

const BadDocument badDocuments[] = {
    {"not JSON", "assignments", Kind::dataCorrupted, ""},
    {"empty data", "", Kind::dataCorrupted, ""},
    {"truncated", R"({"assignments":{},"lastModified":0,"sectionOr)", Kind::dataCorrupted, ""},
    {"trailing garbage", with("{}", "0", "[]") + "}", Kind::dataCorrupted, ""},
    {"not UTF-8", with(R"({"a\xff#1":"visible"})", "0", "[]"), Kind::dataCorrupted, ""},
    {"top level is an array", "[]", Kind::typeMismatch, ""},
    {"top level is a string", R"("x")", Kind::typeMismatch, ""},
    {"top level is null", "null", Kind::valueNotFound, ""},
    {"assignments missing", R"({"lastModified":0,"sectionOrders":[]})", Kind::keyNotFound, ""},
    {"lastModified missing", R"({"assignments":{},"sectionOrders":[]})", Kind::keyNotFound, ""},
    {"sectionOrders missing", R"({"assignments":{},"lastModified":0})", Kind::keyNotFound, ""},
    {"assignments is an array", with("[]", "0", "[]"), Kind::typeMismatch, "assignments"},
    {"assignments is null", with("null", "0", "[]"), Kind::valueNotFound, "assignments"},
    {"member name without #", with(R"({"com.a":"visible"})", "0", "[]"), Kind::dataCorrupted, "assignments.com.a"},
    {"member name with a bad index", with(R"({"a#x":"visible"})", "0", "[]"), Kind::dataCorrupted, "assignments.a#x"},
    {"member name with two #", with(R"({"a#1#2":"visible"})", "0", "[]"), Kind::dataCorrupted, "assignments.a#1#2"},
    {"member name only an index", with(R"({"#5":"visible"})", "0", "[]"), Kind::dataCorrupted, "assignments.#5"},
    {"empty member name", with(R"({"":"visible"})", "0", "[]"), Kind::dataCorrupted, "assignments."},
    {"unknown visibility", with(R"({"a#1":"hidden"})", "0", "[]"), Kind::dataCorrupted, "assignments.a#1"},
    {"visibility in other capitals", with(R"({"a#1":"Visible"})", "0", "[]"), Kind::dataCorrupted, "assignments.a#1"},
    {"visibility not a string", with(R"({"a#1":1})", "0", "[]"), Kind::typeMismatch, "assignments.a#1"},
    {"lastModified a string", with("{}", R"("2024-01-01")", "[]"), Kind::typeMismatch, "lastModified"},
    {"lastModified null", with("{}", "null", "[]"), Kind::valueNotFound, "lastModified"},
    {"lastModified a boolean", with("{}", "true", "[]"), Kind::typeMismatch, "lastModified"},
    {"lastModified past the doubles", with("{}", "1e999", "[]"), Kind::dataCorrupted, ""},
    {"sectionOrders an object keyed by titles", with("{}", "0", R"({"Visible":[]})"), Kind::typeMismatch,
     "sectionOrders"},
    {"sectionOrders odd length", with("{}", "0", R"(["Visible"])"), Kind::dataCorrupted, "sectionOrders"},
    {"unknown section kind", with("{}", "0", R"(["Hidden",[]])"), Kind::dataCorrupted, "sectionOrders[0]"},
    {"section kind as case name", with("{}", "0", R"(["hiddenByNotch",[]])"), Kind::dataCorrupted, "sectionOrders[0]"},
    {"section kind not a string", with("{}", "0", R"([1,[]])"), Kind::typeMismatch, "sectionOrders[0]"},
    {"order not an array", with("{}", "0", R"(["Visible",{}])"), Kind::typeMismatch, "sectionOrders[1]"},
    {"identity not an object", with("{}", "0", R"(["Visible",["a#1"]])"), Kind::typeMismatch, "sectionOrders[1][0]"},
    {"identity without index", with("{}", "0", R"(["Visible",[{"bundleID":"a"}]])"), Kind::keyNotFound,
     "sectionOrders[1][0]"},
    {"identity with a fractional index", with("{}", "0", R"(["Visible",[{"index":1.5}]])"), Kind::typeMismatch,
     "sectionOrders[1][0].index"},
    {"identity with a text index", with("{}", "0", R"(["Visible",[{"index":"1"}]])"), Kind::typeMismatch,
     "sectionOrders[1][0].index"},
    {"identity with an index past 64 bits", with("{}", "0", R"(["Visible",[{"index":9223372036854775808}]])"),
     Kind::dataCorrupted, "sectionOrders[1][0].index"},
    {"identity with a numeric bundle identifier", with("{}", "0", R"(["Visible",[{"bundleID":1,"index":1}]])"),
     Kind::typeMismatch, "sectionOrders[1][0].bundleID"},
    {"bad second identity", with("{}", "0", R"(["Visible",[{"index":1},{"index":null}]])"), Kind::valueNotFound,
     "sectionOrders[1][1].index"},
};

class ArrangementDocumentDecodingFailure : public ::testing::TestWithParam<BadDocument> {};

}  // namespace

TEST_P(ArrangementDocumentDecodingFailure, FailsAsAWholeWithADecodingError) {
    const auto& bad = GetParam();
    try {
        (void)ArrangementDocument::read(bad.text);
        FAIL() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), bad.kind) << error.what();
        EXPECT_EQ(error.codingPath(), bad.path) << error.what();
        EXPECT_EQ(error.domain(), ns::cocoaErrorDomain);
        EXPECT_FALSE(std::string(error.what()).empty());
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, ArrangementDocumentDecodingFailure, ::testing::ValuesIn(badDocuments));
