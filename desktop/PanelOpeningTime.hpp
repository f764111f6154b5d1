#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace desktop {

// The time from the key-down that opened Stashbay's panel to the paint that first shows it, as
// --measure reports it. A click or a drag opens the panel untimed, and one figure is given for a
// key-down: a later opening needs a key-down of its own.
class PanelOpeningTime {
public:
    void setPanelShown(std::function<void(std::chrono::nanoseconds sinceKey)> callback) {
        panelShown_ = std::move(callback);
    }
    // A key went down into the world now.
    void keyDown() { lastKeyDown_ = std::chrono::steady_clock::now(); }
    // A press of the pointer or the wheel: a panel that opens now was not opened by a key.
    void pointerInput() { lastKeyDown_.reset(); }
    // A paint ended, showing the panel or not.
    void painted(bool panelVisible);

private:
    bool panelWasVisible_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastKeyDown_;
    std::function<void(std::chrono::nanoseconds)> panelShown_;
};

}  // namespace desktop
