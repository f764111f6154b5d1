#include "Persistence/ArrangementDocument.hpp"

#include "Models/DecodingError.hpp"
#include "macos/Foundation/Error.hpp"
#include "macos/Foundation/JSONOutline.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace stashbay {

using Json = nlohmann::json;

namespace {

// Deeper than any member this version writes (its identities stand four levels down) and than any
// a newer one would.
constexpr int maxMemberDepth = 32;

bool isOwnMember(std::string_view name) {
    return name == "assignments" || name == "lastModified" || name == "sectionOrders";
}

Json withMembers(Json document, const Json& unknownMembers) {
    if (!unknownMembers.is_object()) return document;
    for (const auto& [name, value] : unknownMembers.items())
        if (!isOwnMember(name)) document[name] = value;
    return document;
}

// A number the text held that JSON cannot write again ("1e999" reads as an infinity). Only for
// values no deeper than maxMemberDepth.
bool holdsNonFinite(const Json& value) {
    if (value.is_number_float()) return !std::isfinite(value.get<double>());
    if (!value.is_structured()) return false;
    return std::any_of(value.begin(), value.end(), [](const Json& element) { return holdsNonFinite(element); });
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
    // The outline, in one pass: any name given twice (the parser keeps the later value) and how
    // deep each member nests, so that nothing below walks a deep value by recursion.
    const auto outline = ns::JSONOutline::of(bytes);
    if (!outline) throw DecodingError::dataCorrupted({}, "The given data was not valid JSON.");
    auto document = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) throw DecodingError::dataCorrupted({}, "The given data was not valid JSON.");
    bool lossy = outline->repeatsAName;
    for (const auto& [name, depth] : outline->memberDepths) {
        if (depth <= maxMemberDepth) continue;
        // This version's own members are never that deep: what is there is lost on a rewrite.
        lossy = true;
        if (!isOwnMember(name)) document.erase(name);
    }
    IconArrangement arrangement = IconArrangement::decode(document);
    Json unknownMembers = Json::object();
    for (const auto& [name, value] : document.items()) {
        if (isOwnMember(name)) continue;
        if (holdsNonFinite(value)) lossy = true;
        unknownMembers[name] = value;
    }
    if (!lossy) lossy = !saysTheSame(document, withMembers(arrangement.encode(), unknownMembers));
    return ArrangementDocument(std::move(arrangement), std::move(unknownMembers), lossy);
}

std::string ArrangementDocument::write(const IconArrangement& arrangement, const Json& unknownMembers,
                                       std::size_t limit) {
    const Json document = withMembers(arrangement.encode(), unknownMembers);
    std::string text;
    try {
        // nlohmann's objects keep their members sorted by name, and its numbers are written as the
        // shortest text that reads back as the same double.
        text = document.dump(2);
        if (text.size() <= limit) return text;
        // A large arrangement goes without the indentation rather than over what the reader takes.
        text = document.dump();
    } catch (const Json::type_error&) {
        throw EncodingError("A text is not valid UTF-8.");
    }
    if (text.size() <= limit) return text;
    throw ns::Error(ns::cocoaErrorDomain, ns::CocoaError::fileWriteUnknown,
                    "The arrangement is too large to be saved: its file would take " + std::to_string(text.size()) +
                        " bytes, and the reader takes at most " + std::to_string(limit));
}

}  // namespace stashbay
