// What the terminal is shown of text from outside: nothing that plays an escape sequence, hides or
// reorders what it quotes, and everything else as it is.
#include "macos/os/TerminalText.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Shown {
    const char* what;
    std::string text;
    std::string shown;
};

void PrintTo(const Shown& c, std::ostream* os) { *os << c.what; }

class TerminalText : public ::testing::TestWithParam<Shown> {};

TEST_P(TerminalText, EscapesWhatWouldPlayOrHideAndKeepsTheRest) {
    EXPECT_EQ(os::terminalText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Text, TerminalText,
    ::testing::Values(
        Shown{"ascii", "unknown step 'wait' at 12:30", "unknown step 'wait' at 12:30"},
        Shown{"letters of other scripts", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
              "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
        Shown{"escape, bell, tab, newline, NUL and DEL", std::string("\x1B[2J\x07\t\n\0\x7F", 9),
              "\\x1B[2J\\x07\\x09\\x0A\\x00\\x7F"},
        Shown{"a C1 control, byte by byte",
              "a\xC2\x9B"
              "b",
              "a\\xC2\\x9Bb"},
        Shown{"bytes that are not UTF-8", "\xFF\xC0\xAF\xED\xA0\x80z", "\\xFF\\xC0\\xAF\\xED\\xA0\\x80z"},
        Shown{"a sequence cut at the end", "ok\xE6\x97", "ok\\xE6\\x97"},
        Shown{"a byte-order mark", "\xEF\xBB\xBFwait", "\\u{FEFF}wait"},
        Shown{"a right-to-left override", "\xE2\x80\xAEtxt.exe", "\\u{202E}txt.exe"},
        Shown{"an isolate and its end", "\xE2\x81\xA6x\xE2\x81\xA9", "\\u{2066}x\\u{2069}"},
        Shown{"a right-to-left mark", "a\xE2\x80\x8F", "a\\u{200F}"},
        Shown{"a zero-width space and joiner inside a word", "wa\xE2\x80\x8Bi\xE2\x80\x8Dt", "wa\\u{200B}i\\u{200D}t"},
        Shown{"a line separator", "one\xE2\x80\xA8two", "one\\u{2028}two"},
        Shown{"a filler that draws nothing", "\xE3\x85\xA4", "\\u{3164}"},
        Shown{"a variation selector after a letter", "t\xEF\xB8\x8F", "t\\u{FE0F}"},
        Shown{"a tag character", "\xF3\xA0\x80\x81", "\\u{E0001}"},
        Shown{"an emoji with its presentation selector", "\xE2\x9D\xA4\xEF\xB8\x8F", "\xE2\x9D\xA4\xEF\xB8\x8F"},
        Shown{"emoji joined into one", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x94\xAC",
              "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x94\xAC"}),
    [](const auto& info) {
        std::string name;
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
