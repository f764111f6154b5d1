#pragma once

// The observers of the user defaults: private to the defaults' files.

#include "macos/Foundation/UserDefaults.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ns {

namespace detail {

// The observers of one generation of a defaults object; a reset starts a new one, which leaves
// the tokens of the old one pointing at nothing.
struct DefaultsObservers {
    struct Entry {
        std::uint64_t id;
        std::string key;
        std::shared_ptr<UserDefaults::Observer> observer;
    };

    std::uint64_t add(std::string key, UserDefaults::Observer observer) {
        std::lock_guard lock(mutex);
        auto id = nextID++;
        entries.push_back(Entry{id, std::move(key), std::make_shared<UserDefaults::Observer>(std::move(observer))});
        return id;
    }
    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex);
        std::erase_if(entries, [id](const Entry& e) { return e.id == id; });
    }
    bool isRegistered(std::uint64_t id) const {
        std::lock_guard lock(mutex);
        return std::any_of(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
    }
    void notify(const std::string& key, const std::optional<cf::Value>& oldValue,
                const std::optional<cf::Value>& newValue) {
        std::vector<Entry> matching;
        {
            std::lock_guard lock(mutex);
            for (auto& e : entries)
                if (e.key == key) matching.push_back(e);
        }
        // An observer may end another one, or itself, while this write is being delivered.
        for (auto& e : matching)
            if (isRegistered(e.id)) (*e.observer)(oldValue, newValue);
    }

    mutable std::mutex mutex;
    std::vector<Entry> entries;
    std::uint64_t nextID = 1;
};

}  // namespace detail

}  // namespace ns
