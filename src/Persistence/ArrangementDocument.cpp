#include "Persistence/ArrangementDocument.hpp"

#include "Models/DecodingError.hpp"
#include "macos/Foundation/Error.hpp"
#include "macos/Foundation/FileKeeper.hpp"
#include "macos/Foundation/JSONReading.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace stashbay {

using Json = nlohmann::json;

namespace {

bool isOwnMember(std::string_view name) {
    return name == "assignments" || name == "lastModified" || name == "sectionOrders";
}

Json withMembers(Json document, const Json& unknownMembers) {
    if (!unknownMembers.is_object()) return document;
    for (const auto& [name, value] : unknownMembers.items())
        if (!isOwnMember(name)) document[name] = value;
    return document;
}

// The section pairs of a "sectionOrders" array, sorted: the pairs stand in no defined order.
std::vector<std::pair<Json, Json>> sectionPairs(const Json& orders) {
    std::vector<std::pair<Json, Json>> pairs;
    for (std::size_t i = 0; i + 1 < orders.size(); i += 2) pairs.emplace_back(orders[i], orders[i + 1]);
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Whether the rewritten document says all that the file said (numbers compared by value).
bool saysTheSame(const Json& file, const Json& rewritten) {
    if (file.size() != rewritten.size()) return false;
    for (const auto& [name, value] : file.items()) {
        auto it = rewritten.find(name);
        if (it == rewritten.end()) return false;
        if (name == "sectionOrders" ? sectionPairs(value) != sectionPairs(*it) : value != *it) return false;
    }
    return true;
}

}  // namespace

ArrangementDocument ArrangementDocument::read(std::string_view bytes) {
    // A member nesting deeper than any this version or a newer one writes is left out as it is
    // read, so that nothing below walks a deep value by recursion; it is lost on a rewrite, as is
    // the earlier value of a name given twice.
    auto reading = ns::JSONReading::of(bytes, maxMemberDepth);
    if (!reading) throw DecodingError::dataCorrupted({}, "The given data was not valid JSON.");
    const Json& document = reading->document;
    for (const auto& name : reading->membersLeftOut)
        if (isOwnMember(name))
            throw DecodingError::dataCorrupted(
                name, "The value nests deeper than " + std::to_string(maxMemberDepth) + " levels.");
    bool lossy = reading->lossy();
    IconArrangement arrangement = IconArrangement::decode(document);
    Json unknownMembers = Json::object();
    for (const auto& [name, value] : document.items()) {
        if (isOwnMember(name)) continue;
        unknownMembers[name] = value;
    }
    if (!lossy) lossy = !saysTheSame(document, withMembers(arrangement.encode(), unknownMembers));
    return ArrangementDocument(std::move(arrangement), std::move(unknownMembers), lossy);
}

std::string ArrangementDocument::write(const IconArrangement& arrangement, const Json& unknownMembers,
                                       std::size_t limit) {
    const Json document = withMembers(arrangement.encode(), unknownMembers);
    return ns::FileKeeper::textWithin(
        limit,
        [&document](int indent) {
            try {
                // nlohmann's objects keep their members sorted by name, and its numbers are written
                // as the shortest text that reads back as the same double.
                return document.dump(indent);
            } catch (const Json::type_error&) {
                throw EncodingError("A text is not valid UTF-8.");
            }
        },
        "arrangement");
}

}  // namespace stashbay
