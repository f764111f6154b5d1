#include "macos/os/TerminalText.hpp"

#include <fmt/format.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace os {

namespace {

bool invisible(UChar32 c) {
    switch (u_charType(c)) {
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR: return true;
        default: break;
    }
    return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL) ||
           u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT);
}

// What joins emoji into one picture or picks their look: seen in the picture, not hidden.
bool joinsEmoji(UChar32 c) { return c == 0x200D || u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR); }

}  // namespace

std::string terminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    bool afterEmoji = false;
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || u_charType(c) == U_CONTROL_CHAR) {
            for (std::int32_t k = start; k < i; ++k) out += fmt::format("\\x{:02X}", bytes[k]);
            afterEmoji = false;
            continue;
        }
        if (invisible(c) && !(afterEmoji && joinsEmoji(c))) {
            out += fmt::format("\\u{{{:04X}}}", c);
            afterEmoji = false;
            continue;
        }
        out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        afterEmoji = u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) ||
                     u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER) || (afterEmoji && joinsEmoji(c));
    }
    return out;
}

}  // namespace os
