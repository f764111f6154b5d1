#include "WorldPicture.hpp"

#include "macos/AppKit/Application.hpp"
#include "macos/AppKit/StatusItem.hpp"
#include "macos/ServiceManagement/AppService.hpp"
#include "stashbay/runtime/EventLoop.hpp"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace desktop {

namespace {

// Appends values' bytes to a string. They are staged in a small buffer first: a picture of
// thousands of windows is tens of thousands of values, each too small to be worth an append.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    ~Writer() { flush(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    template <typename T>
    requires std::is_trivially_copyable_v<T> Writer& operator<<(const T& value) {
        stage(&value, sizeof value);
        return *this;
    }
    Writer& operator<<(const std::string& text) {
        *this << text.size();
        stage(text.data(), text.size());
        return *this;
    }
    Writer& operator<<(const std::optional<std::string>& text) {
        *this << text.has_value();
        if (text) *this << *text;
        return *this;
    }
    Writer& operator<<(const cg::Rect& r) { return *this << r.minX() << r.minY() << r.width() << r.height(); }

    // What was staged reaches the string; the destructor does it too.
    void flush() {
        out_.append(staged_.data(), used_);
        used_ = 0;
    }

private:
    void stage(const void* bytes, std::size_t size) {
        if (used_ + size > staged_.size()) {
            flush();
            if (size > staged_.size()) {
                out_.append(static_cast<const char*>(bytes), size);
                return;
            }
        }
        std::memcpy(staged_.data() + used_, bytes, size);
        used_ += size;
    }
    std::string& out_;
    std::array<char, 1024> staged_;
    std::size_t used_ = 0;
};

// The clock's minute as the bar draws it: from the loop's clock, virtual in tests.
QString clockMinute() {
    auto* loop = runtime::EventLoop::currentOrNull();
    const double unix = loop ? loop->clock().date().timeIntervalSince1970() : 0;
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(unix))).toString("ddd HH:mm");
}

Writer& operator<<(Writer& out, const sim::Window& w) {
    return out << w.number << w.owner << w.onScreen << w.layer << w.bounds << w.name << w.color;
}

Writer& operator<<(Writer& out, const sim::StatusItem& item) {
    const auto& spec = item.spec;
    return out << item.id << item.owner << item.onBar << item.shown << item.frame << item.image.get()
               << item.imageSize.width << item.imageSize.height << spec.iconColor << spec.title << spec.text
               << spec.showsTime << spec.symbol;
}

// What a window above the bar is drawn from: itself, and a popover's item, a menu's entries and
// the lit one, or the owner's name that an empty menu shows.
std::string aboveValues(const sim::World& world, const sim::Window& w,
                        const std::vector<sim::World::MenuLevel>& menuLevels) {
    std::string values;
    Writer out(values);
    out << w;
    if (world.openPopoverWindow() == w.number) {
        out << true;
        if (const auto item = world.openPopoverItem())
            if (const auto* shown = world.statusItem(*item)) out << *shown;
    }
    for (const auto& level : menuLevels)
        if (level.window == w.number)
            out << level.entries << level.highlighted.has_value() << level.highlighted.value_or(0);
    if (auto process = world.processes().find(w.owner)) out << process->localizedName();
    out.flush();
    return values;
}

}  // namespace

WorldPicture WorldPicture::of(const sim::World& world, const SystemSettingsWindow& settings) {
    WorldPicture picture;
    picture.retake(world, settings);
    return picture;
}

void WorldPicture::retake(const sim::World& world, const SystemSettingsWindow& settings) {
    underneath_.clear();
    bar_.clear();
    above_.clear();
    toolTip_.values.clear();
    const auto self = world.processes().selfPid();
    const auto popover = world.openPopoverWindow();
    const auto menuLevels = world.openMenuLevels();

    // Under everything else: the screen, the windows below the bar, System Settings and the
    // browser's notice.
    Writer under(underneath_);
    if (auto primary = world.screens().primary()) {
        const auto& spec = primary->spec();
        under << spec.frame << spec.safeAreaInsets.top << spec.auxiliaryTopLeftArea.has_value()
              << spec.auxiliaryTopRightArea.has_value();
        if (spec.auxiliaryTopLeftArea) under << *spec.auxiliaryTopLeftArea;
        if (spec.auxiliaryTopRightArea) under << *spec.auxiliaryTopRightArea;
    }
    under << world.menuBarHeight();
    const auto& permissions = world.permissions();
    under << permissions.accessibility << permissions.screenRecording << permissions.openedSettingsURLs.size()
          << permissions.openedWebURLs.size();
    under << settings.isShown() << settings.pane();
    if (settings.isShown() && settings.pane() == SystemSettingsWindow::Pane::loginItems)
        under << sm::AppService::mainApp().status();

    // The bar: its items and what lights them, the frontmost application's name, a Command-drag,
    // the clock.
    Writer bar(bar_);
    bool panelOpen = false;
    for (const auto* w : world.windowServer().ordered()) {
        if (w->layer < sim::WindowLevel::statusItem) {
            under << *w;
        } else if (w->layer == sim::WindowLevel::statusItem) {
            bar << *w;
        } else {
            // A window above the bar: a menu, a popover or one of Stashbay's.
            above_.push_back(
                {w->onScreen ? std::optional(w->bounds) : std::nullopt, aboveValues(world, *w, menuLevels)});
            if (w->onScreen && w->owner == self) panelOpen = true;
        }
    }
    bar << panelOpen;
    for (const auto* item : world.statusItems()) bar << *item;
    // Stashbay's own items show their buttons' images.
    for (const auto& window : ns::Application::shared().windows()) {
        if (window->level() != ns::WindowLevel::statusBar) continue;
        try {
            auto value = window->valueForKey("statusItem");
            auto item = value ? value->as<ns::StatusItem>() : nullptr;
            if (item && item->button() && item->button()->image())
                bar << window->windowNumber() << item->button()->image()->cgImage().get();
        } catch (const ns::UnknownKeyException&) {
        }
    }
    bar << world.openMenuWindow().value_or(0) << world.openMenuItem().value_or(0) << popover.value_or(0)
        << world.openPopoverItem().value_or(0);
    const auto front = world.processes().frontmost();
    bar << front.value_or(0);
    if (front)
        if (auto process = world.processes().find(*front)) bar << process->localizedName();
    const auto pointer = world.events().pointerLocation();
    bar << pointer.x << pointer.y << world.events().cursorVisible();
    // A Command-drag draws its item at the pointer and the others where the drop leaves them.
    const auto drag = world.events().itemDrag();
    bar << drag.has_value();
    if (drag) bar << drag->item << drag->pressedAt.x << drag->pressedAt.y << drag->over.value_or(0);
    bar << clockMinute().toStdString();

    // The tooltip the desktop draws for Stashbay's views.
    const auto& tip = ns::Application::shared().toolTip();
    toolTip_.shown = tip;
    Writer toolTip(toolTip_.values);
    toolTip << tip.has_value();
    if (tip) toolTip << tip->text << tip->topLeft.x << tip->topLeft.y;
}

WorldPicture::Difference WorldPicture::difference(const WorldPicture& before, const WorldPicture& after) {
    Difference difference;
    difference.everything = before.underneath_ != after.underneath_;
    difference.bar = before.bar_ != after.bar_;
    // Front to back: a window that changed, or whose place in that order did, is drawn again where
    // it was and where it is.
    for (std::size_t i = 0; i < std::max(before.above_.size(), after.above_.size()); ++i) {
        const Above* was = i < before.above_.size() ? &before.above_[i] : nullptr;
        const Above* is = i < after.above_.size() ? &after.above_[i] : nullptr;
        if (was && is && *was == *is) continue;
        if (was && was->shows) difference.windows.push_back(*was->shows);
        if (is && is->shows) difference.windows.push_back(*is->shows);
    }
    if (!(before.toolTip_ == after.toolTip_)) {
        for (const auto* tip : {&before.toolTip_.shown, &after.toolTip_.shown})
            if (*tip) difference.toolTips.push_back(**tip);
    }
    return difference;
}

}  // namespace desktop
