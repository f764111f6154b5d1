// The observations of user-defaults keys.

#include "macos/Foundation/UserDefaults.hpp"

#include "DefaultsObservers.hpp"

#include <utility>

namespace ns {

KeyValueObservation& KeyValueObservation::operator=(KeyValueObservation&& other) noexcept {
    if (this != &other) {
        invalidate();
        observers_ = std::move(other.observers_);
        id_ = std::exchange(other.id_, 0);
        other.observers_.reset();
    }
    return *this;
}

void KeyValueObservation::invalidate() {
    if (auto observers = observers_.lock()) observers->remove(id_);
    observers_.reset();
    id_ = 0;
}

KeyValueObservation UserDefaults::observe(std::string key, Observer observer) {
    std::shared_ptr<detail::DefaultsObservers> observers;
    {
        std::lock_guard lock(mutex_);
        observers = observers_;
    }
    auto id = observers->add(std::move(key), std::move(observer));
    return KeyValueObservation(observers, id);
}

}  // namespace ns
