#include "macos/sim/WindowServer.hpp"

#include "macos/sim/Revision.hpp"

#include <algorithm>

namespace sim {

WindowNumber WindowServer::create(ProcessID owner, const WindowSpec& spec, std::optional<StatusItemID> item) {
    Window w;
    w.number = next_++;
    w.owner = owner;
    w.name = spec.name;
    w.bounds = spec.bounds;
    w.layer = spec.layer;
    w.onScreen = spec.onScreen;
    w.color = spec.color;
    w.statusItem = item;
    windows_.push_back(std::move(w));
    changed(&windows_.back());
    return windows_.back().number;
}

void WindowServer::destroy(WindowNumber number) {
    if (auto* w = findWindow(number)) {
        windows_.erase(windows_.begin() + (w - windows_.data()));
        changed(nullptr);
    }
    backingStores_.forget(number);
}

void WindowServer::changed(Window* window) {
    revision_ = nextRevision();
    if (window) window->revision = revision_;
}

// Windows are kept in the order of their numbers (numbers only grow), so a lookup is a binary
// search: a bar of many items is laid out without a walk of every window per item.
Window* WindowServer::findWindow(WindowNumber number) {
    auto it = std::lower_bound(windows_.begin(), windows_.end(), number,
                               [](const Window& w, WindowNumber n) { return w.number < n; });
    return it != windows_.end() && it->number == number ? &*it : nullptr;
}

const Window* WindowServer::find(WindowNumber number) const {
    return const_cast<WindowServer*>(this)->findWindow(number);
}

Window* WindowServer::mutableWindow(WindowNumber number) {
    auto* w = findWindow(number);
    if (w) changed(w);
    return w;
}

template <typename T>
bool WindowServer::setValue(WindowNumber number, T Window::*field, const T& value) {
    auto* w = findWindow(number);
    if (!w) return false;
    if (w->*field != value) {
        w->*field = value;
        changed(w);
    }
    return true;
}

bool WindowServer::setBounds(WindowNumber number, const cg::Rect& bounds) {
    return setValue(number, &Window::bounds, bounds);
}

bool WindowServer::setLayer(WindowNumber number, std::int64_t layer) { return setValue(number, &Window::layer, layer); }

bool WindowServer::setOnScreen(WindowNumber number, bool onScreen) {
    return setValue(number, &Window::onScreen, onScreen);
}

void WindowServer::markChanged(WindowNumber number) {
    if (auto* w = findWindow(number)) changed(w);
}

std::vector<const Window*> WindowServer::ordered() const {
    std::vector<const Window*> out;
    out.reserve(windows_.size());
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) out.push_back(&*it);
    const auto higher = [](const Window* a, const Window* b) { return a->layer > b->layer; };
    // Newer windows are mostly of the same or a higher layer: with thousands of windows the sort
    // is needed only when they are not.
    if (!std::is_sorted(out.begin(), out.end(), higher)) std::stable_sort(out.begin(), out.end(), higher);
    return out;
}

const Window* WindowServer::hitTest(cg::Point p) const {
    // The first of ordered() that holds the point, found in one pass without ordering every
    // window (each routed event asks): the highest layer, and of those the newest.
    const Window* front = nullptr;
    for (const Window& w : windows_)
        if (w.onScreen && w.bounds.contains(p) && (!front || w.layer >= front->layer)) front = &w;
    return front;
}

}  // namespace sim
