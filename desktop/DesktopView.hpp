#pragma once

#include "PanelOpeningTime.hpp"
#include "ShownRevisions.hpp"
#include "SystemSettingsWindow.hpp"

#include "macos/CoreGraphics/Event.hpp"
#include "macos/sim/World.hpp"
#include "stashbay/runtime/EventLoop.hpp"

#include <QRegion>
#include <QTransform>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace desktop {

// The simulated Mac on screen: paints the desktop as the world holds it (screen, menu bar with
// the camera housing, status items at their windows' places, open menus, Stashbay's panel) and
// turns the person's mouse and keyboard into the world's HID input. One point is one pixel,
// scaled to the window's size. The world outlives the view.
class DesktopView final : public QWidget {
public:
    explicit DesktopView(sim::World& world, QWidget* parent = nullptr);
    ~DesktopView() override;

    // Input as the person gives it, in points of the primary screen (y down from its top): a
    // script's steps take the path of the mouse and keyboard in the window.
    void click(QPointF point, cg::EventFlags flags = 0, bool right = false);
    void drag(QPointF from, QPointF to, cg::EventFlags flags = 0);
    void key(std::uint16_t keyCode, cg::EventFlags flags);
    // The person opens System Settings on a pane.
    void showSystemSettings(SystemSettingsWindow::Pane pane);

    // Called after each paint that first shows Stashbay's panel window when a key-down was the
    // last input before it (a click or a drag opens the panel untimed, and a key-down times one
    // opening), with the time since that key-down went into the world.
    void setPanelShown(std::function<void(std::chrono::nanoseconds sinceKey)> callback) {
        panelOpeningTime_.setPanelShown(std::move(callback));
    }

    QSize sizeHint() const override;
    // The one transform from the primary screen's points to the window's pixels: everything is
    // drawn through it and the pointer is read through its inverse.
    QTransform screenTransform() const;

    // The world may have changed what the desktop shows (after the loop ran): a repaint of the
    // parts that show the change follows only when the revisions of what it shows moved. Whether
    // one was asked for.
    bool worldMayHaveChanged();
    // One of Stashbay's windows asked to be drawn again: its place on the desktop is repainted.
    // Whether a paint was asked for.
    bool windowNeedsDisplay(sim::WindowNumber window);
    // Called after each paint.
    void setPainted(std::function<void()> callback) { painted_ = std::move(callback); }
    // The windows below the bar the last paint drew: one wholly under opaque windows, or outside
    // what that paint covered, is left out.
    std::size_t windowsDrawn() const { return windowsDrawn_; }
    // Whether a paint leaves out what cannot be seen (the default). Without it every window below
    // the bar is drawn whole, back to front: the picture that the culled one must equal.
    void setCullsHiddenWindows(bool culls) { cullsHiddenWindows_ = culls; }
    // The part of the window that the world's changes and Stashbay's windows asked to paint again
    // since the last paint, in the window's pixels.
    const QRegion& askedToRepaint() const { return askedToRepaint_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QPointF toWorld(QPointF widgetPoint) const;
    double scale() const;
    // The pointer's input, in points, whether a person's mouse in the window or a script's step
    // gives it: System Settings takes a left press over it (and the drags and release that follow),
    // the world the rest.
    void pointerPressed(QPointF at, bool right, cg::EventFlags flags);
    void pointerDragged(QPointF at, cg::EventFlags flags);
    void pointerReleased(QPointF at, bool right, cg::EventFlags flags);
    // A key, from the keyboard or a script: a key-down that is not a repeat may time the panel's
    // opening.
    void keyWentDown(std::uint16_t keyCode, cg::EventFlags flags, bool autoRepeat);
    void keyWentUp(std::uint16_t keyCode, cg::EventFlags flags);
    // The pointer into the world; the world's journal of events is kept short.
    void injectMouse(cg::EventType type, QPointF at, cg::EventFlags flags);
    // The journal is for tests: a person's input, any of it, would grow it without end.
    void keepJournalShort();
    // A press of the pointer or the wheel: a panel that opens now was not opened by a key.
    void pointerInput() { panelOpeningTime_.pointerInput(); }
    // Repaints when the bar's clock turns to the next minute, then waits for the one after.
    void armClock();
    // What shows the time of day: the bar, and the popover of an item that shows it.
    void repaintClock();
    // Asks Qt to paint again what shows a change: an area in the screen's points, or the whole
    // window.
    void repaintWhereChanged(const ShownRevisions::Difference& difference);
    void repaintArea(const QRectF& points);
    void repaintAll();

    sim::World& world_;
    SystemSettingsWindow systemSettings_;
    // A press that System Settings took: its release and drags stay there too.
    bool pressInSystemSettings_ = false;
    PanelOpeningTime panelOpeningTime_;
    ShownRevisions shown_;
    std::function<void()> painted_;
    std::size_t windowsDrawn_ = 0;
    bool cullsHiddenWindows_ = true;
    QRegion askedToRepaint_;
    // The bar's clock changes each minute of the loop's clock, whatever else happens: the time of
    // day is no change the world counts.
    std::optional<runtime::EventLoop::TimerID> clockTick_;
};

}  // namespace desktop
