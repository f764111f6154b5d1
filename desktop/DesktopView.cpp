#include "DesktopView.hpp"

#include "ItemsOnBar.hpp"
#include "MenuPainting.hpp"
#include "Occlusion.hpp"
#include "PopoverPainting.hpp"
#include "QtRect.hpp"
#include "ToolTipPainting.hpp"
#include "VirtualKeyCodes.hpp"
#include "WindowPainting.hpp"

#include "macos/sim/StatusItemDrawing.hpp"
#include "macos/sim/World.hpp"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace desktop {

namespace {

// A panel, menu or popover with the shadow painted around it, in points.
QRectF withShadow(const cg::Rect& bounds) { return qrect(bounds).adjusted(-2, -2, 2, 5); }

}  // namespace

DesktopView::DesktopView(sim::World& world, QWidget* parent) : QWidget(parent), world_(world) {
    setFocusPolicy(Qt::StrongFocus);
    // The pointer's moves without a button reach the world too: hover and tooltips.
    setMouseTracking(true);
    setWindowTitle("Stashbay: simulated Mac");
    armClock();
}

DesktopView::~DesktopView() {
    if (auto* loop = runtime::EventLoop::currentOrNull(); loop && clockTick_) loop->cancelTimer(*clockTick_);
}

void DesktopView::armClock() {
    clockTick_.reset();
    auto* loop = runtime::EventLoop::currentOrNull();
    if (!loop) return;
    const double unix = loop->clock().date().timeIntervalSince1970();
    // A little after the minute turns, so that a wall clock a little behind the continuous one has
    // turned too.
    const double untilNextMinute = 60.0 - (unix - 60.0 * std::floor(unix / 60.0)) + 0.05;
    clockTick_ = loop->scheduleTimer(loop->clock().now() + runtime::durationFromSeconds(untilNextMinute), [this] {
        repaintClock();
        armClock();
    });
}

void DesktopView::repaintClock() {
    const auto primary = world_.screens().primary();
    if (!primary) return;
    repaintArea(QRectF(0, 0, primary->spec().frame.width(), world_.menuBarHeight()));
    if (const auto item = world_.openPopoverItem(); item && world_.statusItem(*item)->spec.showsTime)
        if (const auto* popover = world_.windowServer().find(*world_.openPopoverWindow()))
            repaintArea(withShadow(popover->bounds));
}

bool DesktopView::worldMayHaveChanged() {
    // A pane that an application opened comes up now, with the changes it shows, not at the paint.
    systemSettings_.sync(world_);
    const auto difference = shown_.look(world_, systemSettings_);
    if (!difference.any()) return false;
    repaintWhereChanged(difference);
    return true;
}

void DesktopView::repaintWhereChanged(const ShownRevisions::Difference& difference) {
    if (difference.everything) {
        repaintAll();
        return;
    }
    const auto primary = world_.screens().primary();
    const QRectF screen =
        primary ? QRectF(0, 0, primary->spec().frame.width(), primary->spec().frame.height()) : QRectF();
    if (difference.bar) repaintArea(QRectF(0, 0, screen.width(), world_.menuBarHeight()));
    for (const auto& bounds : difference.windows) repaintArea(withShadow(bounds));
    const QFont font = toolTipFont(this->font());
    for (const auto& tip : difference.toolTips) repaintArea(toolTipBox(tip, font, screen));
}

void DesktopView::repaintArea(const QRectF& points) {
    const QRectF pixels = screenTransform().mapRect(points);
    if (!std::isfinite(pixels.left()) || !std::isfinite(pixels.top()) || !std::isfinite(pixels.right()) ||
        !std::isfinite(pixels.bottom())) {
        // Bounds that are not numbers: the whole window, to be sure.
        repaintAll();
        return;
    }
    // Antialiased edges reach into the pixels around the area.
    const QRect asked =
        pixels.intersected(QRectF(rect()).adjusted(-1, -1, 1, 1)).toAlignedRect().adjusted(-1, -1, 1, 1) & rect();
    if (asked.isEmpty()) return;
    askedToRepaint_ += asked;
    update(asked);
}

void DesktopView::repaintAll() {
    askedToRepaint_ = rect();
    update();
}

bool DesktopView::windowNeedsDisplay(sim::WindowNumber number) {
    const auto* w = world_.windowServer().find(number);
    if (!w || !w->onScreen) return false;
    repaintArea(withShadow(w->bounds));
    return true;
}

QSize DesktopView::sizeHint() const {
    auto primary = world_.screens().primary();
    if (!primary) return {1280, 800};
    const auto& f = primary->spec().frame;
    return {static_cast<int>(f.width()), static_cast<int>(f.height())};
}

double DesktopView::scale() const {
    QSize hint = sizeHint();
    return std::min(double(width()) / hint.width(), double(height()) / hint.height());
}

QTransform DesktopView::screenTransform() const { return QTransform::fromScale(scale(), scale()); }

QPointF DesktopView::toWorld(QPointF p) const { return screenTransform().inverted().map(p); }

void DesktopView::keepJournalShort() {
    if (world_.events().routes().size() > 4096) world_.clearHistory();
}

void DesktopView::injectMouse(cg::EventType type, QPointF at, cg::EventFlags flags) {
    keepJournalShort();
    world_.events().injectUserMouse(type, {at.x(), at.y()}, flags);
}

void DesktopView::paintEvent(QPaintEvent* event) {
    askedToRepaint_ = {};
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    p.setTransform(screenTransform());
    auto primary = world_.screens().primary();
    if (!primary) return;
    const auto& spec = primary->spec();
    const QRectF screen(0, 0, spec.frame.width(), spec.frame.height());
    const double barHeight = world_.menuBarHeight();

    // The wallpaper.
    QLinearGradient sky(screen.topLeft(), screen.bottomRight());
    sky.setColorAt(0, QColor(38, 70, 140));
    sky.setColorAt(0.55, QColor(120, 82, 170));
    sky.setColorAt(1, QColor(230, 140, 120));
    p.fillRect(screen, sky);

    // Windows below the status bar level, back to front: only those that show, under the opaque
    // windows above the bar too.
    auto ordered = world_.windowServer().ordered();
    const auto inView =
        cullsHiddenWindows_
            ? windowsInView(ordered, event->region() - coveredFromAbove(world_, ordered, screenTransform()),
                            screenTransform())
            : wholeWindows(ordered, rect());
    windowsDrawn_ = inView.size();
    std::reverse(ordered.begin(), ordered.end());
    for (const auto& [w, shows] : inView) {
        // Drawn only where it shows: the pixels there are those of the whole window.
        for (const QRect& part : shows) {
            p.save();
            p.resetTransform();
            p.setClipRect(part);
            p.setTransform(screenTransform());
            paintWindow(p, *w);
            p.restore();
        }
    }

    // System Settings, when something opened one of its panes.
    systemSettings_.sync(world_);
    systemSettings_.paint(p, world_);

    // The menu bar: the frontmost application's menus at the left, status items at the right.
    p.fillRect(QRectF(0, 0, screen.width(), barHeight), QColor(236, 236, 240, 215));
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(QColor(20, 20, 20));
    p.setBrush(QColor(20, 20, 20));
    p.drawEllipse(QPointF(22, barHeight / 2), 6, 6);
    QString appName = "Finder";
    if (auto front = world_.processes().frontmost())
        if (auto process = world_.processes().find(*front))
            appName = QString::fromStdString(process->localizedName().value_or("Finder"));
    QFont bold = font;
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRectF(40, 0, 200, barHeight), Qt::AlignVCenter | Qt::AlignLeft, appName);
    p.setFont(font);
    double x = 40 + QFontMetricsF(bold).horizontalAdvance(appName) + 20;
    for (const char* title : {"File", "Edit", "View", "Window", "Help"}) {
        p.drawText(QRectF(x, 0, 80, barHeight), Qt::AlignVCenter | Qt::AlignLeft, title);
        x += QFontMetricsF(font).horizontalAdvance(title) + 20;
    }

    // Stashbay's item is selected while its panel shows.
    const auto self = world_.processes().selfPid();
    const bool panelOpen =
        std::any_of(ordered.begin(), ordered.end(), [self](const auto* w) { return selectsStashbaysItem(*w, self); });
    // Only the items the bar shows: one under the housing or pushed off is not drawn.
    for (const auto& [item, frame] : itemsOnBar(world_, screen.width())) {
        sim::StatusItemLook look;
        look.highlighted = sim::statusItemHighlighted(world_, *item) || (panelOpen && item->owner == self);
        sim::paintStatusItem(p, world_, *item, qrect(frame), look);
    }

    // The camera housing.
    if (auto camera = sim::MenuBar::housing(spec)) {
        QPainterPath housing;
        housing.addRoundedRect(QRectF(camera->minX(), -12, camera->width(), camera->height() + 12), 12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(housing);
    }

    // Menus and panels above the bar.
    const auto menuLevels = world_.openMenuLevels();
    // Back to front, so that a submenu lies over its menu.
    for (const auto* w : ordered) {
        if (!w->onScreen || w->layer <= sim::WindowLevel::statusItem) continue;
        if (w->owner != self) {
            if (world_.openPopoverWindow() == w->number) {
                paintPopover(p, world_, *w, world_.statusItem(*world_.openPopoverItem()));
                continue;
            }
            auto level = std::find_if(menuLevels.begin(), menuLevels.end(),
                                      [w](const auto& l) { return l.window == w->number; });
            paintMenu(p, world_, *w, level == menuLevels.end() ? nullptr : &*level);
            continue;
        }
        const auto window = ownWindow(w->number);
        QRectF r = qrect(w->bounds);
        if (getsOpaqueFill(window.get())) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 50));
            p.drawRoundedRect(r.adjusted(-1, 1, 1, 4), 12, 12);
            p.setBrush(QColor(242, 242, 247));
            p.drawRoundedRect(r, 11, 11);
        }
        if (window && window->contentView()) {
            p.save();
            p.translate(r.topLeft());
            p.setClipRect(QRectF(0, 0, r.width(), r.height()));
            window->contentView()->draw(p, cg::Size{r.width(), r.height()});
            p.restore();
        }
    }
    paintToolTip(p, toolTipFont(this->font()), screen);
    paintBrowserNotice(p, world_, screen);
    panelOpeningTime_.painted(panelOpen);
    if (painted_) painted_();
}

void DesktopView::showSystemSettings(SystemSettingsWindow::Pane pane) {
    systemSettings_.show(pane);
    repaintAll();
}

void DesktopView::click(QPointF point, cg::EventFlags flags, bool right) {
    pointerPressed(point, right, flags);
    pointerReleased(point, right, flags);
}

void DesktopView::drag(QPointF from, QPointF to, cg::EventFlags flags) {
    pointerPressed(from, false, flags);
    constexpr int steps = 8;
    for (int i = 1; i <= steps; ++i) pointerDragged(from + (to - from) * (double(i) / steps), flags);
    pointerReleased(to, false, flags);
}

void DesktopView::key(std::uint16_t keyCode, cg::EventFlags flags) {
    keyWentDown(keyCode, flags, false);
    keyWentUp(keyCode, flags);
}

void DesktopView::pointerPressed(QPointF at, bool right, cg::EventFlags flags) {
    pointerInput();
    systemSettings_.sync(world_);
    pressInSystemSettings_ = !right && systemSettings_.click(at, world_);
    if (pressInSystemSettings_) {
        repaintAll();
        return;
    }
    injectMouse(right ? cg::EventType::rightMouseDown : cg::EventType::leftMouseDown, at, flags);
}

void DesktopView::pointerDragged(QPointF at, cg::EventFlags flags) {
    if (!pressInSystemSettings_) injectMouse(cg::EventType::leftMouseDragged, at, flags);
}

void DesktopView::pointerReleased(QPointF at, bool right, cg::EventFlags flags) {
    if (pressInSystemSettings_) {
        pressInSystemSettings_ = false;
        return;
    }
    injectMouse(right ? cg::EventType::rightMouseUp : cg::EventType::leftMouseUp, at, flags);
}

void DesktopView::keyWentDown(std::uint16_t keyCode, cg::EventFlags flags, bool autoRepeat) {
    if (!autoRepeat) panelOpeningTime_.keyDown();
    keepJournalShort();
    world_.events().injectUserKey(cg::EventType::keyDown, keyCode, flags, autoRepeat);
}

void DesktopView::keyWentUp(std::uint16_t keyCode, cg::EventFlags flags) {
    keepJournalShort();
    world_.events().injectUserKey(cg::EventType::keyUp, keyCode, flags);
}

void DesktopView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
    pointerPressed(toWorld(event->position()), event->button() == Qt::RightButton, flagsOf(event->modifiers()));
}

void DesktopView::mouseMoveEvent(QMouseEvent* event) {
    const auto at = toWorld(event->position());
    if (event->buttons() & Qt::LeftButton)
        pointerDragged(at, flagsOf(event->modifiers()));
    else if (event->buttons() == Qt::NoButton && !pressInSystemSettings_)
        injectMouse(cg::EventType::mouseMoved, at, flagsOf(event->modifiers()));
}

void DesktopView::wheelEvent(QWheelEvent* event) {
    pointerInput();
    const auto at = toWorld(event->position());
    auto scroll = std::make_shared<cg::Event>(cg::EventType::scrollWheel, cg::Point{at.x(), at.y()}, nullptr);
    scroll->setFlags(flagsOf(event->modifiers()));
    // A trackpad gives exact points; a wheel gives eighths of a degree, 120 to the notch, which
    // go as lines and as four to the point.
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const bool precise = !pixels.isNull();
    const QPoint points = precise ? pixels : angle / 4;
    scroll->setIntegerValue(cg::EventField::scrollWheelEventIsContinuous, precise ? 1 : 0);
    scroll->setIntegerValue(cg::EventField::scrollWheelEventPointDeltaAxis1, points.y());
    scroll->setIntegerValue(cg::EventField::scrollWheelEventPointDeltaAxis2, points.x());
    scroll->setIntegerValue(cg::EventField::scrollWheelEventDeltaAxis1, angle.y() / 120);
    scroll->setIntegerValue(cg::EventField::scrollWheelEventDeltaAxis2, angle.x() / 120);
    keepJournalShort();
    world_.events().injectUser(scroll);
    event->accept();
}

void DesktopView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
    pointerReleased(toWorld(event->position()), event->button() == Qt::RightButton, flagsOf(event->modifiers()));
}

void DesktopView::keyPressEvent(QKeyEvent* event) {
    if (const auto code = virtualKeyCode(event->key()))
        keyWentDown(*code, flagsOf(event->modifiers()), event->isAutoRepeat());
}

void DesktopView::keyReleaseEvent(QKeyEvent* event) {
    const auto code = virtualKeyCode(event->key());
    if (code && !event->isAutoRepeat()) keyWentUp(*code, flagsOf(event->modifiers()));
}

}  // namespace desktop
