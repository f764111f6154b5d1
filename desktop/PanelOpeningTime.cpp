#include "PanelOpeningTime.hpp"

namespace desktop {

void PanelOpeningTime::painted(bool panelVisible) {
    if (panelVisible && !panelWasVisible_ && lastKeyDown_) {
        if (panelShown_) panelShown_(std::chrono::steady_clock::now() - *lastKeyDown_);
        lastKeyDown_.reset();
    }
    panelWasVisible_ = panelVisible;
}

}  // namespace desktop
