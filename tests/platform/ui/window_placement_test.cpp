// SPDX-License-Identifier: GPL-3.0-or-later
// Where a window opens, from what was remembered of it, the screens present and its copy's
// slot; and the watch that remembers its normal place while it is moved, resized and
// maximised.
#include "platform/ui/window_placement.h"

#include "platform/ui/window_slot.h"

#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

// The default place (50, 50) and two sizes, both 378 by 482. The cases below use them both as the
// size a window first opens at and as the smallest size it may have.
const WindowDefaults kDefaults{QPoint(50, 50), QSize(378, 482), QSize(378, 482)};

const QRect kSmall(0, 0, 1024, 768);
const QRect kWide(0, 0, 1920, 1080);
// A 1920 by 1080 screen with a 27-pixel panel across its top.
const QRect kWideUnderPanel(0, 27, 1920, 1053);
const QRect kRightOfWide(1920, 0, 1280, 1024);
// A primary screen lying right of the origin, so (50, 50) is not on it.
const QRect kWideOnTheRight(1920, 0, 1920, 1080);

// Centring examples: on kWide, (1920 − 378) / 2 = 771 and (1080 − 482) / 2 = 299. On kSmall it
// gives 323 and 143. Under the panel, y is 27 + (1053 − 482) / 2 = 312. On kWideOnTheRight, x is
// 1920 + 771 = 2691.
TEST(PlaceWindow, FromWhatWasRememberedAndTheScreensPresent) {
    using Saved = std::optional<WindowGeometry>;
    const struct {
        const char* name;
        Saved saved;
        QList<QRect> screens; // the primary first
        int copy;
        WindowGeometry expected;
    } cases[] = {
        {"nothing remembered", {}, {kSmall}, 0, {{50, 50}, {378, 482}, false}},
        {"nothing known of the screens", {}, {}, 0, {{50, 50}, {378, 482}, false}},
        {"remembered, and it suits",
         WindowGeometry{{140, 30}, {600, 700}, false},
         {kSmall},
         0,
         {{140, 30}, {600, 700}, false}},
        {"remembered maximised",
         WindowGeometry{{140, 30}, {600, 700}, true},
         {kSmall},
         0,
         {{140, 30}, {600, 700}, true}},
        {"on the second screen",
         WindowGeometry{{2000, 100}, {800, 600}, false},
         {kWide, kRightOfWide},
         0,
         {{2000, 100}, {800, 600}, false}},
        {"its screen is gone: centred on the primary at the first size",
         WindowGeometry{{2000, 100}, {800, 600}, false},
         {kWide},
         0,
         {{771, 299}, {378, 482}, false}},
        {"its screen is gone, it was maximised: maximised on the primary",
         WindowGeometry{{2000, 100}, {800, 600}, true},
         {kWide},
         0,
         {{771, 299}, {378, 482}, true}},
        {"the title bar above the screen",
         WindowGeometry{{100, -30}, {600, 700}, false},
         {kSmall},
         0,
         {{323, 143}, {378, 482}, false}},
        {"the title bar half under a panel",
         WindowGeometry{{100, 10}, {600, 700}, false},
         {kWideUnderPanel},
         0,
         {{771, 312}, {378, 482}, false}},
        {"only 50 pixels of the title bar on the screen",
         WindowGeometry{{974, 100}, {400, 500}, false},
         {kSmall},
         0,
         {{323, 143}, {378, 482}, false}},
        {"96 pixels of it on the screen are enough",
         WindowGeometry{{928, 100}, {400, 500}, false},
         {kSmall},
         0,
         {{928, 100}, {400, 500}, false}},
        {"larger than its screen: cut to it",
         WindowGeometry{{0, 0}, {3000, 2000}, false},
         {kSmall},
         0,
         {{0, 0}, {1024, 768}, false}},
        {"smaller than the smallest size",
         WindowGeometry{{100, 100}, {200, 100}, false},
         {kSmall},
         0,
         {{100, 100}, {378, 482}, false}},
        {"across two screens: cut to the one holding most of its title bar",
         WindowGeometry{{1800, 100}, {400, 1200}, false},
         {kWide, kRightOfWide},
         0,
         {{1800, 100}, {400, 1024}, false}},
        {"the first place on a screen left of the primary",
         {},
         {kWideOnTheRight, kWide},
         0,
         {{50, 50}, {378, 482}, false}},
        {"the first place on no screen",
         {},
         {kWideOnTheRight},
         0,
         {{2691, 299}, {378, 482}, false}},
        {"a second copy, a step apart", {}, {kSmall}, 1, {{82, 82}, {378, 482}, false}},
        {"a third copy, two steps apart", {}, {kSmall}, 2, {{114, 114}, {378, 482}, false}},
        {"a third copy, nothing known of the screens", {}, {}, 2, {{114, 114}, {378, 482}, false}},
        {"a second copy of a maximised window opens beside it, not maximised",
         WindowGeometry{{140, 30}, {600, 700}, true},
         {kSmall},
         1,
         {{172, 62}, {600, 700}, false}},
        {"steps that would leave the screen start again",
         WindowGeometry{{0, 0}, {378, 482}, false},
         {kSmall},
         9,
         {{0, 0}, {378, 482}, false}},
        {"and go on from there",
         WindowGeometry{{0, 0}, {378, 482}, false},
         {kSmall},
         10,
         {{32, 32}, {378, 482}, false}},
        {"a copy without a slot opens as the first",
         {},
         {kSmall},
         -1,
         {{50, 50}, {378, 482}, false}},
    };
    // Copies step 32 pixels each: copy 1 of (50, 50) is at (82, 82). Copy 9 of (0, 0) would reach
    // (288, 288), whose bottom at 770 passes 768, so it starts again at (0, 0). Copy 10 is one
    // step on, at (32, 32). Across two screens, a title bar from x 1800 to 2200 has 120 pixels on
    // kWide and 200 on kRightOfWide, so the height is cut to 1024.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowGeometry placed = place_window(c.saved, c.screens, kDefaults, c.copy);
        EXPECT_EQ(placed.position, c.expected.position);
        EXPECT_EQ(placed.size, c.expected.size);
        EXPECT_EQ(placed.maximized, c.expected.maximized);
    }
}

// Every slot, starting from a screen's top-left corner, must keep the whole window inside that
// screen.
TEST(PlaceWindow, EveryCopyStaysOnItsScreen) {
    for (const QRect& screen : {kSmall, kWideUnderPanel, kRightOfWide}) {
        for (int copy = 0; copy < WindowSlot::kSlots; ++copy) {
            const WindowGeometry placed = place_window(
                WindowGeometry{screen.topLeft(), {378, 482}, false}, {screen}, kDefaults, copy);
            EXPECT_TRUE(screen.contains(QRect(placed.position, placed.size)))
                << "copy " << copy << " at " << placed.position.x() << "," << placed.position.y();
        }
    }
}

// The strip of kTitleBarHeight rows must lie fully inside the screen vertically. At least
// kTitleBarGrip columns of it must be on screen, or the whole width when the window is narrower
// than that. For example, on a 768-row screen the last good top row is 768 − kTitleBarHeight.
TEST(TitleBarReachable, NeedsAGripOfTheWholeStripHeight) {
    const struct {
        const char* name;
        QPoint position;
        int width;
        bool reachable;
    } cases[] = {
        {"inside", {10, 10}, 400, true},
        {"its top row at the screen's top", {10, 0}, 400, true},
        {"one row above it", {10, -1}, 400, false},
        {"its bottom row on the screen's last", {10, 768 - kTitleBarHeight}, 400, true},
        {"one row below that", {10, 769 - kTitleBarHeight}, 400, false},
        {"a grip's width on the left", {kTitleBarGrip - 400, 10}, 400, true},
        {"one pixel less", {kTitleBarGrip - 401, 10}, 400, false},
        {"a window narrower than a grip, whole", {0, 10}, 50, true},
        {"a window narrower than a grip, partly off", {-1, 10}, 50, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(title_bar_reachable(c.position, c.width, {kSmall}), c.reachable);
    }
}

TEST(WindowGeometryWatch, RemembersTheNormalPlaceThroughMaximising) {
    QWidget window;
    window.setMinimumSize(200, 150);
    const WindowGeometry start{{100, 80}, {400, 300}, false};
    // The watch is made before the window is shown so it sees the first placement. It reports the
    // normal place together with the maximised flag.
    const WindowGeometryWatch watch(window, start);
    show_window_at(window, start);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.pos(), QPoint(100, 80));
    EXPECT_EQ(window.size(), QSize(400, 300));
    EXPECT_EQ(watch.geometry(), start);

    window.move(120, 90);
    window.resize(450, 320);
    const WindowGeometry moved{{120, 90}, {450, 320}, false};
    EXPECT_EQ(watch.geometry(), moved);

    window.showMaximized();
    // State and size are waited for separately because they may arrive in separate events. While
    // maximised, the watch keeps the last normal place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() != QSize(450, 320); }));
    EXPECT_EQ(watch.geometry(), (WindowGeometry{{120, 90}, {450, 320}, true}));

    window.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isMaximized(); }));
    EXPECT_EQ(watch.geometry(), moved);
}

// A window manager that sends the maximised size before it says the window is maximised.
TEST(WindowGeometryWatch, TheScreenSizeJustBeforeMaximisingIsNotTheNormalPlace) {
    QWidget window;
    const WindowGeometry start{{100, 80}, {400, 300}, false};
    const WindowGeometryWatch watch(window, start);
    show_window_at(window, start);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect screen = window.screen()->availableGeometry();
    // The window is given the screen's whole area first. The watch must still keep (100, 80) and
    // 400 by 300 as the normal place once the window is maximised.
    window.setGeometry(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == screen.size(); }));
    window.setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); }));
    EXPECT_EQ(watch.geometry(), (WindowGeometry{{100, 80}, {400, 300}, true}));
}

// A window opened maximised has never had a normal place on screen, so the start place is kept.
TEST(WindowGeometryWatch, AWindowOpenedMaximisedKeepsItsNormalPlace) {
    QWidget window;
    const WindowGeometry start{{60, 70}, {400, 300}, true};
    const WindowGeometryWatch watch(window, start);
    show_window_at(window, start);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(watch.geometry(), start);
}

} // namespace
} // namespace zorvik
