#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

// The outline of a JSON text, found in one pass without building the document: how deep each
// member of the top-level object nests, and whether any object names a member twice (the
// parser keeps the later value, so a rewrite loses the earlier one). Readers of files a person
// may edit ask it first, so that a member nesting too deeply is dropped before anything walks it
// by recursion.
struct JSONOutline {
    // Nothing for text that is not JSON.
    static std::optional<JSONOutline> of(std::string_view text);

    bool isObject = false;
    bool repeatsAName = false;
    // For each member of the top-level object (its last occurrence), the levels of arrays and
    // objects in its value: 0 for a number, 1 for [] or {"a": 1}, 2 for [[]].
    std::map<std::string, int> memberDepths;
};

}  // namespace ns
