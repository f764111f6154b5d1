#include "DesktopView.hpp"

#include "macos/AppKit/Application.hpp"
#include "macos/KeyCodes/KeyCode.hpp"
#include "macos/Menus/MenuDrawing.hpp"
#include "macos/sim/StatusItemDrawing.hpp"
#include "macos/sim/World.hpp"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <string>

namespace desktop {

namespace {

QRectF qrect(const cg::Rect& r) { return QRectF(r.minX(), r.minY(), r.width(), r.height()); }

cg::EventFlags flagsOf(Qt::KeyboardModifiers m) {
    cg::EventFlags flags = 0;
    if (m & Qt::ShiftModifier) flags |= cg::eventFlagMaskShift;
    if (m & Qt::ControlModifier) flags |= cg::eventFlagMaskControl;
    if (m & Qt::AltModifier) flags |= cg::eventFlagMaskAlternate;
    if (m & Qt::MetaModifier) flags |= cg::eventFlagMaskCommand;
    return flags;
}

// The keys a script names besides the letters and the digits.
const std::map<std::string, std::uint16_t>& keyNames() {
    static const std::map<std::string, std::uint16_t> names = {
        {"return", keycode::returnKey}, {"tab", keycode::tab},        {"space", keycode::space},
        {"delete", keycode::deleteKey}, {"escape", keycode::escape},  {"left", keycode::leftArrow},
        {"right", keycode::rightArrow}, {"down", keycode::downArrow}, {"up", keycode::upArrow},
    };
    return names;
}

// A level of the world's open menus, drawn as the platform draws every menu.
void paintMenu(QPainter& p, const sim::Window& window, const sim::World::MenuLevel* level) {
    const auto& world = sim::World::current();
    ns::MenuDrawing::paint(p, qrect(window.bounds),
                           level ? world.shownMenuEntries(*level) : std::vector<ns::MenuEntry>{},
                           level ? level->highlighted : std::nullopt);
}

// Grey lines standing for an application's own content.
void paintContentLines(QPainter& p, QRectF area, int lines) {
    p.setPen(Qt::NoPen);
    // A window under others shows in slivers: a line wholly outside them is not drawn at all.
    const QRectF clip = p.hasClipping() ? p.clipBoundingRect() : QRectF();
    for (int i = 0; i < lines && area.top() + 18.0 * (i + 1) <= area.bottom(); ++i) {
        double width = area.width() * (i % 3 == 2 ? 0.55 : i % 2 ? 0.75 : 0.9);
        const QRectF line(area.left(), area.top() + 18.0 * i, width, 9);
        if (!clip.isNull() && !clip.intersects(line.adjusted(-1, -1, 1, 1))) continue;
        p.setBrush(QColor(0, 0, 0, i == 0 ? 55 : 28));
        p.drawRoundedRect(line, 4, 4);
    }
}

// A window another application opened from its status item: a popover with the application's
// name, a few rows and a button.
void paintPopover(QPainter& p, const sim::Window& window, const sim::StatusItem* item) {
    QRectF r = qrect(window.bounds);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(r.adjusted(-1, 1, 1, 4), 12, 12);
    p.setBrush(QColor(245, 245, 247));
    p.drawRoundedRect(r, 11, 11);
    QRectF header(r.left() + 16, r.top() + 12, r.width() - 32, 26);
    if (item) {
        QPainter::RenderHints hints = p.renderHints();
        sim::paintStatusItem(p, sim::World::current(), *item, QRectF(header.left(), header.top(), 24, 26));
        p.setRenderHints(hints);
    }
    QFont font = p.font();
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(20, 20, 20));
    p.drawText(header.adjusted(30, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString(window.name.value_or("")));
    font.setBold(false);
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(QColor(110, 110, 115));
    p.drawText(QRectF(header.left(), header.bottom() + 2, header.width(), 18), Qt::AlignVCenter | Qt::AlignLeft,
               "Updated just now");
    paintContentLines(p, QRectF(header.left(), header.bottom() + 30, header.width(), r.bottom() - header.bottom() - 80),
                      6);
    QRectF button(r.right() - 16 - 110, r.bottom() - 16 - 26, 110, 26);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(10, 100, 230));
    p.drawRoundedRect(button, 6, 6);
    p.setPen(Qt::white);
    p.drawText(button, Qt::AlignCenter, "Open " + QString::fromStdString(window.name.value_or("App")));
}

// The tooltip's font: the desktop's own, at the tooltip's size.
QFont toolTipFont(QFont font) {
    font.setPixelSize(12);
    return font;
}

// Where a tooltip shows, in points: at its corner, kept on the screen.
QRectF toolTipBox(const ns::Application::ToolTip& tip, const QFont& font, const QRectF& screen) {
    const QFontMetricsF metrics(font);
    QRectF box(tip.topLeft.x, tip.topLeft.y, metrics.horizontalAdvance(QString::fromStdString(tip.text)) + 12,
               metrics.height() + 6);
    box.moveLeft(std::clamp(box.left(), screen.left(), std::max(screen.left(), screen.right() - box.width())));
    return box;
}

// Stashbay's tooltip, above everything, kept on the screen.
void paintToolTip(QPainter& p, const QRectF& screen) {
    const auto& tip = ns::Application::shared().toolTip();
    if (!tip) return;
    const QFont font = toolTipFont(p.font());
    p.setFont(font);
    const QString text = QString::fromStdString(tip->text);
    const QRectF box = toolTipBox(*tip, font, screen);
    p.setPen(QColor(0, 0, 0, 60));
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(box, 4, 4);
    p.setPen(QColor(30, 30, 30));
    p.drawText(box, Qt::AlignCenter, text);
}

// A window of an application below the bar: a translucent glass of a higher level, or an ordinary
// window with its title bar, a sidebar and rows of content.
void paintWindow(QPainter& p, const sim::Window& w) {
    QRectF r = qrect(w.bounds);
    if (w.layer > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 70));
        p.drawRoundedRect(r.adjusted(4, 8, -4, -6), 16, 16);
        return;
    }
    // A window under others shows in slivers: a part of it wholly outside them (its outline and
    // antialiasing included) is not drawn at all.
    const QRectF clip = p.hasClipping() ? p.clipBoundingRect() : QRectF();
    auto shows = [&clip](const QRectF& area) { return clip.isNull() || clip.intersects(area.adjusted(-2, -2, 2, 2)); };
    p.setPen(QColor(0, 0, 0, 60));
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(r, 10, 10);
    const QRectF titleBar(r.left(), r.top(), r.width(), 28);
    if (shows(titleBar)) {
        p.setBrush(QColor(232, 232, 232));
        p.drawRoundedRect(titleBar, 10, 10);
        const QColor lights[] = {QColor(255, 95, 87), QColor(254, 188, 46), QColor(40, 200, 64)};
        for (int i = 0; i < 3; ++i) {
            const QPointF centre(r.left() + 16 + 20 * i, r.top() + 14);
            if (!shows(QRectF(centre - QPointF(6, 6), QSizeF(12, 12)))) continue;
            p.setBrush(lights[i]);
            p.drawEllipse(centre, 6, 6);
        }
    }
    // The title is centred on the title bar and may be wider than the window: only the rows it
    // can reach count.
    const double textHeight = QFontMetricsF(p.font()).height();
    if (clip.isNull() || (clip.bottom() >= titleBar.center().y() - textHeight - 2 &&
                          clip.top() <= titleBar.center().y() + textHeight + 2)) {
        p.setPen(QColor(60, 60, 60));
        p.drawText(titleBar, Qt::AlignCenter, QString::fromStdString(w.name.value_or("")));
    }
    // A sidebar and rows of the application's content.
    if (r.height() > 60 && r.width() > 200) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(236, 236, 240));
        const QRectF sidebar(r.left(), r.top() + 28, 160, r.height() - 38);
        if (shows(sidebar)) p.drawRect(sidebar);
        paintContentLines(p, QRectF(r.left() + 16, r.top() + 44, 128, r.height() - 60), 8);
        paintContentLines(p, QRectF(r.left() + 180, r.top() + 44, r.width() - 200, r.height() - 60), 16);
    }
}

// The pixels wholly inside an area in points.
QRect pixelsInside(const QRectF& area, const QTransform& transform) {
    const QRectF body = transform.mapRect(area);
    // Bounds that are not numbers cover nothing.
    if (!std::isfinite(body.left()) || !std::isfinite(body.top()) || !std::isfinite(body.right()) ||
        !std::isfinite(body.bottom()))
        return {};
    const int left = static_cast<int>(std::ceil(body.left()));
    const int top = static_cast<int>(std::ceil(body.top()));
    const int right = static_cast<int>(std::floor(body.right()));
    const int bottom = static_cast<int>(std::floor(body.bottom()));
    if (right <= left || bottom <= top) return {};
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// An ordinary window's fill is opaque inside its rounded corners (radius 10 at most); what lies
// under those pixels never shows. In the window's pixels, those wholly inside that fill.
QRect opaqueBody(const sim::Window& window, const QTransform& transform) {
    if (window.layer > sim::WindowLevel::normal) return {};
    return pixelsInside(qrect(window.bounds).adjusted(4, 4, -4, -4), transform);
}

// What the opaque windows above the bar cover, in the window's pixels: Stashbay's panel and
// pop-up menus and another application's popover are filled inside their rounded corners (radius
// 11), so what lies under them there never shows.
QRegion coveredFromAbove(const sim::World& world, const std::vector<const sim::Window*>& windows,
                         const QTransform& transform) {
    const auto self = world.processes().selfPid();
    QRegion covered;
    for (const auto* w : windows)
        if (w->onScreen && w->layer > sim::WindowLevel::statusItem &&
            (w->owner == self || world.openPopoverWindow() == w->number))
            covered += pixelsInside(qrect(w->bounds).adjusted(5, 5, -5, -5), transform);
    return covered;
}

// A window below the bar and the part of it that shows, in the window's pixels.
struct WindowInView {
    const sim::Window* window;
    QRegion shows;
};

// The windows below the bar that show in `region` (the window's pixels), back to front. Front to
// back, each shows in what is left of the region and takes from it what its opaque body covers:
// a window wholly under opaque windows, or outside the region, would leave the picture as it is,
// and so would one drawn only where it shows.
std::vector<WindowInView> windowsInView(const std::vector<const sim::Window*>& frontToBack, QRegion region,
                                        const QTransform& transform) {
    std::vector<WindowInView> inView;
    for (const auto* w : frontToBack) {
        if (region.isEmpty()) break;
        if (!w->onScreen || w->layer >= sim::WindowLevel::statusItem) continue;
        // The outline and its antialiasing reach a little past the bounds.
        const QRect reach =
            transform.mapRect(qrect(w->bounds).adjusted(-1, -1, 1, 1)).toAlignedRect().adjusted(-1, -1, 1, 1);
        if (!region.intersects(reach)) continue;
        inView.push_back({w, region.intersected(reach)});
        if (const QRect body = opaqueBody(*w, transform); !body.isEmpty()) region -= body;
    }
    std::reverse(inView.begin(), inView.end());
    return inView;
}

// Every window below the bar, back to front, each drawn whole.
std::vector<WindowInView> wholeWindows(const std::vector<const sim::Window*>& frontToBack, const QRect& view) {
    std::vector<WindowInView> all;
    for (const auto* w : frontToBack)
        if (w->onScreen && w->layer < sim::WindowLevel::statusItem) all.push_back({w, QRegion(view)});
    std::reverse(all.begin(), all.end());
    return all;
}

// A status item where the bar shows it.
struct ItemOnBar {
    const sim::StatusItem* item;
    cg::Rect frame;
};

// The items the bar shows, in the order they are drawn. During a Command-drag the others stand as
// the drop will leave them and the dragged item follows the pointer along the bar, over them;
// the world's own frames change only at the drop.
std::vector<ItemOnBar> itemsOnBar(const sim::World& world, double barWidth) {
    std::vector<ItemOnBar> out;
    const auto drag = world.events().itemDrag();
    if (!drag) {
        for (const auto* item : world.statusItems())
            if (item->shown) out.push_back({item, item->frame});
        return out;
    }
    auto bar = world.menuBar();
    if (drag->over) bar.moveLeftOf(drag->item, *drag->over);
    const auto places = world.layoutOf(bar);
    for (std::size_t i = 0; i < places.size(); ++i)
        if (bar.order()[i] != drag->item && places[i].shown)
            out.push_back({world.statusItem(bar.order()[i]), places[i].frame});
    const auto* dragged = world.statusItem(drag->item);
    cg::Rect frame = dragged->frame;
    frame.origin.x =
        std::clamp(drag->pointer.x - (drag->pressedAt.x - frame.minX()), 0.0, std::max(0.0, barWidth - frame.width()));
    out.push_back({dragged, frame});
    return out;
}

}  // namespace

std::optional<std::uint16_t> virtualKeyCode(const std::string& name) {
    std::string lower;
    for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower.size() == 1) return keycode::ofCharacter(lower.front());
    auto it = keyNames().find(lower);
    if (it == keyNames().end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint16_t> virtualKeyCode(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return virtualKeyCode(std::string(1, static_cast<char>('a' + (qtKey - Qt::Key_A))));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return virtualKeyCode(std::string(1, static_cast<char>('0' + (qtKey - Qt::Key_0))));
    switch (qtKey) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return keycode::returnKey;
        case Qt::Key_Tab: return keycode::tab;
        case Qt::Key_Space: return keycode::space;
        case Qt::Key_Backspace: return keycode::deleteKey;
        case Qt::Key_Escape: return keycode::escape;
        case Qt::Key_Left: return keycode::leftArrow;
        case Qt::Key_Right: return keycode::rightArrow;
        case Qt::Key_Down: return keycode::downArrow;
        case Qt::Key_Up: return keycode::upArrow;
        default: return std::nullopt;
    }
}

DesktopView::DesktopView(QWidget* parent) : QWidget(parent) {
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
        worldMayHaveChanged();
        armClock();
    });
}

bool DesktopView::worldMayHaveChanged() {
    looked_.retake(sim::World::current(), systemSettings_);
    if (shown_ && *shown_ == looked_) return false;
    if (shown_) {
        repaintWhereChanged(WorldPicture::difference(*shown_, looked_));
        std::swap(*shown_, looked_);
    } else {
        repaintAll();
        shown_ = looked_;
    }
    return true;
}

void DesktopView::repaintWhereChanged(const WorldPicture::Difference& difference) {
    if (difference.everything) {
        repaintAll();
        return;
    }
    auto& world = sim::World::current();
    const auto primary = world.screens().primary();
    const QRectF screen =
        primary ? QRectF(0, 0, primary->spec().frame.width(), primary->spec().frame.height()) : QRectF();
    if (difference.bar) repaintArea(QRectF(0, 0, screen.width(), world.menuBarHeight()));
    // With the shadow of a panel or popover around it.
    for (const auto& bounds : difference.windows) repaintArea(qrect(bounds).adjusted(-2, -2, 2, 5));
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
    const auto* w = sim::World::current().windowServer().find(number);
    if (!w || !w->onScreen) return false;
    // With the panel's shadow around it.
    repaintArea(qrect(w->bounds).adjusted(-2, -2, 2, 5));
    return true;
}

QSize DesktopView::sizeHint() const {
    auto primary = sim::World::current().screens().primary();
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

void DesktopView::injectMouse(cg::EventType type, QPointF at, cg::EventFlags flags) {
    auto& world = sim::World::current();
    // The journal is for tests; a person's pointer would grow it without end.
    if (world.events().routes().size() > 4096) world.clearHistory();
    world.events().injectUserMouse(type, {at.x(), at.y()}, flags);
}

void DesktopView::paintEvent(QPaintEvent* event) {
    askedToRepaint_ = {};
    auto& world = sim::World::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    p.setTransform(screenTransform());
    auto primary = world.screens().primary();
    if (!primary) return;
    const auto& spec = primary->spec();
    const QRectF screen(0, 0, spec.frame.width(), spec.frame.height());
    const double barHeight = world.menuBarHeight();

    // The wallpaper.
    QLinearGradient sky(screen.topLeft(), screen.bottomRight());
    sky.setColorAt(0, QColor(38, 70, 140));
    sky.setColorAt(0.55, QColor(120, 82, 170));
    sky.setColorAt(1, QColor(230, 140, 120));
    p.fillRect(screen, sky);

    // Windows below the status bar level, back to front: only those that show, under the opaque
    // windows above the bar too.
    auto ordered = world.windowServer().ordered();
    const auto inView =
        cullsHiddenWindows_
            ? windowsInView(ordered, event->region() - coveredFromAbove(world, ordered, screenTransform()),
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
    systemSettings_.sync(world);
    systemSettings_.paint(p, world);

    // The menu bar: the frontmost application's menus at the left, status items at the right.
    p.fillRect(QRectF(0, 0, screen.width(), barHeight), QColor(236, 236, 240, 215));
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(QColor(20, 20, 20));
    p.setBrush(QColor(20, 20, 20));
    p.drawEllipse(QPointF(22, barHeight / 2), 6, 6);
    QString appName = "Finder";
    if (auto front = world.processes().frontmost())
        if (auto process = world.processes().find(*front))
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
    const auto self = world.processes().selfPid();
    bool panelOpen = false;
    for (const auto* w : ordered)
        if (w->onScreen && w->layer > sim::WindowLevel::statusItem && w->owner == self) panelOpen = true;
    // Only the items the bar shows: one under the housing or pushed off is not drawn.
    for (const auto& [item, frame] : itemsOnBar(world, screen.width())) {
        sim::StatusItemLook look;
        look.highlighted = sim::statusItemHighlighted(world, *item) || (panelOpen && item->owner == self);
        sim::paintStatusItem(p, world, *item, qrect(frame), look);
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
    bool panelVisible = false;
    const auto menuLevels = world.openMenuLevels();
    // Back to front, so that a submenu lies over its menu.
    for (const auto* w : ordered) {
        if (!w->onScreen || w->layer <= sim::WindowLevel::statusItem) continue;
        if (w->owner != self) {
            if (world.openPopoverWindow() == w->number) {
                paintPopover(p, *w, world.statusItem(*world.openPopoverItem()));
                continue;
            }
            auto level = std::find_if(menuLevels.begin(), menuLevels.end(),
                                      [w](const auto& l) { return l.window == w->number; });
            paintMenu(p, *w, level == menuLevels.end() ? nullptr : &*level);
            continue;
        }
        std::shared_ptr<ns::Window> window;
        for (const auto& candidate : ns::Application::shared().windows())
            if (candidate->windowNumber() == w->number) window = candidate;
        QRectF r = qrect(w->bounds);
        // A pop-up menu's window never becomes key; its view draws all of it, as every menu is drawn.
        if (!window || window->canBecomeKey()) {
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
        panelVisible = true;
    }
    paintToolTip(p, screen);
    paintBrowserNotice(p, world, screen);
    // One figure for the key-down that opened the panel; a later opening needs a key-down of its own.
    if (panelVisible && !panelWasVisible_ && lastKeyDown_) {
        if (panelShown_) panelShown_(std::chrono::steady_clock::now() - *lastKeyDown_);
        lastKeyDown_.reset();
    }
    panelWasVisible_ = panelVisible;
    if (painted_) painted_();
}

void DesktopView::showSystemSettings(SystemSettingsWindow::Pane pane) {
    systemSettings_.show(pane);
    repaintAll();
}

void DesktopView::click(QPointF point, cg::EventFlags flags, bool right) {
    pointerInput();
    auto& world = sim::World::current();
    systemSettings_.sync(world);
    if (!right && systemSettings_.click(point, world)) {
        repaintAll();
        return;
    }
    auto& events = world.events();
    events.injectUserMouse(right ? cg::EventType::rightMouseDown : cg::EventType::leftMouseDown, {point.x(), point.y()},
                           flags);
    events.injectUserMouse(right ? cg::EventType::rightMouseUp : cg::EventType::leftMouseUp, {point.x(), point.y()},
                           flags);
}

void DesktopView::drag(QPointF from, QPointF to, cg::EventFlags flags) {
    pointerInput();
    auto& events = sim::World::current().events();
    events.injectUserMouse(cg::EventType::leftMouseDown, {from.x(), from.y()}, flags);
    constexpr int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        QPointF at = from + (to - from) * (double(i) / steps);
        events.injectUserMouse(cg::EventType::leftMouseDragged, {at.x(), at.y()}, flags);
    }
    events.injectUserMouse(cg::EventType::leftMouseUp, {to.x(), to.y()}, flags);
}

void DesktopView::key(std::uint16_t keyCode, cg::EventFlags flags) {
    auto& events = sim::World::current().events();
    lastKeyDown_ = std::chrono::steady_clock::now();
    events.injectUserKey(cg::EventType::keyDown, keyCode, flags);
    events.injectUserKey(cg::EventType::keyUp, keyCode, flags);
}

void DesktopView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
    pointerInput();
    auto at = toWorld(event->position());
    auto& world = sim::World::current();
    systemSettings_.sync(world);
    pressInSystemSettings_ = event->button() == Qt::LeftButton && systemSettings_.click(at, world);
    if (pressInSystemSettings_) {
        repaintAll();
        return;
    }
    const auto type = event->button() == Qt::RightButton ? cg::EventType::rightMouseDown : cg::EventType::leftMouseDown;
    injectMouse(type, at, flagsOf(event->modifiers()));
}

void DesktopView::mouseMoveEvent(QMouseEvent* event) {
    if (pressInSystemSettings_) return;
    const auto at = toWorld(event->position());
    if (event->buttons() & Qt::LeftButton)
        injectMouse(cg::EventType::leftMouseDragged, at, flagsOf(event->modifiers()));
    else if (event->buttons() == Qt::NoButton)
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
    sim::World::current().events().injectUser(scroll);
    event->accept();
}

void DesktopView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
    if (pressInSystemSettings_) {
        pressInSystemSettings_ = false;
        return;
    }
    auto at = toWorld(event->position());
    const auto type = event->button() == Qt::RightButton ? cg::EventType::rightMouseUp : cg::EventType::leftMouseUp;
    injectMouse(type, at, flagsOf(event->modifiers()));
}

void DesktopView::keyPressEvent(QKeyEvent* event) {
    auto code = virtualKeyCode(event->key());
    if (!code) return;
    if (!event->isAutoRepeat()) lastKeyDown_ = std::chrono::steady_clock::now();
    sim::World::current().events().injectUserKey(cg::EventType::keyDown, *code, flagsOf(event->modifiers()),
                                                 event->isAutoRepeat());
}

void DesktopView::keyReleaseEvent(QKeyEvent* event) {
    auto code = virtualKeyCode(event->key());
    if (!code || event->isAutoRepeat()) return;
    sim::World::current().events().injectUserKey(cg::EventType::keyUp, *code, flagsOf(event->modifiers()));
}

}  // namespace desktop
