// Feeds arbitrary bytes to what the terminal is shown of outside text. It must never crash, and
// what it gives must be UTF-8 without a control character or a bidirectional control: nothing in
// it may play on the terminal or reorder the line.
#include "macos/os/TerminalText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string shown = os::terminalText(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(shown.data());
    const auto length = static_cast<std::int32_t>(shown.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || u_charType(c) == U_CONTROL_CHAR || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) std::abort();
    }
    return 0;
}
