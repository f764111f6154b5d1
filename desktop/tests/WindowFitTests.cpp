// The size and place the desktop's window opens at on a display.
#include "WindowFit.hpp"

#include "Views/StashbayPanel/tests/QtApplication.hpp"

#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct Fit {
    const char* what;
    QSize natural;
    QSize available;
    QMargins frame;
    QSize opens;
};

void PrintTo(const Fit& c, std::ostream* os) { *os << c.what; }

class FittedWindowSizes : public ::testing::TestWithParam<Fit> {};

TEST_P(FittedWindowSizes, AreTheScreensOwnWhereItFitsElseTheLargestOfItsProportionsThatDoes) {
    const auto& c = GetParam();
    EXPECT_EQ(desktop::WindowFit::fittedSize(c.natural, c.available, c.frame), c.opens);
}

const QSize builtIn(1512, 982);

INSTANTIATE_TEST_SUITE_P(
    Displays, FittedWindowSizes,
    ::testing::Values(Fit{"room to spare", builtIn, {2000, 1300}, {}, builtIn},
                      Fit{"exactly its size", builtIn, builtIn, {}, builtIn},
                      Fit{"its size but for the frame", builtIn, builtIn, {1, 30, 1, 1}, {1464, 951}},
                      Fit{"1366x768 with no frame known", builtIn, {1366, 768}, {}, {1182, 768}},
                      Fit{"1366x768 less a panel, with a title bar", builtIn, {1366, 741}, {0, 24, 0, 0}, {1103, 717}},
                      Fit{"a portrait display: the width limits", builtIn, {1080, 1920}, {}, {1080, 701}},
                      Fit{"a smaller simulated screen fits", {800, 600}, {1366, 768}, {}, {800, 600}},
                      Fit{"a sliver of a display", builtIn, {3, 2}, {}, {3, 1}},
                      Fit{"a display whose area is unknown", builtIn, {}, {}, builtIn},
                      Fit{"a frame that leaves no room", builtIn, {100, 100}, {60, 60, 60, 60}, builtIn}),
    [](const auto& info) {
        std::string name;
        for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// A window as large as the default simulated screen.
class BuiltInSized : public QWidget {
public:
    QSize sizeHint() const override { return builtIn; }
};

// Qt's offscreen screen is smaller than the built-in display and draws a frame, which it tells
// before the window shows: the window opens inside its area, frame and all, in the simulated
// screen's proportions, and one put partly off it is moved in at its first paint.
TEST(WindowFit, OpensTheWindowInsideTheScreensAvailableArea) {
    stashbay::testing::ensureQtApplication();
    BuiltInSized window;
    ASSERT_NE(window.screen(), nullptr);
    const QRect area = window.screen()->availableGeometry();
    ASSERT_LT(area.width(), builtIn.width()) << "the offscreen screen is smaller";
    window.move(area.topLeft() + QPoint(area.width() / 2, area.height() / 2));
    desktop::WindowFit fit(window);
    EXPECT_TRUE(window.isVisible());
    ASSERT_NE(window.windowHandle(), nullptr);
    const QMargins frame = window.windowHandle()->frameMargins();
    EXPECT_FALSE(frame.isNull()) << "the offscreen platform draws a frame";
    EXPECT_EQ(window.size(), desktop::WindowFit::fittedSize(builtIn, area.size(), frame)) << "with its frame";
    // Its first paint, when Qt's queued events have run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(area.contains(window.frameGeometry())) << "moved into the area";
}

}  // namespace
