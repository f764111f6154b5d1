#include "VirtualKeyCodes.hpp"

#include "macos/KeyCodes/KeyCode.hpp"

#include <cctype>
#include <map>

namespace desktop {

namespace {

// The keys a script names besides the letters and the digits.
const std::map<std::string, std::uint16_t>& keyNames() {
    static const std::map<std::string, std::uint16_t> names = {
        {"return", keycode::returnKey}, {"tab", keycode::tab},        {"space", keycode::space},
        {"delete", keycode::deleteKey}, {"escape", keycode::escape},  {"left", keycode::leftArrow},
        {"right", keycode::rightArrow}, {"down", keycode::downArrow}, {"up", keycode::upArrow},
    };
    return names;
}

}  // namespace

cg::EventFlags flagsOf(Qt::KeyboardModifiers m) {
    cg::EventFlags flags = 0;
    if (m & Qt::ShiftModifier) flags |= cg::eventFlagMaskShift;
    if (m & Qt::ControlModifier) flags |= cg::eventFlagMaskControl;
    if (m & Qt::AltModifier) flags |= cg::eventFlagMaskAlternate;
    if (m & Qt::MetaModifier) flags |= cg::eventFlagMaskCommand;
    return flags;
}

std::optional<std::uint16_t> virtualKeyCode(const std::string& name) {
    std::string lower;
    for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower.size() == 1) return keycode::ofCharacter(lower.front());
    auto it = keyNames().find(lower);
    if (it == keyNames().end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint16_t> virtualKeyCode(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return virtualKeyCode(std::string(1, static_cast<char>('a' + (qtKey - Qt::Key_A))));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return virtualKeyCode(std::string(1, static_cast<char>('0' + (qtKey - Qt::Key_0))));
    switch (qtKey) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return keycode::returnKey;
        case Qt::Key_Tab: return keycode::tab;
        case Qt::Key_Space: return keycode::space;
        case Qt::Key_Backspace: return keycode::deleteKey;
        case Qt::Key_Escape: return keycode::escape;
        case Qt::Key_Left: return keycode::leftArrow;
        case Qt::Key_Right: return keycode::rightArrow;
        case Qt::Key_Down: return keycode::downArrow;
        case Qt::Key_Up: return keycode::upArrow;
        default: return std::nullopt;
    }
}

}  // namespace desktop
