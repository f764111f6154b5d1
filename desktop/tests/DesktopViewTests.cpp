#include "DesktopView.hpp"
#include "HostPainting.hpp"
#include "Script.hpp"
#include "StashbayLaunch.hpp"
#include "TemporaryFolder.hpp"

#include "App/AppDelegate.hpp"
#include "App/Entry/StashbayApp.hpp"
#include "Views/Settings/SettingsView.hpp"
#include "Views/StashbayPanel/IconTileView.hpp"
#include "Views/StashbayPanel/PopUpMenu.hpp"
#include "Views/StashbayPanel/StashbayPanelView.hpp"
#include "Views/StashbayPanel/tests/QtApplication.hpp"
#include "macos/AppKit/Application.hpp"
#include "macos/CoreGraphics/Event.hpp"
#include "macos/Foundation/FileManager.hpp"
#include "macos/Foundation/UserDefaults.hpp"
#include "macos/KeyCodes/KeyCode.hpp"
#include "macos/Menus/MenuDrawing.hpp"
#include "macos/Menus/MenuPlacement.hpp"
#include "macos/Menus/MenuTracking.hpp"
#include "macos/ServiceManagement/AppService.hpp"
#include "macos/SimulatedMac/SimulatedMac.hpp"
#include "macos/sim/GeneratedScenario.hpp"
#include "macos/sim/Scenario.hpp"
#include "macos/sim/SystemSettings.hpp"
#include "macos/sim/World.hpp"
#include "stashbay/runtime/ManualLoop.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

using namespace std::chrono_literals;
using stashbay::IconTileView;

namespace {

// Stashbay launched in a world as after a login, its panel opened with a click on its item, and
// the desktop's window over it at a chosen size.
class DesktopViewTest : public ::testing::Test {
protected:
    explicit DesktopViewTest(sim::Scenario scenario = sim::defaultScenario()) : mac(std::move(scenario)) {}

    void SetUp() override {
        stashbay::testing::ensureQtApplication();
        os::LogStore::shared().setEchoToStderr(false);
        ns::FileManager::defaultManager().setApplicationSupportOverride(folder.path());
        ns::UserDefaults::standard().set(true, "hasCompletedOnboarding");
        desktop::bringFinderToFront(world);
        app = stashbay::StashbayApp::launch();
        loop.advance(1s);
        view = std::make_unique<desktop::DesktopView>(world);
    }
    void TearDown() override {
        view.reset();
        app->appState()->stop();
        loop.advance(1s);
        app.reset();
        loop.runUntilIdle();
        ns::FileManager::defaultManager().reset();
    }

    // The application of the world's "Documents" window, whose windows the tests open; 0 when none.
    sim::ProcessID finderPid() const {
        for (const auto* w : world.windowServer().ordered())
            if (w->name == "Documents") return w->owner;
        return 0;
    }

    // The panel opened and closed again, as after the person's first look at it: the desktop
    // alone at one point to the pixel. (An app whose panel never opened is left behind at the end,
    // which the leak checker would report.)
    void lookedAtThePanel() {
        openPanel(view->sizeHint());
        click(pixelOf({5, 900}));
        loop.advance(1s);
        ASSERT_FALSE(app->scene()->isPresented());
    }
    // The panel, opened by a click on Stashbay's item through the window at its size.
    void openPanel(QSize size) {
        view->resize(size);
        const auto* item = world.windowServer().find(stashbay::AppDelegate::statusItemWindow()->windowNumber());
        click(pixelOf({item->bounds.midX(), item->bounds.midY()}));
        loop.advance(5s);
        ASSERT_TRUE(app->scene()->isPresented());
    }
    QPointF pixelOf(QPointF screenPoint) const { return view->screenTransform().map(screenPoint); }
    // A point of a widget of the panel, on the screen.
    QPointF screenPointOf(const QWidget& w, QPointF local) const {
        const auto* panel = world.windowServer().find(app->scene()->window()->windowNumber());
        const QPointF inPanel = w.mapTo(&app->panelView()->widget(), local);
        return {panel->bounds.minX() + inPanel.x(), panel->bounds.minY() + inPanel.y()};
    }
    QRectF pixelRectOf(const QWidget& w) const {
        return view->screenTransform().mapRect(
            QRectF(screenPointOf(w, {0, 0}), screenPointOf(w, QPointF(w.width(), w.height()))));
    }
    QImage shot() const {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        view->render(&image);
        return image;
    }
    // The panel as it draws itself, unscaled: what the window must show, scaled.
    QImage panelAlone() const {
        auto& widget = app->panelView()->widget();
        return widget.grab().toImage();
    }
    void click(QPointF pixel, Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent press(QEvent::MouseButtonPress, pixel, pixel, button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, pixel, pixel, button, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &release);
        loop.runUntilIdle();
    }
    void move(QPointF pixel) {
        QMouseEvent moved(QEvent::MouseMove, pixel, pixel, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &moved);
        loop.runUntilIdle();
    }
    std::vector<IconTileView*> tiles() const {
        auto& widget = app->panelView()->widget();
        widget.render();
        return widget.tileViews();
    }

    // The app's Application Support folder, gone after everything else of the test.
    desktop::testing::TemporaryFolder folder;
    sim::SimulatedMac mac;
    runtime::ManualLoop& loop = mac.loop();
    sim::World& world = mac.world();
    std::unique_ptr<stashbay::StashbayApp> app;
    std::unique_ptr<desktop::DesktopView> view;
};

bool near(QColor a, QColor b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many pixels of two pictures of one size differ in a channel by more than `tolerance`.
int pixelsApart(const QImage& a, const QImage& b, int tolerance = 0) {
    if (a.size() != b.size()) return a.width() * a.height();
    const bool sameRows = a.format() == b.format() && a.depth() == 32;
    int apart = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Most rows are alike: a whole picture is compared row by row in moments.
        if (sameRows && std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.width()) * 4) == 0) continue;
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance)
                ++apart;
        }
    }
    return apart;
}

// The same outside a region.
int pixelsApartOutside(QImage a, QImage b, const QRegion& region) {
    for (QImage* image : {&a, &b}) {
        QPainter painter(image);
        painter.setClipRegion(region);
        painter.fillRect(image->rect(), Qt::black);
    }
    return pixelsApart(a, b);
}

bool hasDarkPixel(const QImage& image, QRect area) {
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)).lightness() < 110) return true;
    return false;
}

class DesktopViewAtSizeTest : public DesktopViewTest, public ::testing::WithParamInterface<QSize> {};

}  // namespace

TEST_P(DesktopViewAtSizeTest, ThePanelShowsEveryTileAndItsControlsAndTakesClicksThroughTheScaling) {
    openPanel(GetParam());
    const auto shown = tiles();
    ASSERT_GE(shown.size(), 3u);
    const QImage image = shot();
    const QImage alone = panelAlone();
    auto& widget = app->panelView()->widget();
    const QRect viewport(widget.tilesViewport()->mapTo(&widget, QPoint(0, 0)), widget.tilesViewport()->size());
    // The panel as it draws itself, scaled as the window scales it.
    const QRectF panel = pixelRectOf(widget);
    const QImage scaled = alone.scaled(panel.size().toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::size_t drawnTiles = 0;
    for (auto* tile : shown) {
        SCOPED_TRACE(tile->model().item().displayName());
        // The tile's part in view, inside its edges, in the window and in the scaled panel.
        const QRect inPanel =
            QRect(tile->mapTo(&widget, QPoint(0, 0)), tile->size()).intersected(viewport).adjusted(2, 2, -2, -2);
        ASSERT_FALSE(inPanel.isEmpty()) << "the tile is in view";
        const QRect area = view->screenTransform()
                               .mapRect(QRectF(screenPointOf(widget, inPanel.topLeft()),
                                               screenPointOf(widget, inPanel.bottomRight() + QPoint(1, 1))))
                               .toRect()
                               .intersected(image.rect());
        long long difference = 0;
        bool drawn = false;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor a = image.pixelColor(x, y);
                const QColor b = scaled.pixelColor(x - qRound(panel.left()), y - qRound(panel.top()));
                difference += std::abs(a.lightness() - b.lightness());
                if (!near(a, QColor(236, 236, 238), 40)) drawn = true;
            }
        if (drawn) ++drawnTiles;
        EXPECT_LT(double(difference) / double(area.width() * area.height()), 20.0) << "as the panel draws it";
    }
    // An item may show an empty image; the others' symbols are there.
    EXPECT_GE(drawnTiles, shown.size() * 3 / 4) << "the tiles' symbols are drawn";
    for (auto* control : widget.controlButtons()) {
        SCOPED_TRACE(control->accessibleName().toStdString());
        EXPECT_TRUE(hasDarkPixel(image, pixelRectOf(*control).toAlignedRect())) << "its symbol is drawn";
    }

    // A click on the Stopwatch's tile, through the window, opens its mirrored menu with its entries.
    IconTileView* stopwatch = nullptr;
    for (auto* tile : shown)
        if (tile->model().item().displayName() == "Stopwatch") stopwatch = tile;
    ASSERT_NE(stopwatch, nullptr);
    click(pixelOf(screenPointOf(*stopwatch, QRectF(stopwatch->rect()).center())));
    auto* menu = app->panelView()->popUpMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->window()->isVisible());
    const QImage withMenu = shot();
    const auto* menuWindow = world.windowServer().find(menu->window()->windowNumber());
    // Each entry's text shows in its row.
    for (int row = 0; row < menu->menu().actions().size(); ++row) {
        SCOPED_TRACE(row);
        const double top =
            menuWindow->bounds.minY() + stashbay::PopUpMenu::verticalPadding + row * stashbay::PopUpMenu::rowHeight;
        const QRectF entry = view->screenTransform().mapRect(QRectF(
            menuWindow->bounds.minX() + 20, top, menuWindow->bounds.width() - 40, stashbay::PopUpMenu::rowHeight));
        EXPECT_TRUE(hasDarkPixel(withMenu, entry.toAlignedRect()));
    }
}

TEST_P(DesktopViewAtSizeTest, TheSettingsAndOnboardingPagesAreDrawnAsThePanelDrawsThem) {
    openPanel(GetParam());
    using Mode = stashbay::AppState::PanelMode;
    for (Mode mode : {Mode::settings, Mode::onboarding}) {
        SCOPED_TRACE(static_cast<int>(mode));
        app->appState()->setPanelMode(mode);
        loop.advance(1s);
        auto& widget = app->panelView()->widget();
        (void)shot();  // lays the page out at the window's size
        const QImage alone = panelAlone();
        const QImage image = shot();
        ASSERT_NE(widget.modeContent(mode), nullptr);
        // The panel's image scaled as the window scales it, against what the window shows there.
        const QRectF panel = pixelRectOf(widget);
        const QRect area = panel.toAlignedRect().intersected(image.rect()).adjusted(2, 2, -2, -2);
        const QImage scaled = alone.scaled(panel.size().toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QPoint origin = panel.topLeft().toPoint();
        long long difference = 0;
        long long darkInWindow = 0;
        long long darkInPanel = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor a = image.pixelColor(x, y);
                const QColor b = scaled.pixelColor(x - origin.x(), y - origin.y());
                difference += std::abs(a.lightness() - b.lightness());
                if (a.lightness() < 110) ++darkInWindow;
                if (b.lightness() < 110) ++darkInPanel;
            }
        const double mean = double(difference) / double(area.width() * area.height());
        EXPECT_LT(mean, 12.0) << "the window shows the page as it draws itself";
        EXPECT_GE(darkInWindow, darkInPanel / 2) << "the page's text is there";
        if (mode == Mode::settings) {
            EXPECT_GT(darkInWindow, 200);
        }
    }
}

TEST_P(DesktopViewAtSizeTest, ThePointerOverATileShowsItsHoverFillAndThenItsNameAsTooltip) {
    openPanel(GetParam());
    const auto shown = tiles();
    ASSERT_GE(shown.size(), 2u);
    auto* first = shown[0];
    auto* second = shown[1];
    move(pixelOf(screenPointOf(*first, QRectF(first->rect()).center())));
    EXPECT_TRUE(first->model().isHovered());
    loop.advance(ns::Application::toolTipDelay - 100ms);
    EXPECT_FALSE(ns::Application::shared().toolTip());
    loop.advance(200ms);
    ASSERT_TRUE(ns::Application::shared().toolTip());
    EXPECT_EQ(ns::Application::shared().toolTip()->text, first->model().item().displayName());
    // Drawn in the window under the pointer.
    const auto tip = ns::Application::shared().toolTip()->topLeft;
    EXPECT_TRUE(near(shot().pixelColor(pixelOf({tip.x + 3, tip.y + 3}).toPoint()), QColor(250, 250, 250)));

    // To the next tile: the hover moves, the tooltip waits the delay again.
    move(pixelOf(screenPointOf(*second, QRectF(second->rect()).center())));
    EXPECT_FALSE(first->model().isHovered());
    EXPECT_TRUE(second->model().isHovered());
    EXPECT_FALSE(ns::Application::shared().toolTip());
    loop.advance(ns::Application::toolTipDelay + 10ms);
    ASSERT_TRUE(ns::Application::shared().toolTip());
    EXPECT_EQ(ns::Application::shared().toolTip()->text, second->model().item().displayName());

    // Out over the wallpaper: no hover, no tooltip.
    move(pixelOf({5, 900}));
    EXPECT_FALSE(second->model().isHovered());
    EXPECT_FALSE(ns::Application::shared().toolTip());
    loop.advance(ns::Application::toolTipDelay + 10ms);
    EXPECT_FALSE(ns::Application::shared().toolTip());
}

TEST_P(DesktopViewAtSizeTest, AClickOnTheWallpaperClosesThePanel) {
    openPanel(GetParam());
    ASSERT_EQ(world.windowServer().hitTest({5, 900}), nullptr) << "nothing there but the wallpaper";
    click(pixelOf({5, 900}));
    EXPECT_FALSE(app->scene()->isPresented());
}

TEST(DesktopViewMenus, AnEntrySwitchedOffIsDrawnAsAnEntryWithoutAMark) {
    stashbay::testing::ensureQtApplication();
    sim::SimulatedMac mac;
    sim::World& world = mac.world();
    desktop::DesktopView view(world);
    view.resize(view.sizeHint());
    auto shot = [&] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        view.render(&image);
        return image;
    };
    // Muffle's menu: "Mute Microphone" (marked), "Quit Muffle".
    auto* muffle = world.mutableStatusItem(world.statusItemsOf(411).at(0)->id);
    ASSERT_TRUE(world.openMenu(muffle->id, sim::World::MenuTrigger::showMenu));
    auto& mark = muffle->spec.menu.at(0).mark;
    const QImage marked = shot();
    mark = sim::MenuMark::none;
    const QImage unmarked = shot();
    mark = sim::MenuMark::off;
    EXPECT_EQ(shot(), unmarked);
    EXPECT_NE(unmarked, marked);
}

// The key-down to first paint figure is for an opening that a key started: one that a click or a
// drag started, after earlier key-downs, gets none, whether a person's mouse or a script gave it;
// nor does a later opening with no key-down of its own. The next key-started opening gets its own.
TEST_F(DesktopViewTest, OnlyAnOpeningThatAKeyStartedIsTimed) {
    view->resize(view->sizeHint());
    int timed = 0;
    view->setPanelShown([&timed](std::chrono::nanoseconds) { ++timed; });
    const auto* item = world.windowServer().find(stashbay::AppDelegate::statusItemWindow()->windowNumber());
    const QPointF itemPoint(item->bounds.midX(), item->bounds.midY());
    const QPointF wallpaper(5, 900);
    const std::function<void()> clickItem = [&] { click(pixelOf(itemPoint)); };
    const std::function<void()> clickWallpaper = [&] { click(pixelOf(wallpaper)); };
    const std::function<void()> scriptClicksItem = [&] { view->click(itemPoint); };
    const std::function<void()> scriptClicksWallpaper = [&] { view->click(wallpaper); };
    const std::function<void()> scriptDragsOverWallpaper = [&] { view->drag(wallpaper, wallpaper + QPointF(40, 0)); };
    const std::function<void()> hotkey = [&] {
        view->key(stashbay::AppDelegate::hotkeyKeyCode, cg::eventFlagMaskControl | cg::eventFlagMaskAlternate);
    };
    // Stashbay's own click on its item, with no input of the person's or a script's.
    const std::function<void()> stashbayClicks = [&] { app->scene()->statusItem()->button()->performClick(); };
    const std::function<void()> nothing = [] {};
    const struct {
        const char* what;
        const std::function<void()>& input;
        bool opens;
        int timedAfter;
    } inputs[] = {
        {"a click on the item opens the panel", clickItem, true, 0},
        {"a click on the wallpaper closes it", clickWallpaper, false, 0},
        {"the hotkey opens it", hotkey, true, 1},
        {"the hotkey closes it", hotkey, false, 1},
        {"a click on the item opens it after those key-downs", clickItem, true, 1},
        {"a click on the wallpaper closes it", clickWallpaper, false, 1},
        {"the hotkey opens it again", hotkey, true, 2},
        {"the hotkey closes it again", hotkey, false, 2},
        {"a script's click on the item opens it after those key-downs", scriptClicksItem, true, 2},
        {"a script's click on the wallpaper closes it", scriptClicksWallpaper, false, 2},
        {"the hotkey opens it a third time", hotkey, true, 3},
        {"Stashbay closes it itself", stashbayClicks, false, 3},
        {"and opens it: the last key-down has had its figure", stashbayClicks, true, 3},
        {"the hotkey closes it a third time", hotkey, false, 3},
        {"a script's drag over the wallpaper", scriptDragsOverWallpaper, false, 3},
        {"Stashbay opens it after the drag", stashbayClicks, true, 3},
        {"Stashbay closes it", stashbayClicks, false, 3},
        {"the hotkey opens it a fourth time", hotkey, true, 4},
        {"nothing else happens", nothing, true, 4},
    };
    for (const auto& step : inputs) {
        SCOPED_TRACE(step.what);
        step.input();
        loop.advance(2s);
        (void)shot();
        ASSERT_EQ(app->scene()->isPresented(), step.opens);
        EXPECT_EQ(timed, step.timedAfter);
    }
}

// The world's journal of events is for tests: in a long run, a person's typing grows it no more
// than their pointer does.
TEST_F(DesktopViewTest, ALongRunsKeysKeepTheWorldsJournalOfEventsShort) {
    lookedAtThePanel();
    view->resize(view->sizeHint());
    for (int i = 0; i < 5000; ++i) {
        view->key(keycode::x, 0);
        loop.advance(10ms);
    }
    EXPECT_LE(world.events().routes().size(), 4096u + 2u);
}

// A script's "click item Stashbay" clicks Stashbay's item where the bar has it when the step runs:
// after a Command-drag moved the item, the named click still opens the panel.
TEST_F(DesktopViewTest, AClickOnStashbaysItemByNameFindsItAfterACommandDragMovedIt) {
    view->resize(view->sizeHint());
    const auto step = desktop::parseScript("click item Stashbay\n", "moved.txt", ".").at(0);
    const QPointF before = desktop::itemCentre(world, step, "moved.txt");
    // Onto the item two places left of it.
    const auto items = world.statusItems();
    const auto stashbay = std::find_if(items.begin(), items.end(), [&](const sim::StatusItem* item) {
        return item->owner == world.processes().selfPid();
    });
    ASSERT_LT(std::distance(items.begin(), stashbay) + 2, std::distance(items.begin(), items.end()));
    const auto& target = (*(stashbay + 2))->frame;
    view->drag(before, {target.midX(), target.midY()}, cg::eventFlagMaskCommand);
    loop.advance(1s);
    const QPointF after = desktop::itemCentre(world, step, "moved.txt");
    ASSERT_LT(after.x(), before.x()) << "the drag moved Stashbay's item left";
    ASSERT_FALSE(app->scene()->isPresented());

    view->click(after, step.flags);
    loop.advance(2s);
    EXPECT_TRUE(app->scene()->isPresented());
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, DesktopViewAtSizeTest,
                         ::testing::Values(QSize(1512, 982), QSize(1000, 650), QSize(1900, 1200)),
                         [](const auto& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

namespace {

// A row longer than the widest panel.
class DesktopViewLongRowTest : public DesktopViewTest {
protected:
    DesktopViewLongRowTest() : DesktopViewTest(sim::scenarioWithMoreItems(8)) {}
};

}  // namespace

TEST_F(DesktopViewLongRowTest, TheWheelOverThePanelScrollsTheRowAndTheWheelElsewhereDoesNot) {
    openPanel({1000, 650});
    const auto shown = tiles();
    auto& model = app->panelView()->model();
    const double width = app->panelView()->widget().width();
    ASSERT_GT(model.rowLayout(width).contentWidth, model.rowLayout(width).tilesViewport.width()) << "the row overflows";
    const QPointF over = pixelOf(screenPointOf(*shown[0], QRectF(shown[0]->rect()).center()));
    auto wheel = [&](QPointF at, QPoint pixels, QPoint angle) {
        QWheelEvent event(at, at, pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &event);
        loop.runUntilIdle();
    };
    // One notch of a wheel turned towards the person.
    wheel(over, QPoint(), QPoint(0, -120));
    const double afterNotch = model.rowLayout(width).scrollOffset;
    EXPECT_GT(afterNotch, 0.0);
    // A trackpad's exact points, back the other way.
    wheel(over, QPoint(0, 10), QPoint(0, 40));
    EXPECT_NEAR(model.rowLayout(width).scrollOffset, afterNotch - 10, 0.5);
    // Over the wallpaper the row stays.
    wheel(pixelOf({5, 900}), QPoint(), QPoint(0, -120));
    EXPECT_NEAR(model.rowLayout(width).scrollOffset, afterNotch - 10, 0.5);
}

TEST_F(DesktopViewTest, TheWorldsMenusAndStashbaysPopUpMenusAreDrawnAlike) {
    lookedAtThePanel();
    // Barometer's menu in the bar, "Units" lit and its submenu open, from the keys.
    const auto* barometer = world.statusItemsOf(410).at(0);
    ASSERT_TRUE(world.openMenu(barometer->id, sim::World::MenuTrigger::showMenu));
    for (auto key : {keycode::downArrow, keycode::rightArrow}) view->key(key, 0);
    loop.runUntilIdle();
    const auto levels = world.openMenuLevels();
    ASSERT_EQ(levels.size(), 2u);
    const cg::Rect top = world.windowServer().find(levels[0].window)->bounds;
    const cg::Rect submenu = world.windowServer().find(levels[1].window)->bounds;
    const QRect area = view->screenTransform()
                           .mapRect(QRectF(std::min(top.minX(), submenu.minX()), top.minY(),
                                           std::max(top.maxX(), submenu.maxX()) - std::min(top.minX(), submenu.minX()),
                                           std::max(top.maxY(), submenu.maxY()) - top.minY()))
                           .toAlignedRect();
    const QImage inTheBar = shot().copy(area);
    world.closeMenus();

    // The same menu as a pop-up menu of Stashbay's, at the same place, lit and opened alike.
    auto menu = std::make_unique<QMenu>();
    menu->addAction("Pressure: 1013 hPa")->setEnabled(false);
    menu->addSeparator();
    auto* units = new QMenu(menu.get());
    auto* hPa = units->addAction("hPa");
    hPa->setCheckable(true);
    hPa->setChecked(true);
    units->addAction("inHg");
    menu->addAction("Units")->setMenu(units);
    menu->addAction("Quit Barometer");
    const double height = world.screens().primary()->spec().frame.height();
    stashbay::PopUpMenu popUp(std::move(menu), {top.minX(), height - top.minY()}, [](QAction*) {});
    for (auto key : {keycode::downArrow, keycode::rightArrow}) popUp.keyDown(key);
    loop.runUntilIdle();
    ASSERT_NE(popUp.submenuWindow(), nullptr);
    EXPECT_EQ(world.windowServer().find(popUp.window()->windowNumber())->bounds, top);
    EXPECT_EQ(world.windowServer().find(popUp.submenuWindow()->windowNumber())->bounds, submenu);
    EXPECT_EQ(shot().copy(area), inTheBar) << "the same sizes, colours, marks, arrows and lit entry";

    // The lit entry is in the platform's accent, in both.
    const double litRow = top.minY() + stashbay::PopUpMenu::verticalPadding + 2.5 * stashbay::PopUpMenu::rowHeight;
    EXPECT_TRUE(near(shot().pixelColor(pixelOf({top.minX() + 12, litRow}).toPoint()), ns::MenuDrawing::accent(), 8));
}

namespace {

// A world of a thousand status items, each with a menu whose first entry opens a submenu: the row's
// last tiles stand at the screen's right edge.
sim::Scenario thousandItemsWithMenus() {
    auto scenario = sim::scenarioWithManyItems(1000);
    // Stashbay's own item at the bar's right end, where a person finds it.
    for (const auto& application : sim::defaultScenario().applications)
        if (application.bundleIdentifier == "app.stashbay.Stashbay")
            scenario.applications.insert(scenario.applications.begin() + 1, application);
    for (auto& application : scenario.applications) {
        for (auto& item : application.statusItems) {
            sim::MenuEntrySpec units, hPa, inHg, quit;
            units.title = "Units";
            hPa.title = "hPa";
            inHg.title = "inHg";
            units.submenu = {hPa, inHg};
            quit.title = "Quit " + item.title.value_or("");
            item.menu = {units, quit};
        }
    }
    return scenario;
}

class DesktopViewThousandItemsTest : public DesktopViewTest {
protected:
    DesktopViewThousandItemsTest() : DesktopViewTest(thousandItemsWithMenus()) {}
};

}  // namespace

TEST_F(DesktopViewThousandItemsTest, TheLastTilesMirroredMenuAndItsSubmenuStayOnTheScreen) {
    openPanel(view->sizeHint());
    // Left from no focus reaches the last tile; Return opens its mirrored menu, Down and Right its
    // submenu.
    for (auto key : {keycode::leftArrow, keycode::returnKey, keycode::downArrow, keycode::rightArrow}) {
        world.events().injectUserKey(cg::EventType::keyDown, key, 0);
        loop.runUntilIdle();
        (void)shot();  // the panel scrolled to the tile is drawn before the next key, as a person sees it
    }
    auto* menu = app->panelView()->popUpMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isOpen());
    ASSERT_NE(menu->submenuWindow(), nullptr);
    const auto& screen = world.screens().primary()->spec().frame;
    const double margin = ns::MenuPlacement::screenMargin;
    const cg::Rect shown = world.windowServer().find(menu->window()->windowNumber())->bounds;
    const cg::Rect sub = world.windowServer().find(menu->submenuWindow()->windowNumber())->bounds;
    const cg::Rect panel = world.windowServer().find(app->scene()->window()->windowNumber())->bounds;
    EXPECT_GT(panel.maxX() + 240, screen.width()) << "the tile is near enough to the edge to need it";
    EXPECT_LE(shown.maxX(), screen.width() - margin);
    EXPECT_LE(sub.maxX(), screen.width() - margin);
    EXPECT_LT(sub.minX(), shown.minX()) << "the submenu opens left of its menu";
}

TEST_F(DesktopViewThousandItemsTest, KeysTypedWithoutAPaintBetweenThemOpenTheMenuUnderTheFocusedTile) {
    openPanel(view->sizeHint());
    // Left scrolls the row to the last tile and Return opens its menu at once, as a person typing
    // quickly does: nothing draws the panel between the keys, nor since it opened.
    for (auto key : {keycode::leftArrow, keycode::returnKey}) {
        world.events().injectUserKey(cg::EventType::keyDown, key, 0);
        loop.runUntilIdle();
    }
    auto* menu = app->panelView()->popUpMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isOpen());
    using Model = stashbay::StashbayPanelModel;
    const cg::Rect panel = world.windowServer().find(app->scene()->window()->windowNumber())->bounds;
    // Where the last tile is in the window as it is now: at the end of the row, before the controls.
    const double lastTileLeft =
        panel.maxX() - Model::rowHorizontalPadding - Model::controlsWidth - Model::minimumSpacer - stashbay::tileSize;
    const double rowBottom = panel.minY() + Model::rowVerticalPadding + stashbay::tileSize;
    const cg::Rect shown = world.windowServer().find(menu->window()->windowNumber())->bounds;
    const double screenRight = world.screens().primary()->spec().frame.width() - ns::MenuPlacement::screenMargin;
    // Under the tile, moved left only as far as the screen's edge asks.
    EXPECT_DOUBLE_EQ(shown.minX(), std::min(lastTileLeft, screenRight - shown.width()));
    EXPECT_GT(shown.maxX(), lastTileLeft + stashbay::tileSize) << "the menu reaches past the tile";
    EXPECT_DOUBLE_EQ(shown.minY(), rowBottom);
}

namespace {

// The desktop painting through the host over the test's loop, wired as in the program, while it
// lives; each paint of the view is reported before it happens.
class HostedDesktop : public QObject {
public:
    HostedDesktop(desktop::DesktopView& view, runtime::EventLoop& loop, std::function<void()> paint)
        : view_(view), host_(loop), paint_(std::move(paint)) {
        desktop::paintOnDemand(view_, host_);
        view_.installEventFilter(this);
    }
    ~HostedDesktop() override {
        view_.removeEventFilter(this);
        ns::Application::shared().setWindowNeedsDisplayHandler({});
        view_.setPainted({});
    }

    // Qt's loop runs, the host driving the world, until `done` holds or a few seconds have passed.
    template <class Done>
    void runUntil(Done done) {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < limit) {
            QEventLoop qt;
            QTimer::singleShot(5, Qt::PreciseTimer, &qt, &QEventLoop::quit);
            qt.exec();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &view_ && event->type() == QEvent::Paint) paint_();
        return false;
    }

private:
    desktop::DesktopView& view_;
    ns::HostRunLoop host_;
    std::function<void()> paint_;
};

}  // namespace

TEST_F(DesktopViewTest, TheFirstOpeningPaintsThePanelBeforeTheStateStartsScanning) {
    view->resize(1000, 650);
    view->show();
    auto& state = *app->appState();
    // Whether the state had begun scanning when a paint first showed the panel.
    std::optional<bool> scanningAtFirstPanelPaint;
    int paints = 0;
    HostedDesktop hosted(*view, loop.loop(), [&] {
        ++paints;
        if (!scanningAtFirstPanelPaint && app->scene()->isPresented())
            scanningAtFirstPanelPaint = state.isScanning() || !state.menuBarItems().empty();
    });
    hosted.runUntil([&] { return paints > 0; });
    ASSERT_FALSE(state.isScanning()) << "nothing starts before the panel first shows";

    // The person clicks Stashbay's item; the host runs what the click set going.
    const auto* item = world.windowServer().find(stashbay::AppDelegate::statusItemWindow()->windowNumber());
    const QPointF at = pixelOf({item->bounds.midX(), item->bounds.midY()});
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &release);
    hosted.runUntil([&] { return !state.menuBarItems().empty(); });

    ASSERT_FALSE(state.menuBarItems().empty()) << "the start scanned";
    ASSERT_TRUE(scanningAtFirstPanelPaint.has_value()) << "the panel was painted";
    EXPECT_FALSE(*scanningAtFirstPanelPaint) << "the panel was painted before the start scanned";
}

// Every kind of change the world, Stashbay's windows, System Settings and the clock make to what
// the desktop shows asks for a repaint of the parts that show it: painted again only there, over
// the picture as it was, the desktop shows what a whole repaint shows. Each row changes the
// picture, so a change whose revision was not counted leaves stale pixels and fails.
TEST_F(DesktopViewTest, EachChangeThatShowsRepaintsWhereItShows) {
    view->resize(view->sizeHint());
    auto idOf = [&](const char* title) {
        for (const auto* each : world.statusItems())
            if (each->spec.title == title) return each->id;
        return sim::StatusItemID{0};
    };
    // A symbol beside the housing, with a menu and a submenu; a reading whose menu chooses its
    // units in a submenu; the clock; an item without a status window, off the bar.
    const sim::StatusItemID wifi = idOf("Wi-Fi");
    const sim::StatusItemID barometer = idOf("1013 hPa");
    const sim::StatusItemID clock = idOf("Clock");
    const sim::StatusItemID whisper = idOf("Whisper");
    ASSERT_TRUE(wifi && barometer && clock && whisper);
    ASSERT_EQ(world.statusItem(whisper)->window, 0u);
    ASSERT_TRUE(world.statusItem(wifi)->shown && world.statusItem(barometer)->shown);
    auto item = [&](sim::StatusItemID id) { return world.mutableStatusItem(id); };
    const sim::ProcessID finder = finderPid();
    ASSERT_NE(finder, 0);
    sim::WindowNumber opened = 0;
    auto window = [&] { return world.windowServer().mutableWindow(opened); };
    auto screen = [&] { return world.screens().primary()->spec(); };
    // The middle of a menu level's row `row`, in points.
    auto rowOf = [&](std::size_t level, std::size_t row) {
        const auto bounds = world.windowServer().find(world.openMenuLevels().at(level).window)->bounds;
        return cg::Point{bounds.midX(),
                         bounds.minY() + sim::World::menuPadding + sim::World::menuRowHeight * (row + 0.5)};
    };
    auto pointerTo = [&](cg::Point at) { world.events().injectUserMouse(cg::EventType::mouseMoved, at); };
    auto qtMouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::MetaModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    };
    auto toNextMinute = [&] {
        const double unix = loop.date().timeIntervalSince1970();
        loop.advance(runtime::durationFromSeconds(60.5 - (unix - 60.0 * std::floor(unix / 60.0))));
    };
    auto image = [](std::uint32_t rgba) { return cg::Image::filled(4, 4, rgba); };
    QPointF dragFrom;
    struct Row {
        const char* what;
        std::function<void()> change;
        // What comes first, unchecked.
        std::function<void()> before = [] {};
    };
    // In order, each from where the one before left the world.
    const std::vector<Row> rows = {
        // Windows below the bar.
        {"a window opens",
         [&] {
             opened = world.openWindow(finder, {"Notes", {100, 200, 300, 200}});
         }},
        {"it moves", [&] { window()->bounds.origin.x += 5; }},
        {"it is renamed", [&] { window()->name = "Notes 2"; }},
        {"it rises above the other windows as a glass", [&] { world.windowServer().setLayer(opened, 3); }},
        {"it goes off the screen", [&] { world.windowServer().setOnScreen(opened, false); }},
        {"it closes", [&] { world.closeWindow(opened); }, [&] { world.windowServer().setOnScreen(opened, true); }},
        // Status items and the bar.
        {"a status window's colour, which its symbol is drawn in",
         [&] { world.windowServer().mutableWindow(world.statusItem(wifi)->window)->color = 0xFF0000FFu; }},
        {"a status item's frame", [&] { item(wifi)->frame.origin.y += 1; }},
        {"a status item is no longer drawn", [&] { item(wifi)->shown = false; }},
        {"it is drawn again", [&] { item(wifi)->shown = true; }},
        {"a status item's symbol", [&] { item(wifi)->spec.symbol = "bolt"; }},
        {"a status item's text", [&] { item(wifi)->spec.text = "12 hPa"; }},
        {"a status item's text changes", [&] { item(wifi)->spec.text = "13 hPa"; }},
        {"a status item shows the time", [&] { item(wifi)->spec.showsTime = true; }},
        {"a status item's image",
         [&] {
             item(wifi)->image = image(0xFF0000FFu);
             item(wifi)->imageSize = {16, 16};
         }},
        // The old image goes first, so that the new one may well take its memory: a look at
        // addresses would see no change.
        {"a status item's image drawn again in place",
         [&] {
             item(wifi)->image.reset();
             item(wifi)->image = image(0x0000FFFFu);
         }},
        {"a status item's image size", [&] { item(wifi)->imageSize.width += 4; }},
        {"Stashbay's item's image",
         [&] {
             app->scene()->statusItem()->button()->setImage(ns::Image(image(0x00FF00FFu), {16, 16}));
         }},
        {"Stashbay's item's image drawn again in place",
         [&] {
             auto button = app->scene()->statusItem()->button();
             button->setImage(std::nullopt);
             button->setImage(ns::Image(image(0xFF00FFFFu), {16, 16}));
         },
         [&] {
             app->scene()->statusItem()->button()->setImage(ns::Image(image(0x00FF00FFu), {16, 16}));
         }},
        {"an application moves its item", [&] { ASSERT_TRUE(world.requestMove(wifi, barometer)); }},
        {"the bar's spacing",
         [&] {
             auto spec = world.menuBar().spec();
             spec.spacing += 4;
             world.setMenuBarSpec(spec);
         }},
        {"an application takes its item off the bar", [&] { ASSERT_TRUE(world.removeStatusItem(idOf("Battery"))); }},
        // An item drawn without a status window of its own: only the bar knows it.
        {"an item without a window moves beside the housing",
         [&] {
             ASSERT_TRUE(world.requestMove(whisper, wifi));
             ASSERT_TRUE(world.statusItem(whisper)->shown);
         }},
        {"an item without a window changes its symbol", [&] { item(whisper)->spec.symbol = "bolt"; }},
        {"an item without a window goes", [&] { ASSERT_TRUE(world.removeStatusItem(whisper)); }},
        // Menus.
        {"a menu opens", [&] { ASSERT_TRUE(world.openMenu(barometer, sim::World::MenuTrigger::showMenu)); }},
        // Its first entry is disabled, the second a separator, the third opens the units and the
        // last quits.
        {"an entry lights up under the pointer", [&] { pointerTo(rowOf(0, 3)); }},
        {"another entry lights up and its submenu opens where the pointer rests",
         [&] {
             pointerTo(rowOf(0, 2));
             loop.advance(ns::MenuTracking::submenuDelay + 50ms);
             ASSERT_EQ(world.openMenuLevels().size(), 2u);
         }},
        {"an entry of the submenu lights up", [&] { pointerTo(rowOf(1, 1)); }},
        {"an entry's title changes while its menu shows",
         [&] { item(barometer)->spec.menu[0].title = "Pressure: 1020 hPa"; }},
        {"a mark of the submenu moves while it shows",
         [&] {
             auto& units = item(barometer)->spec.menu[2].submenu;
             units[0].mark = sim::MenuMark::none;
             units[1].mark = sim::MenuMark::on;
         }},
        {"the pointer leaves the menus",
         [&] {
             pointerTo({5, 900});
         }},
        {"the menus close", [&] { world.closeMenus(); }},
        // A popover.
        {"a popover opens",
         [&] {
             item(wifi)->spec.behaviour.opens = sim::StatusItemBehaviour::Opens::window;
             ASSERT_TRUE(world.pressItem(wifi, sim::World::MenuTrigger::press));
         }},
        {"the item of the open popover, which it shows too, changes its image",
         [&] { item(wifi)->image = image(0x00FFFFFFu); }},
        {"the popover closes", [&] { world.closePopover(); }},
        // Applications.
        {"another application comes to the front",
         [&] { ASSERT_TRUE(world.activate(*world.processes().find(world.statusItem(wifi)->owner), 0)); }},
        // A Command-drag of an item along the bar.
        {"a Command-drag takes an item over the next one",
         [&] {
             const auto* next = world.statusItem(idOf("U.S."));
             qtMouse(QEvent::MouseMove, QPointF(next->frame.midX(), next->frame.midY()), Qt::LeftButton);
         },
         [&] {
             const auto frame = world.statusItem(idOf("Spotlight"))->frame;
             dragFrom = QPointF(frame.midX(), frame.midY());
             move(dragFrom);
             qtMouse(QEvent::MouseButtonPress, dragFrom, Qt::LeftButton);
             loop.runUntilIdle();
             ASSERT_TRUE(world.events().itemDrag());
         }},
        {"the pointer takes it on along the bar",
         [&] { qtMouse(QEvent::MouseMove, dragFrom - QPointF(120, 0), Qt::LeftButton); }},
        {"the release leaves it there",
         [&] {
             qtMouse(QEvent::MouseButtonRelease, dragFrom - QPointF(120, 0), Qt::NoButton);
             loop.runUntilIdle();
             ASSERT_FALSE(world.events().itemDrag());
         }},
        // Permissions, System Settings and the browser.
        {"a web link was opened", [&] { (void)sim::systemSettings::open(world, "https://example.com/"); }},
        {"a settings pane was opened by its address",
         [&] { ASSERT_FALSE(sim::systemSettings::open(world, sim::systemSettings::paneURLs()[0])); }},
        {"Accessibility is revoked while its pane shows", [&] { world.mutablePermissions().accessibility = false; }},
        {"System Settings turns to another pane",
         [&] { view->showSystemSettings(desktop::SystemSettingsWindow::Pane::screenRecording); }},
        {"Screen Recording is revoked while its pane shows",
         [&] { world.mutablePermissions().screenRecording = false; }},
        {"the login item is registered while its pane shows", [&] { sm::AppService::mainApp().registerService(); },
         [&] { view->showSystemSettings(desktop::SystemSettingsWindow::Pane::loginItems); }},
        {"the login item's changes are refused",
         [&] {
             const auto r = desktop::SystemSettingsWindow::switchRect();
             view->click(r.center());
         }},
        {"System Settings closes", [&] { view->click(desktop::SystemSettingsWindow::closeButton().center()); }},
        // Stashbay's panel and its tooltip.
        {"Stashbay's panel opens under its item", [&] { openPanel(view->size()); },
         [&] { world.mutablePermissions().accessibility = world.mutablePermissions().screenRecording = true; }},
        {"a tooltip shows", [&] { loop.advance(ns::Application::toolTipDelay); },
         [&] {
             // The pointer rests over a tile: only the tooltip comes after it.
             const auto shown = tiles();
             ASSERT_FALSE(shown.empty());
             move(pixelOf(screenPointOf(*shown[0], QRectF(shown[0]->rect()).center())));
             loop.advance(300ms);
         }},
        {"the tooltip goes as the pointer leaves",
         [&] {
             move(pixelOf({5, 900}));
         }},
        {"Stashbay's panel closes",
         [&] {
             click(pixelOf({5, 900}));
         }},
        // The clock.
        {"the minute turns", toNextMinute},
        {"the minute turns while the clock's popover shows it", toNextMinute,
         [&] {
             item(clock)->spec.behaviour.opens = sim::StatusItemBehaviour::Opens::window;
             ASSERT_TRUE(world.pressItem(clock, sim::World::MenuTrigger::press));
         }},
        // The screen.
        {"the screen's frame",
         [&] {
             auto spec = screen();
             spec.frame.size.width += 10;
             spec.visibleFrame.size.width += 10;
             world.replaceScreen(0, spec);
         },
         [&] { world.closePopover(); }},
        {"the menu bar's height",
         [&] {
             auto spec = screen();
             spec.visibleFrame.size.height -= 6;
             world.replaceScreen(0, spec);
         }},
        {"an auxiliary area beside the housing",
         [&] {
             auto spec = screen();
             spec.auxiliaryTopRightArea = cg::Rect{spec.frame.maxX() - 300, spec.frame.maxY() - 30, 300, 30};
             world.replaceScreen(0, spec);
         }},
        {"the camera housing goes",
         [&] {
             auto spec = screen();
             spec.safeAreaInsets.top = 0;
             spec.auxiliaryTopLeftArea.reset();
             spec.auxiliaryTopRightArea.reset();
             world.replaceScreen(0, spec);
         }},
    };
    // Stashbay's windows ask for their own repaints, as in the program.
    ns::Application::shared().setWindowNeedsDisplayHandler(
        [this](const ns::Window& window) { (void)view->windowNeedsDisplay(window.windowNumber()); });
    (void)view->worldMayHaveChanged();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.before();
        loop.runUntilIdle();
        (void)view->worldMayHaveChanged();
        ASSERT_FALSE(view->worldMayHaveChanged()) << "nothing changed before";
        const QImage was = shot();
        row.change();
        loop.runUntilIdle();
        // What the host does after each turn of the loop.
        (void)view->worldMayHaveChanged();
        const QRegion asked = view->askedToRepaint();
        // Painted again only where it asked, over the picture as it was. (The wallpaper's gradient
        // is worked out along each run of pixels, so a run that begins elsewhere may round a
        // channel the other way, by two where it is steep.)
        QImage repainted = was;
        // An empty region would render all of it.
        if (!asked.isEmpty()) view->render(&repainted, asked.boundingRect().topLeft(), asked);
        const QImage whole = shot();
        ASSERT_GT(pixelsApart(was, whole), 0) << "the change shows";
        EXPECT_EQ(pixelsApartOutside(was, whole, asked), 0) << "every pixel that changed is painted again";
        EXPECT_EQ(pixelsApart(repainted, whole, 2), 0) << "painted again there, it shows what a whole repaint shows";
    }
    ns::Application::shared().setWindowNeedsDisplayHandler({});
}

namespace {

// How far an area of one picture is from an area of the same size in another: the mean difference
// of their pixels' channels, over the columns of `at` outside `covered` (what lies over it there).
// None when every column is covered.
std::optional<double> lookDifference(const QImage& was, QRect from, const QImage& is, QRect at, QRect covered = {}) {
    long long sum = 0;
    long long channels = 0;
    for (int dx = 0; dx < from.width(); ++dx) {
        const int x = at.left() + dx;
        if (!covered.isNull() && x >= covered.left() && x <= covered.right()) continue;
        for (int dy = 0; dy < from.height(); ++dy) {
            const QColor a = was.pixelColor(from.left() + dx, from.top() + dy);
            const QColor b = is.pixelColor(x, at.top() + dy);
            sum += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
            channels += 3;
        }
    }
    if (channels == 0) return std::nullopt;
    return double(sum) / double(channels);
}

// The same for the pixels an item draws itself (those of `from` far from the bar at `bar`'s
// column): the picture of an item is found whatever shows through around it.
double inkDifference(const QImage& was, QRect from, const QImage& is, QRect at, int bar) {
    long long sum = 0;
    long long channels = 0;
    auto apart = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    for (int dy = 0; dy < from.height(); ++dy)
        for (int dx = 0; dx < from.width(); ++dx) {
            const QColor a = was.pixelColor(from.left() + dx, from.top() + dy);
            if (apart(a, was.pixelColor(bar, from.top() + dy)) < 90) continue;
            sum += apart(a, is.pixelColor(at.left() + dx, at.top() + dy));
            channels += 3;
        }
    return channels ? double(sum) / double(channels) : 255.0;
}

QRect pixelsOf(const cg::Rect& r) {
    return QRect(qRound(r.minX()), qRound(r.minY()), qRound(r.width()), qRound(r.height()));
}

}  // namespace

// A Command-drag of an item: the item follows the pointer along the bar and the items between its
// place and the pointer stand where the drop will leave them; each move repaints; the release
// shows the bar as the world lays it out.
TEST_F(DesktopViewTest, ACommandDragShowsTheItemAtThePointerAndTheOthersMakingRoom) {
    lookedAtThePanel();
    ASSERT_EQ(view->screenTransform(), QTransform()) << "one point is one pixel";
    const auto self = world.processes().selfPid();
    const double spacing = world.menuBar().spec().spacing;
    // A column where the bar shows nothing of its own, between the menus and the camera housing.
    const int emptyBar = 560;
    // Three items side by side on the bar, right to left, the first the one dragged.
    auto threeFrom = [&](auto first) {
        const auto items = world.statusItems();
        for (std::size_t i = 0; i + 2 < items.size(); ++i)
            if (first(*items[i]) && items[i + 1]->shown && items[i + 2]->shown)
                return std::array<sim::StatusItemID, 3>{items[i]->id, items[i + 1]->id, items[i + 2]->id};
        return std::array<sim::StatusItemID, 3>{};
    };
    const struct {
        const char* what;
        std::function<bool(const sim::StatusItem&)> dragged;
        // Released over the third item, else at the bar's left end, over no item.
        bool dropOverThird;
    } rows[] = {
        {"Stashbay's own item, released over no item", [&](const auto& i) { return i.owner == self && i.shown; },
         false},
        {"another application's item, released over the third",
         [&](const auto& i) {
             return i.owner != self && i.shown && i.spec.behaviour.move == sim::StatusItemBehaviour::Move::normal &&
                    i.spec.behaviour.moveLatency == runtime::Duration::zero();
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto ids = threeFrom(row.dragged);
        ASSERT_NE(ids[0], 0u);
        auto frameOf = [&](sim::StatusItemID id) { return world.statusItem(id)->frame; };
        const cg::Rect a = frameOf(ids[0]);
        const cg::Rect b = frameOf(ids[1]);
        const cg::Rect c = frameOf(ids[2]);
        const QPoint pressedAt(qRound(a.minX() + a.width() / 2), qRound(a.midY()));
        move(pressedAt);
        const QImage before = shot();
        const double room = a.width() + spacing;
        struct Step {
            const char* what;
            QPoint pointer;
            // Where the other two stand.
            cg::Rect second;
            cg::Rect third;
        };
        std::vector<Step> steps = {
            {"a little aside, still over its place", pressedAt - QPoint(3, 0), b, c},
            {"over the second item, which moves right into its place", QPoint(qRound(b.midX()), pressedAt.y()),
             b.offsetBy(room, 0), c},
            {"over the third item: both have moved", QPoint(qRound(c.midX()), pressedAt.y()), b.offsetBy(room, 0),
             c.offsetBy(room, 0)},
        };
        if (!row.dropOverThird)
            steps.push_back(
                {"at the bar's left end, over no item: back in their places", QPoint(2, pressedAt.y()), b, c});
        QMouseEvent press(QEvent::MouseButtonPress, pressedAt, pressedAt, Qt::LeftButton, Qt::LeftButton,
                          Qt::MetaModifier);
        QCoreApplication::sendEvent(view.get(), &press);
        loop.runUntilIdle();
        ASSERT_TRUE(world.events().itemDrag());
        EXPECT_EQ(shot(), before) << "nothing moves at the press";
        QPoint last = pressedAt;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            QMouseEvent moved(QEvent::MouseMove, step.pointer, step.pointer, Qt::NoButton, Qt::LeftButton,
                              Qt::MetaModifier);
            QCoreApplication::sendEvent(view.get(), &moved);
            loop.runUntilIdle();
            last = step.pointer;
            EXPECT_TRUE(view->worldMayHaveChanged()) << "a repaint is asked for";
            const QImage image = shot();
            // The dragged item keeps the point it was pressed at under the pointer, on the bar.
            const double x =
                std::clamp(step.pointer.x() - (pressedAt.x() - a.minX()), 0.0, view->sizeHint().width() - a.width());
            const QRect dragged = pixelsOf(a.offsetBy(x - a.minX(), 0));
            const double draggedDifference = inkDifference(before, pixelsOf(a), image, dragged, emptyBar);
            // What shows through its edges moves the figure a little; an item elsewhere, by a hundred.
            EXPECT_LT(draggedDifference, 20.0) << "it is at the pointer";
            const auto second = lookDifference(before, pixelsOf(b), image, pixelsOf(step.second), dragged);
            const auto third = lookDifference(before, pixelsOf(c), image, pixelsOf(step.third), dragged);
            ASSERT_TRUE(second && third);
            EXPECT_LT(*second, 6.0) << "the second item stands where the drop will leave it";
            EXPECT_LT(*third, 6.0) << "the third item stands where the drop will leave it";
        }
        QMouseEvent release(QEvent::MouseButtonRelease, last, last, Qt::LeftButton, Qt::NoButton, Qt::MetaModifier);
        QCoreApplication::sendEvent(view.get(), &release);
        loop.advance(1s);
        EXPECT_FALSE(world.events().itemDrag());
        EXPECT_TRUE(view->worldMayHaveChanged()) << "the release repaints";
        const QImage after = shot();
        EXPECT_EQ(frameOf(ids[1]).minX() == b.minX(), !row.dropOverThird) << "the drop moved the item or not";
        for (std::size_t i = 0; i < ids.size(); ++i) {
            SCOPED_TRACE(i);
            const cg::Rect was = std::array{a, b, c}[i];
            EXPECT_LT(lookDifference(before, pixelsOf(was), after, pixelsOf(frameOf(ids[i]))).value(), 6.0)
                << "where the world lays it out";
        }
    }
}

// The engine's move of a hidden item presses with Command far off the screen, naming the item's
// window, and releases over its target: no pointer carries the item meanwhile, so the bar shows it
// where it stands (it was drawn at the bar's left end) until the release moves it.
TEST_F(DesktopViewTest, AProgramsCommandDragPressedOffTheItemLeavesTheBarAsItIsUntilTheRelease) {
    lookedAtThePanel();
    const auto self = world.processes().selfPid();
    const sim::StatusItem* moved = nullptr;
    const sim::StatusItem* target = nullptr;
    for (const auto* item : world.statusItems()) {
        if (!item->shown || item->owner == self || item->window == 0) continue;
        if (!moved && item->spec.behaviour.move == sim::StatusItemBehaviour::Move::normal &&
            item->spec.behaviour.moveLatency == runtime::Duration::zero())
            moved = item;
        else if (moved && !target)
            target = item;
    }
    ASSERT_TRUE(moved && target);
    const sim::StatusItemID id = moved->id;
    const cg::Rect frame = moved->frame;
    auto stamped = [&](cg::EventType type, cg::Point at, sim::WindowNumber window, cg::EventFlags flags) {
        auto event = cg::eventCreateMouseEvent(nullptr, type, at, cg::MouseButton::left);
        cg::eventSetFlags(event, flags);
        cg::eventSetIntegerValueField(event, cg::EventField::eventTargetUnixProcessID, moved->owner);
        cg::eventSetIntegerValueField(event, cg::EventField::mouseEventWindowUnderMousePointer, window);
        cg::eventSetIntegerValueField(event, cg::EventField::mouseEventWindowUnderMousePointerThatCanHandleThisEvent,
                                      window);
        return event;
    };
    const int barPixels = int(world.menuBarHeight());
    const QImage before = shot().copy(0, 0, view->width(), barPixels);

    cg::eventPost(cg::EventTapLocation::session,
                  stamped(cg::EventType::leftMouseDown, {20000, 20000}, moved->window, cg::eventFlagMaskCommand));
    loop.runUntilIdle();
    ASSERT_TRUE(world.events().itemDrag()) << "the press holds the item";
    (void)view->worldMayHaveChanged();
    EXPECT_EQ(pixelsApart(shot().copy(0, 0, view->width(), barPixels), before), 0) << "nothing moved on the bar";

    cg::eventPost(cg::EventTapLocation::session,
                  stamped(cg::EventType::leftMouseUp, {target->frame.minX(), target->frame.midY()}, target->window, 0));
    loop.advance(1s);
    EXPECT_FALSE(world.events().itemDrag());
    EXPECT_NE(world.statusItem(id)->frame, frame) << "the release moved it";
    EXPECT_TRUE(view->worldMayHaveChanged()) << "and the bar shows it moved";
}

// The bar's clock follows the loop's clock: when its minute turns, the desktop repaints by itself,
// with nothing else happening, and shows the new minute.
TEST_F(DesktopViewTest, WhenTheMinuteTurnsTheDesktopRepaintsAndTheBarsClockShowsTheNewMinute) {
    lookedAtThePanel();
    const sim::StatusItem* clock = nullptr;
    for (const auto* item : world.statusItems())
        if (item->spec.showsTime && item->shown) clock = item;
    ASSERT_NE(clock, nullptr);
    view->resize(view->sizeHint());
    view->show();
    const QRect clockPixels = view->screenTransform().mapRect(QRectF(pixelsOf(clock->frame))).toAlignedRect();
    int paints = 0;
    view->setPainted([&paints] { ++paints; });
    // Qt's turns until none has brought a paint for a while: Qt hands an update on after a little
    // real time, later on a loaded machine.
    auto qtTurns = [&paints] {
        const auto limit = std::chrono::steady_clock::now() + 3s;
        for (auto quietSince = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() < limit;) {
            const int before = paints;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (paints != before)
                quietSince = std::chrono::steady_clock::now();
            else if (std::chrono::steady_clock::now() - quietSince > 150ms)
                break;
        }
    };
    // To a second before the minute turns, the desktop showing what the world holds then.
    const double unix = loop.date().timeIntervalSince1970();
    loop.advance(runtime::durationFromSeconds(59.0 - (unix - 60.0 * std::floor(unix / 60.0))));
    (void)view->worldMayHaveChanged();
    qtTurns();
    const QImage before = shot().copy(clockPixels);
    paints = 0;
    loop.advance(500ms);
    qtTurns();
    EXPECT_EQ(paints, 0) << "nothing changed yet";

    loop.advance(1s);
    qtTurns();
    EXPECT_GT(paints, 0) << "the minute turned";
    EXPECT_NE(shot().copy(clockPixels), before) << "the clock shows the new minute";
}

// An item that shows the time shows it in its open popover too: when the hour turns, with nothing
// else happening, the popover is repainted with the bar, and shows there what a whole repaint
// shows.
TEST_F(DesktopViewTest, WhenTheHourTurnsTheClocksOpenPopoverIsRepaintedWithTheBar) {
    lookedAtThePanel();
    view->resize(view->sizeHint());
    const sim::StatusItem* clock = nullptr;
    for (const auto* item : world.statusItems())
        if (item->spec.showsTime && item->shown) clock = item;
    ASSERT_NE(clock, nullptr);
    world.mutableStatusItem(clock->id)->spec.behaviour.opens = sim::StatusItemBehaviour::Opens::window;
    ASSERT_TRUE(world.pressItem(clock->id, sim::World::MenuTrigger::press));
    loop.runUntilIdle();
    ASSERT_EQ(world.openPopoverItem(), clock->id);
    // To two seconds before the hour turns, as the clock reads the time of day.
    const auto now = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(loop.date().timeIntervalSince1970() * 1000)));
    auto hour = QDateTime(now.date(), QTime(now.time().hour(), 0)).addSecs(3600);
    if (now.msecsTo(hour) < 5000) hour = hour.addSecs(3600);
    loop.advance(std::chrono::milliseconds(now.msecsTo(hour)) - 2s);
    ASSERT_EQ(world.openPopoverItem(), clock->id);
    (void)view->worldMayHaveChanged();
    const QImage was = shot();

    loop.advance(3s);
    ASSERT_FALSE(view->worldMayHaveChanged()) << "the world counted no change";
    const QRegion asked = view->askedToRepaint();
    QImage repainted = was;
    if (!asked.isEmpty()) view->render(&repainted, asked.boundingRect().topLeft(), asked);
    const QImage whole = shot();
    const QRect popover = pixelsOf(world.windowServer().find(*world.openPopoverWindow())->bounds);
    ASSERT_GT(pixelsApart(was.copy(popover), whole.copy(popover)), 0) << "the popover shows the new hour";
    // The wallpaper's gradient may round a channel the other way by two where a repaint begins.
    EXPECT_EQ(pixelsApart(repainted, whole, 2), 0) << "the bar and the popover are painted again";
}

// Only windows that show are drawn: one wholly under opaque windows, or outside what a paint
// covers, is left out, and every pixel is as when each window is drawn whole, back to front.
TEST_F(DesktopViewTest, AWindowThatCannotBeSeenIsNotDrawnAndThePictureStaysTheSame) {
    lookedAtThePanel();
    const sim::ProcessID finder = finderPid();
    ASSERT_NE(finder, 0);
    // Clear of the world's own windows.
    const cg::Rect place{950, 200, 400, 300};
    struct Row {
        const char* what;
        // Opened over the window at `place`, front last.
        std::vector<sim::WindowSpec> over;
        bool shows;
        // The part of the screen painted, in points, when not all.
        QRect painted = {};
        // How far the window is from `place`.
        cg::Point shift = {};
    };
    auto window = [](cg::Rect bounds, std::int64_t layer = sim::WindowLevel::normal) {
        sim::WindowSpec spec;
        spec.name = "Over";
        spec.bounds = bounds;
        spec.layer = layer;
        return spec;
    };
    const Row rows[] = {
        {"nothing over it", {}, true},
        {"under a larger window", {window(place.insetBy(-10, -10))}, false},
        {"under two windows that cover it together",
         {window({940, 190, 230, 320}), window({1140, 190, 220, 320})},
         false},
        {"under a window of its own bounds, whose corners are round", {window(place)}, true},
        {"peeking out at the right", {window({940, 190, 380, 320})}, true},
        {"in two pieces either side of a narrower window", {window({1100, 150, 100, 400})}, true},
        {"in an L around a window over its corner, whose round corner shows it", {window({1100, 150, 300, 200})}, true},
        {"around a smaller window inside it, whose round corners show it", {window({1050, 260, 200, 150})}, true},
        {"in pieces between three windows",
         {window({900, 150, 150, 250}), window({1150, 300, 250, 100}), window({1000, 420, 120, 120})},
         true},
        {"under a translucent window of a higher level", {window(place.insetBy(-10, -10), 3)}, true},
        {"off the screen", {}, false, {}, {3000, 0}},
        {"outside the part painted", {}, false, QRect(0, 700, 200, 200)},
        {"inside the part painted", {}, true, QRect(1000, 250, 20, 20)},
        {"in pieces, partly inside the part painted", {window({1100, 150, 100, 400})}, true, QRect(900, 180, 500, 60)},
    };
    // At one point to the pixel and scaled down.
    for (const QSize size : {view->sizeHint(), QSize(1000, 650)}) {
        view->resize(size);
        for (const auto& row : rows) {
            SCOPED_TRACE(::testing::Message() << row.what << " at " << size.width() << "x" << size.height());
            const QRegion painted = row.painted.isNull()
                                        ? QRegion(view->rect())
                                        : QRegion(view->screenTransform().mapRect(QRectF(row.painted)).toAlignedRect());
            auto picture = [&](bool culls = true) {
                QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::black);
                view->setCullsHiddenWindows(culls);
                view->render(&image, QPoint(), painted);
                view->setCullsHiddenWindows(true);
                return image;
            };
            const auto number = world.openWindow(finder, window(place.offsetBy(row.shift.x, row.shift.y)));
            std::vector<sim::WindowNumber> covers;
            for (const auto& spec : row.over) covers.push_back(world.openWindow(finder, spec));
            const QImage with = picture();
            const std::size_t drawnWith = view->windowsDrawn();
            const QImage whole = picture(false);
            int differing = 0;
            for (int y = 0; y < with.height(); ++y)
                for (int x = 0; x < with.width(); ++x)
                    if (with.pixel(x, y) != whole.pixel(x, y)) ++differing;
            EXPECT_EQ(differing, 0) << "every pixel as with each window drawn whole";
            world.closeWindow(number);
            const QImage without = picture();
            const std::size_t drawnWithout = view->windowsDrawn();
            EXPECT_EQ(drawnWith, drawnWithout + (row.shows ? 1 : 0)) << "drawn or not";
            EXPECT_EQ(with == without, !row.shows) << "the picture shows it or is as without it";
            for (auto cover : covers) world.closeWindow(cover);
        }
    }
}

// Stashbay's panel and another application's popover are opaque inside their rounded corners: a
// window wholly under that is not drawn and the picture is as without it; one under their edges,
// or in a popover's corner that its fill leaves open, shows.
TEST_F(DesktopViewTest, AWindowUnderAnOpaqueWindowAboveTheBarIsDrawnOnlyWhereItCanShow) {
    lookedAtThePanel();
    const sim::ProcessID finder = finderPid();
    ASSERT_NE(finder, 0);
    struct Row {
        const char* what;
        cg::Rect bounds;
        bool shows;
    };
    auto picture = [&] {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        view->render(&image);
        return image;
    };
    auto check = [&](const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            sim::WindowSpec spec;
            spec.name = "Under";
            spec.bounds = row.bounds;
            const auto number = world.openWindow(finder, spec);
            const QImage with = picture();
            const std::size_t drawnWith = view->windowsDrawn();
            world.closeWindow(number);
            const QImage without = picture();
            EXPECT_EQ(drawnWith, view->windowsDrawn() + (row.shows ? 1 : 0)) << "drawn or not";
            EXPECT_EQ(with == without, !row.shows) << "the picture shows it or is as without it";
        }
    };

    {
        SCOPED_TRACE("a popover");
        const auto self = world.processes().selfPid();
        sim::StatusItemID item = 0;
        for (const auto* each : world.statusItems())
            if (!item && each->owner != self && each->shown && each->window != 0) item = each->id;
        ASSERT_NE(item, 0u);
        world.mutableStatusItem(item)->spec.behaviour.opens = sim::StatusItemBehaviour::Opens::window;
        ASSERT_TRUE(world.pressItem(item, sim::World::MenuTrigger::press));
        const cg::Rect popover = world.windowServer().find(*world.openPopoverWindow())->bounds;
        check({
            {"wholly under its body", popover.insetBy(10, 10), false},
            {"in its rounded corner", {popover.minX() + 1, popover.minY() + 1, 3, 3}, true},
        });
        world.closePopover();
    }
    {
        SCOPED_TRACE("Stashbay's panel");
        openPanel(view->sizeHint());
        const cg::Rect panel = world.windowServer().find(app->scene()->window()->windowNumber())->bounds;
        check({
            {"wholly under its body", panel.insetBy(10, 10), false},
            {"of its bounds, under its edges", panel, true},
        });
    }
    {
        // Its ground lets what lies under it show faintly, as a menu of the world's does.
        SCOPED_TRACE("Stashbay's pop-up menu");
        auto entries = std::make_unique<QMenu>();
        for (const char* title : {"Show", "Hide", "Quit"}) entries->addAction(title);
        const double height = world.screens().primary()->spec().frame.height();
        // Clear of the world's own windows.
        stashbay::PopUpMenu popUp(std::move(entries), {950, height - 200}, [](QAction*) {});
        loop.runUntilIdle();
        const cg::Rect menu = world.windowServer().find(popUp.window()->windowNumber())->bounds;
        const cg::Rect under = menu.insetBy(10, 10);
        check({{"wholly under its body", under, true}});

        sim::WindowSpec spec;
        spec.name = "Under";
        spec.bounds = under;
        const auto number = world.openWindow(finder, spec);
        const QImage culled = picture();
        view->setCullsHiddenWindows(false);
        const QImage whole = picture();
        view->setCullsHiddenWindows(true);
        world.closeWindow(number);
        EXPECT_TRUE(culled == whole) << "every pixel as with each window drawn whole";
    }
}

// A window that shows only in slivers between others is drawn there as it is drawn whole: its
// title bar, lights and title in a sliver across its top, its sidebar and rows in one down its
// side.
TEST_F(DesktopViewTest, AWindowSeenOnlyInSliversShowsThereWhatItShowsWhole) {
    lookedAtThePanel();
    const sim::ProcessID finder = finderPid();
    ASSERT_NE(finder, 0);
    // Clear of the world's own windows.
    const cg::Rect place{950, 200, 400, 300};
    auto window = [](cg::Rect bounds, const char* name) {
        sim::WindowSpec spec;
        spec.name = name;
        spec.bounds = bounds;
        return spec;
    };
    const struct {
        const char* what;
        std::vector<sim::WindowSpec> over;
    } rows[] = {
        {"across the top of its title bar and lights",
         {window({940, 190, 420, 14}, "Above"), window({940, 211, 420, 300}, "Below")}},
        {"across its title bar, its lights and its title",
         {window({940, 190, 420, 20}, "Above"), window({940, 218, 420, 300}, "Below")}},
        {"down its sidebar", {window({995, 190, 380, 320}, "Beside")}},
    };
    auto picture = [&] {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        view->render(&image);
        return image;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QImage without = picture();
        const auto number = world.openWindow(finder, window(place, "Seen in slivers"));
        const QImage alone = picture();
        std::vector<sim::WindowNumber> covers;
        QRegion covered;
        for (const auto& spec : row.over) {
            covers.push_back(world.openWindow(finder, spec));
            covered += pixelsOf(spec.bounds).adjusted(-2, -2, 2, 2);
        }
        const QImage with = picture();
        int differing = 0;
        int showing = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x) {
                if (covered.contains(QPoint(x, y))) continue;
                if (with.pixel(x, y) != alone.pixel(x, y)) ++differing;
                if (alone.pixel(x, y) != without.pixel(x, y)) ++showing;
            }
        EXPECT_GT(showing, 0) << "the sliver shows the window";
        EXPECT_EQ(differing, 0) << "where it shows, it is drawn as when it shows whole";
        for (auto cover : covers) world.closeWindow(cover);
        world.closeWindow(number);
    }
}

namespace {

// The default world with Finder's windows stacked as large-world.sh stacks them: hundreds show in
// slivers under the ones in front.
class DesktopViewCrowdedTest : public DesktopViewTest {
protected:
    void SetUp() override {
        DesktopViewTest::SetUp();
        finder = finderPid();
        ASSERT_NE(finder, 0);
        for (int i = 0; i < 600; ++i) {
            sim::WindowSpec spec;
            spec.name = "Window " + std::to_string(i + 1);
            spec.bounds = {40.0 + (i * 7) % 800, 40.0 + (i * 5) % 480, 640, 420};
            world.openWindow(finder, spec);
        }
    }

    sim::ProcessID finder = 0;
};

}  // namespace

// The hotkey's opening of the panel repaints the bar and the panel's place, not the desktop: of the
// hundreds of windows that show, it draws only the few under the panel, and the picture is what a
// whole repaint gives.
TEST_F(DesktopViewCrowdedTest, OpeningThePanelRepaintsOnlyTheBarAndThePanelsPlace) {
    lookedAtThePanel();
    (void)view->worldMayHaveChanged();
    const QImage before = shot();
    const std::size_t drawnByAWholeRepaint = view->windowsDrawn();
    ns::Application::shared().setWindowNeedsDisplayHandler(
        [this](const ns::Window& window) { (void)view->windowNeedsDisplay(window.windowNumber()); });

    view->key(stashbay::AppDelegate::hotkeyKeyCode, cg::eventFlagMaskControl | cg::eventFlagMaskAlternate);
    loop.runUntilIdle();
    ASSERT_TRUE(app->scene()->isPresented());
    EXPECT_TRUE(view->worldMayHaveChanged());
    const QRegion asked = view->askedToRepaint();
    ASSERT_FALSE(asked.isEmpty());

    // The bar, whose Stashbay item lights up, and the band below it down to the panel's shadow:
    // the panel is put up under the item and then moved flush with its right edge.
    const cg::Rect panel = world.windowServer().find(app->scene()->window()->windowNumber())->bounds;
    const QRectF band(0, 0, view->sizeHint().width(), panel.maxY() + 6);
    EXPECT_TRUE((asked - view->screenTransform().mapRect(band).toAlignedRect()).isEmpty())
        << "nothing below the panel is painted again";
    std::size_t inTheBand = 0;
    for (const auto* w : world.windowServer().ordered())
        if (w->onScreen && w->layer < sim::WindowLevel::statusItem &&
            band.intersects(QRectF(w->bounds.minX(), w->bounds.minY(), w->bounds.width(), w->bounds.height())))
            ++inTheBand;

    QImage repainted = before;
    view->render(&repainted, asked.boundingRect().topLeft(), asked);
    EXPECT_LE(view->windowsDrawn(), inTheBand);
    EXPECT_LT(view->windowsDrawn() * 3, drawnByAWholeRepaint) << "far fewer windows than the desktop shows are drawn";
    EXPECT_EQ(pixelsApart(repainted, shot(), 1), 0) << "the picture is what a whole repaint gives";
    ns::Application::shared().setWindowNeedsDisplayHandler({});
}
