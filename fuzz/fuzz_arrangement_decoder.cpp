// Drives the arrangement file's decoder with arbitrary bytes. A document either fails with a
// DecodingError or decodes to an arrangement that writes and reads back unchanged; any other
// exception, crash or sanitizer report is a fault. The store's reader, which also keeps the
// members this version does not know, reads the same arrangement (unless a member nests deeper
// than it reads), and what it writes back reads again whole and loses nothing.
#include "Models/DecodingError.hpp"
#include "Models/IconArrangement.hpp"
#include "Persistence/ArrangementDocument.hpp"
#include "macos/Foundation/JSONReading.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

using stashbay::ArrangementDocument;
using stashbay::DecodingError;
using stashbay::IconArrangement;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<IconArrangement> decoded;
    try {
        decoded = IconArrangement::decodeDocument(bytes);
        std::string written = decoded->encodedDocument();
        IconArrangement reread = IconArrangement::decodeDocument(written);
        if (!(reread == *decoded)) std::abort();
        if (reread.encodedDocument() != written) std::abort();
    } catch (const DecodingError&) {
    }
    try {
        auto document = ArrangementDocument::read(bytes);
        if (!decoded || !(document.arrangement() == *decoded)) std::abort();
        auto written = ArrangementDocument::write(document.arrangement(), document.unknownMembers(),
                                                  std::numeric_limits<std::size_t>::max());
        auto reread = ArrangementDocument::read(written);
        if (reread.lossy() || !(reread.arrangement() == document.arrangement())) std::abort();
        if (!document.lossy() && reread.unknownMembers() != document.unknownMembers()) std::abort();
    } catch (const DecodingError&) {
        // Only a member of this version's own nesting deeper than the store reads makes it refuse
        // what the strict reader takes.
        auto reading = ns::JSONReading::of(bytes, ArrangementDocument::maxMemberDepth);
        if (decoded && !(reading && reading->leftSomethingOut)) std::abort();
    }
    return 0;
}
