// SPDX-License-Identifier: GPL-3.0-or-later
// Work put off until a window is on the screen: before its first frame, what the frame shows;
// after it, the rest; both done by the time anyone waiting for the window sees it exposed.
#include "platform/ui/first_frame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zorvik {
namespace {

// Writes down the window's paint events among the works' steps.
class PaintLog final : public QObject {
public:
    PaintLog(QWidget* window, std::vector<std::string>& steps) : QObject(window), steps_(steps) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && (steps_.empty() || steps_.back() != "paint")) {
            steps_.push_back("paint");
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::vector<std::string>& steps_;
};

TEST(FirstFrame, TheWorksRunAroundTheFirstFrameInTheirOrderBeforeTheWindowCountsAsExposed) {
    QWidget window;
    window.resize(200, 100);
    std::vector<std::string> steps;
    new PaintLog(&window, steps);
    QLabel* made = nullptr;
    before_first_frame(&window, [&] {
        steps.push_back("before");
        // Made on a window already on the screen, and still in its first frame.
        made = new QLabel(QStringLiteral("made late"), &window);
        made->show();
    });
    after_first_frame(&window, [&] { steps.push_back("after 1"); });
    after_first_frame(&window, [&] {
        steps.push_back("after 2");
        // Given once its moment has passed: at once.
        after_first_frame(&window, [&] { steps.push_back("after 3"); });
        before_first_frame(&window, [&] { steps.push_back("late before"); });
    });
    EXPECT_TRUE(steps.empty());

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::vector<std::string> expected = {"before",  "paint",   "after 1",
                                               "after 2", "after 3", "late before"};
    EXPECT_EQ(steps, expected);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isVisible());

    // Shown again, painted again: the works stay done.
    steps.clear();
    window.hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const std::string& step : steps) {
        EXPECT_EQ(step, "paint");
    }
    after_first_frame(&window, [&] { steps.push_back("much later"); });
    EXPECT_EQ(steps.back(), "much later");
}

TEST(FirstFrame, AWindowNeverShownRunsNothing) {
    bool ran = false;
    {
        auto window = std::make_unique<QWidget>();
        before_first_frame(window.get(), [&] { ran = true; });
        after_first_frame(window.get(), [&] { ran = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace zorvik
