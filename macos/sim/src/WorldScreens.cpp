// The world's screens: every change re-lays the bar and posts the screen-parameters notification.

#include "macos/sim/SystemNotifications.hpp"
#include "macos/sim/World.hpp"

namespace sim {

void World::postScreenParametersChanged() {
    if (notificationCenters_) notificationCenters_->postOnDefaultCenter(notification::screenParametersChanged);
}

void World::addScreen(ScreenSpec spec, std::optional<std::size_t> at) {
    screens_.add(std::move(spec), at);
    relayout();
    postScreenParametersChanged();
}

void World::removeScreen(std::size_t index) {
    screens_.remove(index);
    relayout();
    postScreenParametersChanged();
}

void World::replaceScreen(std::size_t index, ScreenSpec spec) {
    screens_.replace(index, std::move(spec));
    relayout();
    postScreenParametersChanged();
}

void World::moveScreen(std::size_t index, cg::Point origin) {
    screens_.moveTo(index, origin);
    relayout();
    postScreenParametersChanged();
}

void World::setMainScreen(std::optional<std::size_t> index) {
    screens_.setMain(index);
    postScreenParametersChanged();
}

}  // namespace sim
