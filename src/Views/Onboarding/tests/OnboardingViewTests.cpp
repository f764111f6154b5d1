#include "Views/Onboarding/OnboardingView.hpp"
#include "Views/Settings/tests/PageFixture.hpp"
#include "Views/StashbayPanel/Palette.hpp"
#include "Views/StashbayPanel/tests/PanelTestSupport.hpp"

#include "stashbay/runtime/Sleep.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include <chrono>
#include <functional>

using namespace stashbay;
using Step = OnboardingModel::OnboardingStep;

namespace {

class OnboardingViewTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        stashbay::testing::ensureQtApplication();
        world->mutablePermissions().accessibility = false;
        world->mutablePermissions().screenRecording = false;
        make();
        view = std::make_unique<OnboardingView>(OnboardingModel::create(state));
        view->resize(320, 320);
        view->show();
    }
    // The step at the size the panel gives it: 320 points wide, as tall as the step.
    QImage render() {
        loop.advance(std::chrono::milliseconds(300));
        view->resize(view->sizeHint());
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view->render(&image);
        return image;
    }
    std::unique_ptr<OnboardingView> view;
};

// Counts the paints that reach a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& widget) : widget_(widget) { widget_.installEventFilter(this); }
    ~PaintCounter() override { widget_.removeEventFilter(this); }

    // The paints that Qt's turns bring until none has come for a while: Qt hands an update on after
    // a little real time, later on a loaded machine.
    int paintsInQtsTurns() {
        using namespace std::chrono_literals;
        paints_ = 0;
        const auto limit = std::chrono::steady_clock::now() + 3s;
        for (auto quietSince = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() < limit;) {
            const int before = paints_;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (paints_ != before)
                quietSince = std::chrono::steady_clock::now();
            else if (std::chrono::steady_clock::now() - quietSince > 150ms)
                break;
        }
        return paints_;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &widget_ && event->type() == QEvent::Paint) ++paints_;
        return false;
    }

private:
    QWidget& widget_;
    int paints_ = 0;
};

}  // namespace

TEST_F(OnboardingViewTest, EachStepRendersWithItsDotsAndButtonsInsideThePanel) {
    std::filesystem::create_directories(STASHBAY_RENDER_DIR);
    const char* names[] = {"welcome", "accessibility", "screen-recording", "complete"};
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(names[index]);
        ASSERT_EQ(static_cast<int>(view->model().step()), index);
        const auto image = render();
        EXPECT_TRUE(image.save(QString::fromUtf8(STASHBAY_RENDER_DIR) + "/onboarding-" + names[index] + ".png"));
        const auto places = view->layout();
        // The current dot is indigo, enlarged; the dot after it faint.
        const auto current = places.dots[static_cast<std::size_t>(index)].center().toPoint();
        EXPECT_EQ(image.pixelColor(current), palette::accent());
        if (index < 3) {
            EXPECT_NE(image.pixelColor(places.dots[static_cast<std::size_t>(index) + 1].center().toPoint()),
                      palette::accent());
        }
        EXPECT_LE(places.primaryButton.bottom(), image.height());
        EXPECT_GE(places.primaryButton.left(), 10);
        EXPECT_EQ(image.pixelColor(places.primaryButton.center().toPoint() + QPoint(0, 10)), palette::accent());
        const bool permissionStep = index == 1 || index == 2;
        EXPECT_EQ(places.secondaryButton.has_value(), permissionStep);
        EXPECT_EQ(places.statusRows.size(), index == 2 ? 1u : index == 3 ? 2u : 0u);
        if (places.secondaryButton) {
            EXPECT_LE(places.secondaryButton->bottom() + 24, image.height());
            view->clickAt(places.secondaryButton->center());
        } else if (index == 0) {
            view->clickAt(places.primaryButton.center());
        }
    }
    // Leaving the screen slows the polling down.
    view->hide();
    std::string lastStart;
    for (const auto& text : capture.texts("permissions"))
        if (text.rfind("Starting permission polling", 0) == 0) lastStart = text;
    EXPECT_NE(lastStart.find("interval=30.0"), std::string::npos) << lastStart;
}

TEST_F(OnboardingViewTest, TheStepSlideRunsToItsEndAndTheWaitingIndicatorTurnsWhileItsStepShows) {
    // The welcome step, settled: nothing moves, no frames.
    loop.advance(std::chrono::seconds(1));
    EXPECT_FALSE(view->isRequestingFrames());
    view->clickAt(view->layout().primaryButton.center());
    ASSERT_EQ(view->model().step(), Step::accessibility);
    EXPECT_TRUE(view->isRequestingFrames());
    // The slide is painted part of the way, then at its end; the indicator keeps frames coming.
    auto waitingIndicator = [&] {
        const QImage image = render();
        return image.copy(view->layout().waitingIndicator->toAlignedRect());
    };
    loop.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(view->isAnimating(runtime::now()));
    const QImage turnedOnce = waitingIndicator();
    loop.advance(std::chrono::milliseconds(250));
    const QImage turnedTwice = waitingIndicator();
    EXPECT_NE(turnedOnce, turnedTwice) << "the spinner turns";
    EXPECT_TRUE(view->isRequestingFrames());
    // The complete step has no indicator: frames stop once its slide ends.
    view->clickAt(view->layout().secondaryButton->center());
    view->clickAt(view->layout().secondaryButton->center());
    ASSERT_EQ(view->model().step(), Step::complete);
    loop.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(view->isRequestingFrames());
    loop.advance(std::chrono::milliseconds(150));
    EXPECT_FALSE(view->isRequestingFrames());
    // Off screen, a permission step's indicator asks for nothing.
    view->hide();
    EXPECT_FALSE(view->isRequestingFrames());
}

TEST_F(OnboardingViewTest, APermissionGrantedWhileTheCompleteStepStandsStillRepaintsItsStatusRow) {
    view->clickAt(view->layout().primaryButton.center());
    view->clickAt(view->layout().secondaryButton->center());
    view->clickAt(view->layout().secondaryButton->center());
    ASSERT_EQ(view->model().step(), Step::complete);
    struct Case {
        const char* what;
        std::function<void()> grant;
        std::size_t row;
    };
    const Case cases[] = {
        {"Accessibility", [&] { world->mutablePermissions().accessibility = true; }, 0},
        {"Screen Recording", [&] { world->mutablePermissions().screenRecording = true; }, 1},
    };
    PaintCounter paints(*view);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The step's slide has ended: nothing moves and nothing asks for a paint.
        loop.advance(std::chrono::seconds(1));
        const QImage before = render();
        const QRect row = view->layout().statusRows.at(c.row).toAlignedRect();
        (void)paints.paintsInQtsTurns();
        ASSERT_FALSE(view->isRequestingFrames());
        ASSERT_EQ(paints.paintsInQtsTurns(), 0) << "still before";
        // The fast polling finds the grant.
        c.grant();
        loop.advance(std::chrono::seconds(2));
        EXPECT_GT(paints.paintsInQtsTurns(), 0) << "the view asks to show the new state";
        EXPECT_NE(render().copy(row), before.copy(row)) << "its status row shows it";
    }
}
