#pragma once

#include "Models/IconArrangement.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace stashbay {

// The arrangement file's one reader and writer, around the arrangement's strict JSON form:
// top-level members this version does not know (a newer version's) are carried to the next save,
// and a file that holds what a rewrite would lose all the same (a member inside the form that this
// version does not know, a name given twice, a section named twice) is told apart, so that the
// store keeps it before replacing it.
class ArrangementDocument {
public:
    // Far above any real arrangement: the most the store reads of the file, and so the most it
    // writes.
    static constexpr std::size_t maxFileSize = 4 * 1024 * 1024;

    // Deeper than any member this version writes (its identities stand three levels down in
    // "sectionOrders") or a newer one would: a member nesting deeper is left out as it is read,
    // and one of this version's own makes the file unreadable.
    static constexpr int maxMemberDepth = 32;

    // Reads the file's bytes. Throws DecodingError, also for text that is not JSON.
    static ArrangementDocument read(std::string_view bytes);

    // The file's bytes for `arrangement` with `unknownMembers` (an object) beside its own: indented
    // with members sorted by name, or compact when the indented text would be over `limit`, so
    // that nothing is written that the reader refuses. Throws EncodingError, or ns::Error when
    // even the compact text is over `limit`.
    static std::string write(const IconArrangement& arrangement,
                             const nlohmann::json& unknownMembers = nlohmann::json::object(),
                             std::size_t limit = maxFileSize);

    const IconArrangement& arrangement() const { return arrangement_; }
    const nlohmann::json& unknownMembers() const { return unknownMembers_; }
    // Whether writing the arrangement and the unknown members back would lose some of the file.
    bool lossy() const { return lossy_; }

private:
    ArrangementDocument(IconArrangement arrangement, nlohmann::json unknownMembers, bool lossy)
        : arrangement_(std::move(arrangement)), unknownMembers_(std::move(unknownMembers)), lossy_(lossy) {}

    IconArrangement arrangement_;
    nlohmann::json unknownMembers_;
    bool lossy_;
};

}  // namespace stashbay
