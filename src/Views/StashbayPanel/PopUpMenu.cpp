#include "Views/StashbayPanel/PopUpMenu.hpp"

#include "macos/AppKit/Screen.hpp"
#include "macos/Dispatch/Queue.hpp"
#include "macos/Menus/MenuPlacement.hpp"

#include <QAction>
#include <QPainter>

#include <cstddef>
#include <utility>
#include <vector>

namespace stashbay {

namespace {

std::vector<ns::MenuEntry> entriesOf(const QMenu& menu) {
    std::vector<ns::MenuEntry> entries;
    for (const QAction* action : menu.actions()) {
        auto& entry = entries.emplace_back();
        entry.separator = action->isSeparator();
        if (entry.separator) continue;
        // Shown literally: the title's "&" was doubled only to keep Qt from taking it for a mnemonic.
        QString title = action->text();
        title.replace(QStringLiteral("&&"), QStringLiteral("&"));
        entry.title = title.toStdString();
        entry.enabled = action->isEnabled();
        entry.marked = action->isChecked();
        if (action->menu()) entry.submenu = entriesOf(*action->menu());
    }
    return entries;
}

// Screen space (y up, from the primary screen's bottom left) and the placement's space (y down,
// from its top left) mirror each other about the primary screen's height (cg::flipped).
double primaryHeight() {
    const auto screens = ns::Screen::screens();
    return screens.empty() ? 0 : screens.front().frame().height();
}
QRectF down(const cg::Rect& r, double primaryHeight) {
    const cg::Rect d = cg::flipped(r, primaryHeight);
    return {d.origin.x, d.origin.y, d.size.width, d.size.height};
}
cg::Rect up(const QRectF& r, double primaryHeight) {
    return cg::flipped(cg::Rect{r.x(), r.y(), r.width(), r.height()}, primaryHeight);
}

// The screen a menu opens on, in the placement's space: the one that holds its anchor, else the
// first.
QRectF screenFor(cg::Point anchor) {
    const auto screens = ns::Screen::screens();
    if (screens.empty()) return QRectF(-1e9, -1e9, 2e9, 2e9);
    const double height = screens.front().frame().height();
    for (const auto& screen : screens) {
        const cg::Rect f = screen.frame();
        if (anchor.x >= f.minX() && anchor.x < f.maxX() && anchor.y > f.minY() && anchor.y <= f.maxY())
            return down(f, height);
    }
    return down(screens.front().frame(), height);
}

}  // namespace

class PopUpMenu::MenuView final : public ns::View {
public:
    MenuView(PopUpMenu& owner, std::size_t level) : owner_(owner), level_(level) {}

    cg::Size fittingSize() const override {
        const QSizeF size = ns::MenuDrawing::sizeOf(entries());
        return {size.width(), size.height()};
    }

    void mouseMoved(cg::Point location) override { owner_.pointerOver(*this, entryAt(location)); }
    void mouseExited() override { owner_.pointerLeft(*this); }
    void mouseDown(cg::Point location) override { owner_.click(*this, entryAt(location)); }

    void draw(QPainter& p, cg::Size size) const override {
        ns::MenuDrawing::paint(p, QRectF(0, 0, size.width, size.height), entries(),
                               owner_.tracking_.highlighted(level_));
    }

private:
    const std::vector<ns::MenuEntry>& entries() const { return owner_.tracking_.entries(level_); }
    std::optional<std::size_t> entryAt(cg::Point location) const {
        return ns::MenuDrawing::entryAt(entries(), location.y);
    }

    PopUpMenu& owner_;
    std::size_t level_;
};

PopUpMenu::PopUpMenu(std::unique_ptr<QMenu> menu, cg::Point topLeft, std::function<void(QAction*)> chosen)
    : menu_(std::move(menu)), chosen_(std::move(chosen)), tracking_(entriesOf(*menu_)) {
    const double height = primaryHeight();
    const cg::Point anchor = cg::flipped(topLeft, height);
    const QRectF placed = ns::MenuPlacement::menu(QPointF(anchor.x, anchor.y),
                                                  ns::MenuDrawing::sizeOf(tracking_.entries(0)), screenFor(topLeft));
    levels_.push_back(open(0, up(placed, height)));
    window()->setSessionMouseDown([this](cg::Point location) { sessionMouseDown(location); });
}

PopUpMenu::~PopUpMenu() {
    window()->setSessionMouseDown(nullptr);
    close();
}

PopUpMenu::Level PopUpMenu::open(std::size_t level, cg::Rect frame) {
    auto view = std::make_shared<MenuView>(*this, level);
    auto window = ns::Window::create(frame, ns::WindowLevel::popUpMenu);
    window->setCanBecomeKey(false);
    window->setContentView(view);
    window->orderFront();
    return Level{std::move(view), std::move(window)};
}

QMenu* PopUpMenu::menuAt(std::size_t level) const {
    QMenu* shown = menu_.get();
    const auto& path = tracking_.openPath();
    for (std::size_t i = 0; i < level && shown; ++i) {
        const auto actions = shown->actions();
        shown = i < path.size() && path[i] < static_cast<std::size_t>(actions.size())
                    ? actions[static_cast<qsizetype>(path[i])]->menu()
                    : nullptr;
    }
    return shown;
}

std::optional<ns::MenuOwner::Placed> PopUpMenu::placed(std::size_t level) const {
    const cg::Rect frame = levels_[level].window->frame();
    return Placed{down(frame, primaryHeight()), screenFor({frame.minX(), frame.maxY()})};
}

void PopUpMenu::openWindow(std::size_t level, const QRectF& frame) {
    levels_.push_back(open(level, up(frame, primaryHeight())));
}

void PopUpMenu::closeDeepestWindow() {
    // Out of the list first: a window going off screen tells its view the pointer left it.
    const Level gone = std::move(levels_.back());
    levels_.pop_back();
    gone.window->orderOut();
}

void PopUpMenu::redraw(std::size_t level) { levels_[level].view->setNeedsDisplay(); }

void PopUpMenu::restLater(std::uint64_t ticket) {
    dispatch::Queue::main().asyncAfter(ns::MenuTracking::submenuDelay,
                                       [alive = std::weak_ptr<int>(alive_), this, ticket] {
                                           if (alive.expired() || !isOpen()) return;
                                           follow(tracking_.rested(ticket));
                                       });
}

std::shared_ptr<ns::Window> PopUpMenu::submenuWindow(std::size_t level) const {
    if (level == 0 || level >= levels_.size() || !levels_[level].window->isVisible()) return nullptr;
    return levels_[level].window;
}

void PopUpMenu::close() {
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) it->window->orderOut();
}

bool PopUpMenu::isOpen() const { return window()->isVisible(); }

QAction* PopUpMenu::highlighted(std::size_t level) const {
    if (level >= levels_.size() || !levels_[level].window->isVisible()) return nullptr;
    const auto lit = tracking_.highlighted(level);
    const QMenu* shown = menuAt(level);
    if (!lit || !shown) return nullptr;
    const auto actions = shown->actions();
    return *lit < static_cast<std::size_t>(actions.size()) ? actions[static_cast<qsizetype>(*lit)] : nullptr;
}

void PopUpMenu::sessionMouseDown(cg::Point location) {
    for (const auto& level : levels_) {
        if (!level.window->isVisible()) continue;
        const cg::Rect f = level.window->frame();
        if (location.x >= f.minX() && location.x < f.maxX() && location.y >= f.minY() && location.y < f.maxY()) return;
    }
    close();
}

void PopUpMenu::keyDown(std::uint16_t keyCode) {
    if (isOpen()) follow(tracking_.keyDown(keyCode));
}

std::optional<std::size_t> PopUpMenu::levelOf(const MenuView& view) const {
    for (std::size_t level = 0; level < levels_.size(); ++level)
        if (levels_[level].view.get() == &view) return level;
    return std::nullopt;
}

void PopUpMenu::pointerOver(const MenuView& view, std::optional<std::size_t> entry) {
    const auto level = levelOf(view);
    if (!level || !isOpen()) return;
    leaving_ = false;
    follow(tracking_.pointerOver(*level, entry));
}

void PopUpMenu::pointerLeft(const MenuView& view) {
    if (!levelOf(view) || !isOpen()) return;
    // The platform tells the window the pointer left before the one it went to: a move from a
    // submenu onto its menu is one move, not a leaving and a coming back.
    leaving_ = true;
    dispatch::Queue::main().async([alive = std::weak_ptr<int>(alive_), this] {
        if (alive.expired() || !std::exchange(leaving_, false) || !isOpen()) return;
        follow(tracking_.pointerLeft());
    });
}

void PopUpMenu::click(const MenuView& view, std::optional<std::size_t> entry) {
    const auto level = levelOf(view);
    if (level && entry && isOpen()) follow(tracking_.click(*level, *entry));
}

void PopUpMenu::choose(const std::vector<std::size_t>& path) {
    QMenu* menu = menu_.get();
    QAction* action = nullptr;
    for (std::size_t index : path) {
        const auto actions = menu ? menu->actions() : QList<QAction*>();
        if (index >= static_cast<std::size_t>(actions.size())) return;
        action = actions[static_cast<qsizetype>(index)];
        menu = action->menu();
    }
    if (!action) return;
    close();
    // Last: the panel may let this menu go in it.
    if (auto chosen = std::exchange(chosen_, nullptr)) chosen(action);
}

}  // namespace stashbay
