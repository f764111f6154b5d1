// Drives the arrangement file's one reader with arbitrary bytes. A document either fails with a
// DecodingError or reads to an arrangement whose file, written back with the members this version
// does not know, reads again whole and loses nothing, and is written the same from then on; its
// compact form, written when the indented one would be over the limit, reads back the same too.
// Any other exception, crash or sanitizer report is a fault.
#include "Models/DecodingError.hpp"
#include "Persistence/ArrangementDocument.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

using stashbay::ArrangementDocument;
using stashbay::DecodingError;

namespace {
constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<ArrangementDocument> document;
    try {
        document = ArrangementDocument::read(bytes);
    } catch (const DecodingError&) {
        return 0;
    }
    const auto written = ArrangementDocument::write(document->arrangement(), document->unknownMembers(), unlimited);
    const auto reread = ArrangementDocument::read(written);
    // A file that loses something on a rewrite may lose a newer version's member (the earlier of
    // two of one name); the arrangement itself always reads back.
    if (reread.lossy() || !(reread.arrangement() == document->arrangement())) std::abort();
    if (!document->lossy() && reread.unknownMembers() != document->unknownMembers()) std::abort();
    if (ArrangementDocument::write(reread.arrangement(), reread.unknownMembers(), unlimited) != written) std::abort();
    // One byte short of the indented text: the compact one, which reads back the same.
    const auto compact = ArrangementDocument::write(reread.arrangement(), reread.unknownMembers(), written.size() - 1);
    if (compact.size() >= written.size()) std::abort();
    const auto fromCompact = ArrangementDocument::read(compact);
    if (fromCompact.lossy() || !(fromCompact.arrangement() == reread.arrangement()) ||
        fromCompact.unknownMembers() != reread.unknownMembers())
        std::abort();
    return 0;
}
