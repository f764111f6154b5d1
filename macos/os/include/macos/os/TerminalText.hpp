#pragma once

#include <string>
#include <string_view>

namespace os {

// Text as a terminal is shown it, so that what a file, a command line or another application
// named can neither play an escape sequence nor pass for other text. Bytes that are not UTF-8 and
// control characters are written as \xNN, one per byte; invisible characters (format characters,
// the bidirectional controls, line and paragraph separators and the rest that Unicode says to
// ignore when drawing) as \u{XXXX}. A joiner or variation selector that carries on an emoji is part
// of what it draws and stays. Other text, letters of any script among it, is kept as it is.
std::string terminalText(std::string_view text);

}  // namespace os
