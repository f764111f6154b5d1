#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The platform's virtual key codes: which key of the keyboard a key event names, whatever the
// layout maps it to (the codes of the ANSI keyboard). Key events carry them, monitors and menus
// read them, and the desktop turns the person's keys into them.
namespace keycode {

using KeyCode = std::uint16_t;

inline constexpr KeyCode a = 0;
inline constexpr KeyCode s = 1;
inline constexpr KeyCode d = 2;
inline constexpr KeyCode f = 3;
inline constexpr KeyCode h = 4;
inline constexpr KeyCode g = 5;
inline constexpr KeyCode z = 6;
inline constexpr KeyCode x = 7;
inline constexpr KeyCode c = 8;
inline constexpr KeyCode v = 9;
inline constexpr KeyCode b = 11;
inline constexpr KeyCode q = 12;
inline constexpr KeyCode w = 13;
inline constexpr KeyCode e = 14;
inline constexpr KeyCode r = 15;
inline constexpr KeyCode y = 16;
inline constexpr KeyCode t = 17;
inline constexpr KeyCode digit1 = 18;
inline constexpr KeyCode digit2 = 19;
inline constexpr KeyCode digit3 = 20;
inline constexpr KeyCode digit4 = 21;
inline constexpr KeyCode digit6 = 22;
inline constexpr KeyCode digit5 = 23;
inline constexpr KeyCode digit9 = 25;
inline constexpr KeyCode digit7 = 26;
inline constexpr KeyCode digit8 = 28;
inline constexpr KeyCode digit0 = 29;
inline constexpr KeyCode o = 31;
inline constexpr KeyCode u = 32;
inline constexpr KeyCode i = 34;
inline constexpr KeyCode p = 35;
inline constexpr KeyCode returnKey = 36;
inline constexpr KeyCode l = 37;
inline constexpr KeyCode j = 38;
inline constexpr KeyCode k = 40;
inline constexpr KeyCode n = 45;
inline constexpr KeyCode m = 46;
inline constexpr KeyCode tab = 48;
inline constexpr KeyCode space = 49;
inline constexpr KeyCode deleteKey = 51;
inline constexpr KeyCode escape = 53;
// The keypad's Enter.
inline constexpr KeyCode enter = 76;
inline constexpr KeyCode leftArrow = 123;
inline constexpr KeyCode rightArrow = 124;
inline constexpr KeyCode downArrow = 125;
inline constexpr KeyCode upArrow = 126;

// The key of a letter ('a' to 'z') or a digit ('0' to '9'); none for any other character.
constexpr std::optional<KeyCode> ofCharacter(char character) {
    constexpr std::array<KeyCode, 26> letters = {a, b, c, d, e, f, g, h, i, j, k, l, m,
                                                 n, o, p, q, r, s, t, u, v, w, x, y, z};
    constexpr std::array<KeyCode, 10> digits = {digit0, digit1, digit2, digit3, digit4,
                                                digit5, digit6, digit7, digit8, digit9};
    if (character >= 'a' && character <= 'z') return letters[static_cast<std::size_t>(character - 'a')];
    if (character >= '0' && character <= '9') return digits[static_cast<std::size_t>(character - '0')];
    return std::nullopt;
}

}  // namespace keycode
