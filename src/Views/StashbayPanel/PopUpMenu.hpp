#pragma once

#include "macos/AppKit/Window.hpp"
#include "macos/Menus/MenuDrawing.hpp"
#include "macos/Menus/MenuOwner.hpp"
#include "macos/Menus/MenuTracking.hpp"

#include <QMenu>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;

namespace stashbay {

// A Qt menu shown as the platform's pop-up menu in the platform's windows: one window for the
// menu and one for each submenu open from it, above the panel, drawn as every menu is
// (ns::MenuDrawing) and kept on the screen with its submenus (ns::MenuPlacement). It never becomes
// the key window: the panel hands it its keys while it is open. The pointer and the keys move its
// highlight as the platform's menus do (ns::MenuTracking, which it owns and whose open path its
// windows follow as every menu's owner's do: ns::MenuOwner): a submenu opens when the pointer
// rests on its entry or on Right, a click on an enabled entry chooses it (or opens its submenu at
// once), Escape closes the menu, and a click anywhere outside its windows closes it. Every change
// of what a level shows asks its window to be drawn again. Main executor only.
class PopUpMenu final : private ns::MenuOwner {
public:
    static constexpr double rowHeight = ns::MenuDrawing::rowHeight;
    static constexpr double separatorHeight = ns::MenuDrawing::separatorHeight;
    static constexpr double verticalPadding = ns::MenuDrawing::verticalPadding;

    // Shows `menu` with its top-left corner at `topLeft` (screen space, y up), moved as far as it
    // must to stay on the screen. `chosen` receives the entry the user chose, once, after the
    // menu's windows are gone; the menu stays alive as long as this object.
    PopUpMenu(std::unique_ptr<QMenu> menu, cg::Point topLeft, std::function<void(QAction*)> chosen);
    ~PopUpMenu();
    PopUpMenu(const PopUpMenu&) = delete;
    PopUpMenu& operator=(const PopUpMenu&) = delete;

    QMenu& menu() const { return *menu_; }
    const std::shared_ptr<ns::Window>& window() const { return levels_.front().window; }
    // The window of the open submenu at `level` (1 for the first); null when none is open there.
    std::shared_ptr<ns::Window> submenuWindow(std::size_t level = 1) const;
    // Takes the windows off screen; the choice, if any, is not made.
    void close();
    bool isOpen() const;
    // A key pressed while the menu is open (a platform key code). The menu takes every key.
    void keyDown(std::uint16_t keyCode);
    // The highlighted entry of the menu (level 0) or of its open submenu at `level`; null for none.
    QAction* highlighted(std::size_t level = 0) const;

private:
    class MenuView;
    struct Level {
        std::shared_ptr<MenuView> view;
        std::shared_ptr<ns::Window> window;
    };
    Level open(std::size_t level, cg::Rect frame);
    // The Qt menu shown at an open level.
    QMenu* menuAt(std::size_t level) const;
    // What the tracking's answers do to this menu (ns::MenuOwner::follow): its windows, a
    // choice, the rest timer.
    const ns::MenuTracking& tracking() const override { return tracking_; }
    std::size_t windowCount() const override { return levels_.size(); }
    std::optional<Placed> placed(std::size_t level) const override;
    void openWindow(std::size_t level, const QRectF& frame) override;
    void closeDeepestWindow() override;
    void redraw(std::size_t level) override;
    void choose(const std::vector<std::size_t>& path) override;
    void dismiss() override { close(); }
    void restLater(std::uint64_t ticket) override;
    void sessionMouseDown(cg::Point location);
    // From the level views: the pointer over, off, and a click.
    void pointerOver(const MenuView& view, std::optional<std::size_t> entry);
    void pointerLeft(const MenuView& view);
    void click(const MenuView& view, std::optional<std::size_t> entry);
    std::optional<std::size_t> levelOf(const MenuView& view) const;

    std::unique_ptr<QMenu> menu_;
    std::function<void(QAction*)> chosen_;
    ns::MenuTracking tracking_;
    // The window of each open level, the menu's first; ordered out when the menu closes.
    std::vector<Level> levels_;
    // The pointer left a level's window, and no other level has had it since: unless another
    // takes it within the same delivery, it left the menu.
    bool leaving_ = false;
    // What the delayed work (the rest timer, the pointer's leaving) checks before it touches this.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace stashbay
