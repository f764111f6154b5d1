#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ns {

// A JSON text a person may have edited, read into a document in one pass and without recursion:
// a member of the top-level object (or an element of a top-level array) that nests deeper than a
// bound is left out before more of it is built, so that neither the reading nor anything that
// walks the document afterwards goes without bound; and an object that names a member twice is
// noticed (the document keeps the later value, so a rewrite loses the earlier one).
struct JSONReading {
    // Nothing for text that is not JSON. A member's depth counts the levels of arrays and objects
    // in its value: 0 for a number, 1 for [] or {"a": 1}, 2 for [[]].
    static std::optional<JSONReading> of(std::string_view text, int maxMemberDepth);

    nlohmann::json document;
    bool repeatsAName = false;
    // Top-level members left out for nesting too deeply (elements of a top-level array are not named).
    std::set<std::string> membersLeftOut;
    bool leftSomethingOut = false;

    // The document does not hold all that the text said: a rewrite of it loses something.
    bool lossy() const { return repeatsAName || leftSomethingOut; }
};

}  // namespace ns
