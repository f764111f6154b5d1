#include "macos/KeyCodes/KeyCode.hpp"
#include "macos/Menus/MenuOwner.hpp"
#include "macos/Menus/MenuTracking.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Outcome = ns::MenuTracking::Outcome;
using Kind = Outcome::Kind;
using Lit = std::vector<std::optional<std::size_t>>;
using Levels = std::vector<std::size_t>;
using Path = std::vector<std::size_t>;

ns::MenuEntry item(const char* title, std::vector<ns::MenuEntry> submenu = {}) {
    ns::MenuEntry entry;
    entry.title = title;
    entry.submenu = std::move(submenu);
    return entry;
}
ns::MenuEntry disabled(const char* title) {
    ns::MenuEntry entry;
    entry.title = title;
    entry.enabled = false;
    return entry;
}
ns::MenuEntry separator() {
    ns::MenuEntry entry;
    entry.separator = true;
    return entry;
}

// "Pressure" (disabled), a separator, "Units" with "hPa", "inHg", a separator and "mbar"
// (disabled), "Display" with "Large" and "Small", and "Quit".
std::vector<ns::MenuEntry> menu() {
    return {disabled("Pressure"), separator(),
            item("Units", {item("hPa"), item("inHg"), separator(), disabled("mbar")}),
            item("Display", {item("Large"), item("Small")}), item("Quit")};
}

// An owner as the world's menus and Stashbay's pop-up menus are, following the tracking as they
// do (ns::MenuOwner): one window per open level, made and closed after the open path the tracking
// reports, each level drawn again when its picture changed, and the rest timer on a virtual clock.
class FakeOwner final : public ns::MenuOwner {
public:
    FakeOwner() : tracked(menu()) { windows.push_back(nextWindow++); }

    void apply(const Outcome& outcome) {
        last = outcome;
        redrawn.clear();
        follow(outcome);
    }
    void advance(runtime::Duration d) {
        now += d;
        // Due timers in the order they were started.
        for (std::size_t i = 0; i < timers.size();) {
            if (timers[i].first > now) {
                ++i;
                continue;
            }
            const auto ticket = timers[i].second;
            timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(i));
            apply(tracked.rested(ticket));
        }
    }
    Lit lit() const {
        Lit out;
        for (std::size_t level = 0; level < tracked.levelCount(); ++level) out.push_back(tracked.highlighted(level));
        return out;
    }

    ns::MenuTracking tracked;
    std::vector<int> windows;
    int nextWindow = 1;
    Outcome last;
    // The levels the last answer drew again.
    Levels redrawn;
    std::optional<Kind> done;
    runtime::Duration now{};
    std::vector<std::pair<runtime::Duration, std::uint64_t>> timers;

private:
    const ns::MenuTracking& tracking() const override { return tracked; }
    std::size_t windowCount() const override { return windows.size(); }
    std::optional<Placed> placed(std::size_t) const override {
        return Placed{QRectF(100, 30, 240, 120), QRectF(0, 0, 1512, 982)};
    }
    void openWindow(std::size_t, const QRectF&) override { windows.push_back(nextWindow++); }
    void closeDeepestWindow() override { windows.pop_back(); }
    void redraw(std::size_t level) override { redrawn.push_back(level); }
    void choose(const std::vector<std::size_t>&) override { finish(Kind::chosen); }
    void dismiss() override { finish(Kind::dismissed); }
    void restLater(std::uint64_t ticket) override { timers.push_back({now + ns::MenuTracking::submenuDelay, ticket}); }
    void finish(Kind kind) {
        done = kind;
        windows.clear();
    }
};

using Step = std::function<void(FakeOwner&)>;
Step key(std::uint16_t code) {
    return [code](FakeOwner& o) { o.apply(o.tracked.keyDown(code)); };
}
Step over(std::size_t level, std::optional<std::size_t> entry) {
    return [level, entry](FakeOwner& o) { o.apply(o.tracked.pointerOver(level, entry)); };
}
Step away() {
    return [](FakeOwner& o) { o.apply(o.tracked.pointerLeft()); };
}
Step click(std::size_t level, std::size_t entry) {
    return [level, entry](FakeOwner& o) { o.apply(o.tracked.click(level, entry)); };
}
Step rest(runtime::Duration d = ns::MenuTracking::submenuDelay) {
    return [d](FakeOwner& o) { o.advance(d); };
}
Step gone(std::size_t keep) {
    return [keep](FakeOwner& o) { o.apply(o.tracked.submenusGone(keep)); };
}

}  // namespace

TEST(MenuTracking, AnswersThePointerTheKeysAndTheRestWithWhatChangedAndItsOwnerFollowsTheOpenPath) {
    struct Row {
        const char* what;
        std::vector<Step> steps;
        // After the steps: the lit entry of each open level (empty when the menu is done), what
        // the last step did, the levels it drew again, and the windows the owner shows.
        Lit lit;
        Kind kind;
        Levels redrawn = {};
        std::vector<int> windows = {1};
        Path chosen = {};
    };
    namespace K = keycode;
    const auto none = std::nullopt;
    const Row rows[] = {
        {"Down lights the first enabled entry", {key(K::downArrow)}, {2}, Kind::changed, {0}},
        {"Down skips the separator and the disabled entry",
         {key(K::downArrow), key(K::downArrow)},
         {3},
         Kind::changed,
         {0}},
        {"Up with nothing lit lights the last", {key(K::upArrow)}, {4}, Kind::changed, {0}},
        {"Down wraps round",
         {key(K::downArrow), key(K::downArrow), key(K::downArrow), key(K::downArrow)},
         {2},
         Kind::changed,
         {0}},
        {"Right opens the lit entry's submenu at its first entry; only the new level is drawn",
         {key(K::downArrow), key(K::rightArrow)},
         {2, 0},
         Kind::changed,
         {1},
         {1, 2}},
        {"Down in the submenu skips its separator and disabled entry, and wraps",
         {key(K::downArrow), key(K::rightArrow), key(K::downArrow), key(K::downArrow)},
         {2, 0},
         Kind::changed,
         {1},
         {1, 2}},
        {"Left closes the submenu, its entry stays lit and nothing is drawn again",
         {key(K::downArrow), key(K::rightArrow), key(K::leftArrow)},
         {2},
         Kind::changed},
        {"Left on the top level does nothing", {key(K::downArrow), key(K::leftArrow)}, {2}, Kind::unchanged},
        {"Right on an entry without a submenu does nothing",
         {key(K::upArrow), key(K::rightArrow)},
         {4},
         Kind::unchanged},
        {"Return on an entry with a submenu opens it",
         {key(K::downArrow), key(K::returnKey)},
         {2, 0},
         Kind::changed,
         {1},
         {1, 2}},
        {"Return chooses in the submenu",
         {key(K::downArrow), key(K::rightArrow), key(K::downArrow), key(K::returnKey)},
         {},
         Kind::chosen,
         {},
         {},
         {2, 1}},
        {"Enter chooses", {key(K::upArrow), key(K::enter)}, {}, Kind::chosen, {}, {}, {4}},
        {"Return with nothing lit does nothing", {key(K::returnKey)}, {none}, Kind::unchanged},
        {"a key a menu does not take does nothing", {key(K::downArrow), key(K::space)}, {2}, Kind::unchanged},
        {"Escape dismisses", {key(K::downArrow), key(K::rightArrow), key(K::escape)}, {}, Kind::dismissed, {}, {}},

        {"the pointer lights the entry under it", {over(0, 4)}, {4}, Kind::changed, {0}},
        {"moving within the lit entry changes nothing", {over(0, 4), over(0, 4)}, {4}, Kind::unchanged},
        {"a disabled entry is not lit", {over(0, 4), over(0, 0)}, {none}, Kind::changed, {0}},
        {"nor is a separator", {over(0, 4), over(0, 1)}, {none}, Kind::changed, {0}},
        {"the padding clears the light", {over(0, 4), over(0, none)}, {none}, Kind::changed, {0}},
        {"leaving the menu clears the light", {over(0, 4), away()}, {none}, Kind::changed, {0}},
        {"a submenu waits for the pointer to rest", {over(0, 2), rest(199ms)}, {2}, Kind::changed, {0}},
        {"resting opens it; only the new level is drawn", {over(0, 2), rest()}, {2, none}, Kind::changed, {1}, {1, 2}},
        {"moving within the entry keeps the wait going",
         {over(0, 2), rest(100ms), over(0, 2), rest(100ms)},
         {2, none},
         Kind::changed,
         {1},
         {1, 2}},
        {"passing over the entry opens nothing", {over(0, 2), rest(100ms), over(0, 4), rest(1s)}, {4}, Kind::unchanged},
        {"coming back to the entry starts the wait again",
         {over(0, 2), rest(150ms), over(0, 4), over(0, 2), rest(100ms)},
         {2},
         Kind::unchanged},
        {"a key ends the wait", {over(0, 2), key(K::downArrow), rest(1s)}, {3}, Kind::unchanged},
        {"the pointer in the submenu lights its entry; the parent stays lit",
         {over(0, 2), rest(), over(1, 1)},
         {2, 1},
         Kind::changed,
         {1},
         {1, 2}},
        {"the pointer on the submenu's disabled entry clears its light",
         {over(0, 2), rest(), over(1, 1), over(1, 3)},
         {2, none},
         Kind::changed,
         {1},
         {1, 2}},
        {"leaving the menus clears the submenu's light, not its parent's",
         {over(0, 2), rest(), over(1, 1), away()},
         {2, none},
         Kind::changed,
         {1},
         {1, 2}},
        {"back on the entry the submenu came from, the submenu stays and loses its light",
         {over(0, 2), rest(), over(1, 1), over(0, 2)},
         {2, none},
         Kind::changed,
         {1},
         {1, 2}},
        {"another entry of the parent closes the submenu: only the parent is drawn",
         {over(0, 2), rest(), over(1, 1), over(0, 4)},
         {4},
         Kind::changed,
         {0}},
        {"the pointer on a submenu the keys opened dims the key's light there",
         {key(K::downArrow), key(K::rightArrow), over(0, 2)},
         {2, none},
         Kind::changed,
         {1},
         {1, 2}},
        {"a click on an entry with a submenu opens it at once",
         {click(0, 2)},
         {2, none},
         Kind::changed,
         {0, 1},
         {1, 2}},
        {"a click on another such entry opens its submenu in a new window",
         {click(0, 2), click(0, 3)},
         {3, none},
         Kind::changed,
         {0, 1},
         {1, 3}},
        {"a click on the entry whose submenu is open does nothing",
         {click(0, 2), click(0, 2)},
         {2, none},
         Kind::unchanged,
         {},
         {1, 2}},
        {"a click on a disabled entry does nothing", {click(0, 0)}, {none}, Kind::unchanged},
        {"nor on a separator", {click(0, 1)}, {none}, Kind::unchanged},
        {"a click chooses", {click(0, 4)}, {}, Kind::chosen, {}, {}, {4}},
        {"a click in a submenu chooses there", {click(0, 3), click(1, 1)}, {}, Kind::chosen, {}, {}, {3, 1}},
        {"the owner taking a submenu away closes it", {click(0, 2), gone(1)}, {2}, Kind::changed, {}, {1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FakeOwner owner;
        for (const auto& step : row.steps) step(owner);
        EXPECT_EQ(owner.last.kind, row.kind);
        if (row.kind == Kind::chosen || row.kind == Kind::dismissed) {
            EXPECT_EQ(owner.done, row.kind);
            EXPECT_EQ(owner.last.path, row.chosen);
            EXPECT_TRUE(owner.windows.empty());
            continue;
        }
        EXPECT_FALSE(owner.done);
        EXPECT_EQ(owner.lit(), row.lit);
        EXPECT_EQ(owner.last.levels, row.redrawn);
        EXPECT_EQ(owner.redrawn, row.redrawn) << "the owner draws again exactly the levels whose picture changed";
        EXPECT_EQ(owner.windows, row.windows) << "one window per open level, a new one for each level opened";
        EXPECT_EQ(owner.tracked.openPath().size() + 1, owner.tracked.levelCount());
    }
}
