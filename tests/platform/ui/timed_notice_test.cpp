// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/timed_notice.h"

#include "codepage/codepage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zorvik {
namespace {

// Turns a UTF-16 literal into a Text by way of QString and from_qstring; the tests use it for
// every Chinese text and caption they pass in or expect back.
Text gb(const char16_t* text) {
    return from_qstring(QString::fromUtf16(text));
}

// Returns the first visible QMessageBox among the top-level widgets, or null when none is shown. A
// box that is hidden but not yet deleted does not count, which is what lets a test check that a
// box has gone once its call returns.
QMessageBox* visible_box() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// What a shown box looked like.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Each button's standard role with its caption, sorted in poll by role so that comparisons do
    // not depend on the order the platform lays the buttons out in.
    std::vector<std::pair<QMessageBox::StandardButton, QString>> buttons;
    // Stays NoButton when the box has no default button.
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    // Lets a test check that the text is not taken as rich text.
    Qt::TextFormat format = Qt::AutoText;
    // The accessible names of the pictures it shows (its icon).
    std::vector<QString> image_names;
};

// Watches for the box while timed_notice runs its loop; records it and presses `press`
// (when given) after `delay_ms`.
class BoxDriver final {
public:
    // Construct the driver before calling timed_notice. Its 5 ms timer only fires while that
    // call's event loop runs, and poll is what finds the box. With press empty the driver only
    // records, and the box is left to end on its own.
    explicit BoxDriver(std::optional<QMessageBox::StandardButton> press, int delay_ms = 0)
        : press_(press), delay_ms_(delay_ms) {
        // The timer is a member, so destroying the driver also destroys the timer and its
        // connection to this lambda.
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(5);
    }

    const std::optional<SeenBox>& seen() const { return seen_; }

private:
    // Records the box only on the first tick that finds one, then counts ticks as 5 ms each. For
    // example, with delay_ms 100 the first tick sets since_seen_ to 5 and the click comes on the
    // 20th tick, at 100. With delay_ms 0 it clicks on the first tick. Ticks with no box visible
    // add nothing.
    void poll() {
        QMessageBox* box = visible_box();
        if (box == nullptr) {
            return;
        }
        if (!seen_) {
            SeenBox seen;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            for (QAbstractButton* button : box->buttons()) {
                seen.buttons.emplace_back(box->standardButton(button), button->text());
            }
            // Pairs sort by standard-button value first, so tests can compare against a sorted
            // list of roles.
            std::sort(seen.buttons.begin(), seen.buttons.end());
            if (box->defaultButton() != nullptr) {
                seen.default_button = box->standardButton(box->defaultButton());
            }
            seen.parent = box->parentWidget();
            seen.modality = box->windowModality();
            seen.format = box->textFormat();
            // Only labels that are visible within the box and show a pixmap count, so a text label
            // without a picture is skipped; an empty list means no icon was drawn.
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                if (label->isVisibleTo(box) && !label->pixmap().isNull()) {
                    seen.image_names.push_back(label->accessibleName());
                }
            }
            seen_ = std::move(seen);
            since_seen_ = 0;
        }
        since_seen_ += 5;
        // If the requested button is not on the box, nothing is clicked and polling goes on, so
        // the box then runs to its time-out. The timer stops before the click so that a later tick
        // cannot press a second time.
        if (press_ && since_seen_ >= delay_ms_) {
            if (QAbstractButton* button = box->button(*press_)) {
                timer_.stop();
                button->click();
            }
        }
    }

    std::optional<QMessageBox::StandardButton> press_;
    int delay_ms_;
    // Milliseconds since the box was first recorded, counted in timer ticks.
    int since_seen_ = 0;
    QTimer timer_;
    std::optional<SeenBox> seen_;
};

// The arguments are text, style, title, owner and time-out in ms. With nothing pressed, a 50 ms
// time-out ends the call with kNoticeTimedOut and the box must be gone afterwards.
TEST(TimedNotice, ClosesItselfAfterTheTimeOut) {
    BoxDriver driver(std::nullopt);
    const int result = timed_notice(gb(u"不可为空"), std::nullopt, gb(u"警告："), nullptr, 50);
    EXPECT_EQ(result, kNoticeTimedOut);
    ASSERT_TRUE(driver.seen());
    EXPECT_EQ(driver.seen()->title, QStringLiteral("警告："));
    EXPECT_EQ(driver.seen()->text, QStringLiteral("不可为空"));
    ASSERT_EQ(driver.seen()->buttons.size(), 1u);
    EXPECT_EQ(driver.seen()->buttons[0].first, QMessageBox::Ok);
    EXPECT_EQ(visible_box(), nullptr);
}

// No title is given, so the default caption is used. Style nothing gives no icon and a single OK
// button captioned 确定, and pressing it returns 0.
TEST(TimedNotice, OkBeforeTheTimeOutGivesZeroUnderTheDefaultCaption) {
    BoxDriver driver(QMessageBox::Ok);
    const int result = timed_notice(gb(u"下载完毕"), std::nullopt, std::nullopt, nullptr);
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(driver.seen());
    EXPECT_EQ(driver.seen()->title, QStringLiteral("友情提醒"));
    EXPECT_EQ(driver.seen()->icon, QMessageBox::NoIcon);
    EXPECT_EQ(driver.seen()->buttons[0].second, QStringLiteral("确定"));
}

// A time-out of 0 means no time-out: only the press after 100 ms can end this call.
TEST(TimedNotice, NoTimeOutWaitsForAButton) {
    // Pressed well after a 0 ms clock would have fired.
    BoxDriver driver(QMessageBox::Ok, 100);
    EXPECT_EQ(timed_notice("x", std::nullopt, std::nullopt, nullptr, 0), 0);
}

// The box must show tags and ampersands literally, as plain text, and keep the text unchanged.
TEST(TimedNotice, TextIsNeverMarkup) {
    BoxDriver driver(QMessageBox::Ok);
    timed_notice("<b>bold</b> & <a href='x'>link</a>", std::nullopt, std::nullopt, nullptr, 2000);
    ASSERT_TRUE(driver.seen());
    EXPECT_EQ(driver.seen()->format, Qt::PlainText);
    EXPECT_EQ(driver.seen()->text, QStringLiteral("<b>bold</b> & <a href='x'>link</a>"));
}

// One row of the classic style table: the style value, the buttons it must show, the one pressed,
// the expected result and the expected icon.
struct StyleCase {
    int style;
    std::vector<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton press;
    int result;
    QMessageBox::Icon icon;
    // What a screen reader calls the icon; no picture at all without one.
    const char16_t* icon_name = nullptr;
};

class TimedNoticeStyle : public ::testing::TestWithParam<StyleCase> {};

// The long time-out means the result comes from the button pressed, not from the clock. Shown
// buttons are compared as sorted lists because SeenBox sorts them by role.
TEST_P(TimedNoticeStyle, ButtonsIconAndResult) {
    const StyleCase& c = GetParam();
    BoxDriver driver(c.press);
    EXPECT_EQ(timed_notice("?", c.style, std::nullopt, nullptr, 5000), c.result);
    ASSERT_TRUE(driver.seen());
    std::vector<QMessageBox::StandardButton> shown;
    for (const auto& button : driver.seen()->buttons) {
        shown.push_back(button.first);
    }
    std::vector<QMessageBox::StandardButton> expected = c.buttons;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(driver.seen()->icon, c.icon);
    const std::vector<QString> names = c.icon_name != nullptr
                                           ? std::vector<QString>{QString::fromUtf16(c.icon_name)}
                                           : std::vector<QString>{};
    EXPECT_EQ(driver.seen()->image_names, names);
}

using B = QMessageBox;
// In this table the low four bits choose the button set and the next four choose the icon. For
// example, 0x14 is set 4 (Yes, No) with Critical, and 0x25 is set 5 (Retry, Cancel) with Question.
// Results number the buttons Ok 0, Cancel 1, Abort 2, Retry 3, Ignore 4, Yes 5, No 6.
INSTANTIATE_TEST_SUITE_P(
    ClassicFlags, TimedNoticeStyle,
    ::testing::Values(StyleCase{0, {B::Ok}, B::Ok, 0, B::NoIcon},
                      StyleCase{1, {B::Ok, B::Cancel}, B::Cancel, 1, B::NoIcon},
                      StyleCase{2, {B::Abort, B::Retry, B::Ignore}, B::Abort, 2, B::NoIcon},
                      StyleCase{2, {B::Abort, B::Retry, B::Ignore}, B::Retry, 3, B::NoIcon},
                      StyleCase{2, {B::Abort, B::Retry, B::Ignore}, B::Ignore, 4, B::NoIcon},
                      StyleCase{3, {B::Yes, B::No, B::Cancel}, B::Yes, 5, B::NoIcon},
                      StyleCase{0x14, {B::Yes, B::No}, B::No, 6, B::Critical, u"错误"},
                      StyleCase{0x25, {B::Retry, B::Cancel}, B::Retry, 3, B::Question, u"问题"},
                      StyleCase{0x30, {B::Ok}, B::Ok, 0, B::Warning, u"警告"},
                      StyleCase{0x41, {B::Ok, B::Cancel}, B::Ok, 0, B::Information, u"信息"},
                      // Unknown button sets fall back to one OK button.
                      StyleCase{0x0F, {B::Ok}, B::Ok, 0, B::NoIcon}));

// Bits 0x100, 0x200 and 0x300 choose the second, third or fourth button as the default. Style
// 0x301 asks for the fourth button of the two-button OK/Cancel set, and the table expects OK, the
// first, instead.
TEST(TimedNotice, DefaultButtonFlagsPickTheButton) {
    const struct {
        int style;
        QMessageBox::StandardButton expected;
    } cases[] = {{3, B::Yes}, {0x103, B::No}, {0x203, B::Cancel}, {0x301, B::Ok}};
    for (const auto& c : cases) {
        // Every set here has a Cancel button, so pressing it ends each box. The driver is made
        // anew for each case so it records only that case's box.
        BoxDriver driver(B::Cancel);
        timed_notice("?", c.style, std::nullopt, nullptr, 5000);
        ASSERT_TRUE(driver.seen());
        EXPECT_EQ(driver.seen()->default_button, c.expected) << "style " << c.style;
    }
}

// While the recorder lives, calls are recorded instead of shown, and each returns the value it was
// made with, here 5.
TEST(TimedNotice, ObserverRecordsWithoutShowing) {
    ScopedNoticeRecorder recorder(5);
    BoxDriver driver(B::Ok);
    EXPECT_EQ(
        timed_notice(gb(u"搜索内容不可为空"), std::nullopt, gb(u"警告："), std::nullopt, 1000), 5);
    // Given only its text, the call records the default title and a 5000 ms time-out. No window is
    // shown in this test, and the owner is recorded as null.
    EXPECT_EQ(timed_notice(gb(u"下载链接获取失败，请换一首歌尝试")), 5);
    // No box appears while a recorder is in place.
    EXPECT_FALSE(driver.seen());
    ASSERT_EQ(recorder.notices().size(), 2u);
    const NoticeRecord& first = recorder.notices()[0];
    EXPECT_EQ(first.text, gb(u"搜索内容不可为空"));
    EXPECT_EQ(first.title, gb(u"警告："));
    EXPECT_EQ(first.style, 0);
    EXPECT_EQ(first.timeout_ms, 1000);
    const NoticeRecord& second = recorder.notices()[1];
    EXPECT_EQ(second.title, gb(u"友情提醒"));
    EXPECT_EQ(second.timeout_ms, 5000);
    EXPECT_EQ(second.owner, nullptr);
}

// A recorder made without a value gives kNoticeTimedOut. Once it goes out of scope, real boxes are
// shown again.
TEST(TimedNotice, RecorderGoneMeansBoxesShowAgain) {
    {
        ScopedNoticeRecorder recorder;
        EXPECT_EQ(timed_notice("x"), kNoticeTimedOut);
    }
    BoxDriver driver(B::Ok);
    EXPECT_EQ(timed_notice("x", std::nullopt, std::nullopt, nullptr, 2000), 0);
    EXPECT_TRUE(driver.seen());
}

// A box of the caller's own captions, as the batch download's question about a file in the
// way: shown in their order, the default from the style's flags, each press giving its index,
// and Escape giving the default one.
TEST(TimedChoice, CaptionsInOrderEachGivingItsIndex) {
    // Arguments to timed_choice below are text, captions, style, title, owner and time-out.
    const std::vector<Text> captions = {gb(u"替换"), gb(u"跳过"), gb(u"全部替换"), gb(u"全部跳过")};
    struct Case {
        int style;
        std::optional<int> press; // a caption's index; none presses Escape
        int result;
        int default_index;
    };
    // The default index counts into the captions. For example, SecondButtonDefault makes index 1
    // the default, and Escape then returns 1. The last row shows that a classic set flag still
    // leaves all four captions, with ThirdButtonDefault giving index 2.
    const Case cases[] = {
        {kNoticeQuestionIcon, 0, 0, 0},
        {kNoticeQuestionIcon | kNoticeSecondButtonDefault, 2, 2, 1},
        {kNoticeQuestionIcon | kNoticeFourthButtonDefault, 3, 3, 3},
        {kNoticeQuestionIcon | kNoticeSecondButtonDefault, std::nullopt, 1, 1},
        // The classic button sets have no say here.
        {kNoticeYesNo | kNoticeQuestionIcon | kNoticeThirdButtonDefault, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        QStringList shown;
        QString default_caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // A local poller is used instead of BoxDriver because it must order buttons by screen
        // position rather than by role and click them by index.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QMessageBox* box = visible_box();
            if (box == nullptr) {
                return;
            }
            // Stopping at once means the box is read and pressed only once.
            poll.stop();
            icon = box->icon();
            // Left to right, as the user sees them.
            QList<QAbstractButton*> buttons = box->buttons();
            std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
                return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
            });
            for (QAbstractButton* button : buttons) {
                shown << button->text();
            }
            default_caption = box->defaultButton()->text();
            if (c.press) {
                buttons.at(*c.press)->click();
            } else {
                QTest::keyClick(box, Qt::Key_Escape);
            }
        });
        poll.start(5);

        // A time-out of 0 means only the press or Escape can end the call.
        EXPECT_EQ(timed_choice(gb(u"文件已存在"), captions, c.style, std::nullopt, nullptr, 0),
                  c.result);

        EXPECT_EQ(shown, (QStringList{QStringLiteral("替换"), QStringLiteral("跳过"),
                                      QStringLiteral("全部替换"), QStringLiteral("全部跳过")}));
        EXPECT_EQ(default_caption, to_qstring(captions.at(c.default_index)));
        EXPECT_EQ(icon, QMessageBox::Question);
    }
}

// A 50 ms time-out with nothing pressed gives kNoticeTimedOut for a choice as well.
TEST(TimedChoice, TheTimeOutAndTheObserver) {
    const std::vector<Text> captions = {"a", "b"};
    {
        BoxDriver driver(std::nullopt);
        EXPECT_EQ(timed_choice("x", captions, std::nullopt, std::nullopt, nullptr, 50),
                  kNoticeTimedOut);
        EXPECT_TRUE(driver.seen());
    }
    // With value 1 both kinds of call return 1. A choice records its captions and the style as
    // given, while a plain notice records no buttons. Both record the default 5000 ms time-out.
    ScopedNoticeRecorder recorder(1);
    EXPECT_EQ(timed_choice("x", captions, kNoticeSecondButtonDefault), 1);
    EXPECT_EQ(timed_notice("y"), 1);
    ASSERT_EQ(recorder.notices().size(), 2u);
    EXPECT_EQ(recorder.notices()[0].buttons, captions);
    EXPECT_EQ(recorder.notices()[0].style, kNoticeSecondButtonDefault);
    EXPECT_EQ(recorder.notices()[0].timeout_ms, 5000);
    EXPECT_TRUE(recorder.notices()[1].buttons.empty());
}

// Shows a main window and processes events so it is visible before any notice looks for an owner.
// TearDown hides it so later tests start with no window shown.
class NoticeOwner : public ::testing::Test {
protected:
    void SetUp() override {
        main_window_.setWindowTitle(QStringLiteral("main"));
        main_window_.resize(200, 100);
        main_window_.show();
        QApplication::processEvents();
    }
    void TearDown() override { main_window_.hide(); }

    QWidget main_window_;
};

// With no owner given, the visible main window is recorded as the owner.
TEST_F(NoticeOwner, TheVisibleMainWindowOwnsTheBox) {
    ScopedNoticeRecorder recorder;
    timed_notice("x");
    ASSERT_EQ(recorder.notices().size(), 1u);
    EXPECT_EQ(recorder.notices()[0].owner, &main_window_);
}

// A minimised window is still the program's window: refusing it made every notice search for
// a whole second, with the application blocked meanwhile.
TEST_F(NoticeOwner, AMinimisedMainWindowStillOwnsTheBox) {
    main_window_.showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(main_window_.isMinimized());
    ScopedNoticeRecorder recorder;
    timed_notice("x");
    ASSERT_EQ(recorder.notices().size(), 1u);
    EXPECT_EQ(recorder.notices()[0].owner, &main_window_);
    // Searched with a wait of 0 ms, the minimised window must still be found without waiting.
    EXPECT_EQ(find_process_window(QCoreApplication::applicationPid(), 0), &main_window_);
}

// An open modal dialog, child of the main window, is chosen as the owner over the main window.
TEST_F(NoticeOwner, AnOpenModalDialogWinsOverTheMainWindow) {
    QDialog dialog(&main_window_);
    dialog.open();
    QApplication::processEvents();
    ScopedNoticeRecorder recorder;
    timed_notice("x");
    ASSERT_EQ(recorder.notices().size(), 1u);
    EXPECT_EQ(recorder.notices()[0].owner, &dialog);
    // Closes the dialog so it does not stay open into later tests.
    dialog.reject();
}

// An explicit null owner differs from leaving the owner out: it records no owner at all.
TEST_F(NoticeOwner, AGivenNullOwnerMeansNone) {
    ScopedNoticeRecorder recorder;
    timed_notice("x", std::nullopt, std::nullopt, nullptr);
    ASSERT_EQ(recorder.notices().size(), 1u);
    EXPECT_EQ(recorder.notices()[0].owner, nullptr);
}

// Left out, the owner becomes the real box's parent, and the box is modal only to that window.
TEST_F(NoticeOwner, TheRealBoxIsModalOverItsOwner) {
    BoxDriver driver(B::Ok);
    EXPECT_EQ(timed_notice("x", std::nullopt, std::nullopt, std::nullopt, 2000), 0);
    ASSERT_TRUE(driver.seen());
    EXPECT_EQ(driver.seen()->parent, &main_window_);
    EXPECT_EQ(driver.seen()->modality, Qt::WindowModal);
}

// The owner is deleted 30 ms into a 3000 ms box. The call must return kNoticeTimedOut rather than
// a button's index, leave no box visible, and the QPointer must show the owner really deleted.
TEST_F(NoticeOwner, OwnerDestroyedWhileTheBoxIsShown) {
    auto* owner = new QWidget;
    owner->resize(100, 50);
    owner->show();
    QPointer<QWidget> watch(owner);
    // With owner as the timer's context, the single shot is dropped if the owner goes first.
    QTimer::singleShot(30, owner, [owner] { owner->deleteLater(); });
    EXPECT_EQ(timed_notice("x", std::nullopt, std::nullopt, owner, 3000), kNoticeTimedOut);
    QApplication::processEvents();
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(visible_box(), nullptr);
}

// The second argument is how long to search, in ms. With no window shown, a 30 ms search finds
// nothing. A pid other than this process's is expected to give null even after waiting 1000 ms.
TEST(FindProcessWindow, NothingVisibleGivesNone) {
    EXPECT_EQ(find_process_window(QCoreApplication::applicationPid(), 30), nullptr);
    EXPECT_EQ(find_process_window(QCoreApplication::applicationPid() + 1, 1000), nullptr);
}

// The search keeps looking until its wait ends, so a window shown after 30 ms is found within the
// 5000 ms allowed.
TEST(FindProcessWindow, AWindowShownDuringTheSearchIsFound) {
    QWidget late;
    late.resize(100, 50);
    QTimer::singleShot(30, &late, [&late] { late.show(); });
    EXPECT_EQ(find_process_window(QCoreApplication::applicationPid(), 5000), &late);
}

} // namespace
} // namespace zorvik
