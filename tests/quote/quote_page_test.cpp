// SPDX-License-Identifier: GPL-3.0-or-later
#include "quote/quote_page.h"

#include "platform/ui/accessibility.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/timed_notice.h"
#include "support/server/test_server.h"
#include "support/test_text.h"
#include "support/trust_test_ca.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zorvik {
namespace {

using test::gb;
using test::LocalServer;
using test::Scheme;

// "人生若只如初见。"
const std::string kQuoteUtf8 = "\xE4\xBA\xBA\xE7\x94\x9F\xE8\x8B\xA5\xE5\x8F\xAA\xE5\xA6\x82"
                               "\xE5\x88\x9D\xE8\xA7\x81\xE3\x80\x82";

// The page against two local HTTPS endpoints that answer like the quote service: UTF-8, or
// GBK when charset=gbk is asked for.
class QuotePageTest : public ::testing::Test {
protected:
    // The certificate check comes first so a missing test CA stops the test with its error. Each
    // server answers the root with the same quote and encodes it as GBK only when the target
    // contains charset=gbk, so a test sees the charset asked for while the expected clipboard text
    // stays the same.
    void SetUp() override {
        ASSERT_TRUE(test::test_certificates().ok) << test::test_certificates().error;
        for (LocalServer* server : {&primary_, &international_}) {
            ASSERT_TRUE(server->ok());
            server->on("", "/", [](const httplib::Request& req, httplib::Response& res) {
                const bool gbk = req.target.find("charset=gbk") != std::string::npos;
                res.set_content(gbk ? gb("人生若只如初见。") : kQuoteUtf8, "text/plain");
            });
        }
        // Both endpoints end in "/?", so the page appends its query straight after it; the tests
        // compare targets against "/?" plus the expected query.
        page_ = std::make_unique<QuotePage>(QString::fromStdString(primary_.url("/?")),
                                            QString::fromStdString(international_.url("/?")));
        page_->show();
        // Seeding the clipboard with "earlier" lets the failure tests show that a failed fetch
        // leaves it untouched.
        ASSERT_TRUE(set_clipboard_text("earlier"));
    }

    // Clicks the radio button with this object name and checks it became checked; an ASSERT
    // failing here returns only from the helper, not from the calling test.
    void select(const char* name) {
        auto* button = page_->findChild<QRadioButton*>(QString::fromUtf8(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(button->isChecked()) << name;
    }

    // Looked up by object name on each call instead of being stored.
    QPushButton* fetch_button() const {
        return page_->findChild<QPushButton*>(QStringLiteral("按钮6"));
    }

    // The tests read the result right after this returns, so a click runs the whole fetch; the
    // stall test shows events keep running meanwhile.
    void fetch() { QTest::mouseClick(fetch_button(), Qt::LeftButton); }

    // Members are built in declaration order, so trust_ca_ exists before either server and
    // outlives them, and page_ is destroyed before the servers.
    test::TrustTestCa trust_ca_;
    LocalServer primary_{Scheme::Https};
    LocalServer international_{Scheme::Https};
    std::unique_ptr<QuotePage> page_;
};

// what labels failures, selected names the buttons clicked in order, international says which
// server must get the request, and query is the text expected after "/?".
struct QueryCase final {
    const char* what;
    std::vector<const char*> selected;
    bool international;
    const char* query;
};

// Selections carry over from case to case because the page is reused: the third case clicks no
// charset button, so the GBK choice from the second case still gives charset=gbk.
TEST_F(QuotePageTest, SendsTheChosenQueryToTheChosenEndpointAndCopiesTheQuote) {
    const std::vector<QueryCase> cases = {
        {"the initial choices", {}, false, "encode=text&charset=utf-8"},
        {"game, json, gbk, v2",
         {"单选框5", "单选框12", "单选框16", "单选框18"},
         true,
         "c=c&encode=json&charset=gbk"},
        {"any category, unicode json, v1",
         {"单选框10", "单选框14", "单选框17"},
         false,
         "charset=gbk"},
        {"anime, js, utf-8",
         {"单选框3", "单选框13", "单选框15"},
         false,
         "c=a&encode=js&charset=utf-8"},
    };
    for (const QueryCase& c : cases) {
        for (const char* name : c.selected) {
            select(name);
        }
        // A new recorder per case holds only this fetch's notices, so an empty list means this
        // success raised no box.
        ScopedNoticeRecorder notices;
        // Reset here so a quote copied in the previous case cannot satisfy the clipboard check.
        ASSERT_TRUE(set_clipboard_text("earlier"));
        fetch();
        // The chosen server must have the request and the other none, which shows the endpoint
        // choice as well as the query.
        const LocalServer& hit = c.international ? international_ : primary_;
        const LocalServer& missed = c.international ? primary_ : international_;
        const auto request = hit.last_request();
        ASSERT_TRUE(request) << c.what;
        EXPECT_EQ(request->target, std::string("/?") + c.query) << c.what;
        EXPECT_EQ(request->method, "GET") << c.what;
        EXPECT_EQ(missed.request_count(), 0u) << c.what;
        EXPECT_EQ(clipboard_text(), gb("人生若只如初见。"))
            << c.what << ": the quote in the program's code page, GBK replies too";
        EXPECT_TRUE(notices.notices().empty()) << c.what;
        // Cleared so the next case's last_request and request_count start from nothing.
        primary_.clear_requests();
        international_.clear_requests();
    }
}

// The pieces concatenate without separators of their own: category and format end in "&" and
// charset does not, so the later choices give "c=f&" + "encode=json&" + "charset=gbk". The default
// category is empty, which matches the first query case.
TEST_F(QuotePageTest, EachGroupGivesThePieceOfItsSelectedButton) {
    EXPECT_EQ(page_->quote_category_param(), "");
    EXPECT_EQ(page_->quote_format_param(), "encode=text&");
    EXPECT_EQ(page_->quote_charset_param(), "charset=utf-8");
    EXPECT_EQ(page_->quote_endpoint(), primary_.url("/?"));
    select("单选框8");
    select("单选框12");
    select("单选框16");
    select("单选框18");
    EXPECT_EQ(page_->quote_category_param(), "c=f&");
    EXPECT_EQ(page_->quote_format_param(), "encode=json&");
    EXPECT_EQ(page_->quote_charset_param(), "charset=gbk");
    EXPECT_EQ(page_->quote_endpoint(), international_.url("/?"));
}

// status and body are what the primary server answers; notice is the expected text before its
// conversion with gb().
struct FailureCase final {
    const char* what;
    int status;
    std::string body;
    const char* notice;
};

// No case succeeds, so the clipboard still holds the "earlier" set in SetUp; a 200 with an empty
// body counts as a failure too.
TEST_F(QuotePageTest, AFailedFetchKeepsTheClipboardAndSaysWhy) {
    const std::vector<FailureCase> cases = {
        {"a server error", 500, "oops", "获取失败：500 Internal Server Error"},
        {"not found", 404, "", "获取失败：404 Not Found"},
        {"an empty quote", 200, "", "获取失败：服务器没有返回内容"},
    };
    for (const FailureCase& c : cases) {
        // Replaces the root route each time, so only this case's reply is served.
        primary_.serve_text("/", c.status, c.body);
        ScopedNoticeRecorder notices;
        fetch();
        EXPECT_EQ(clipboard_text(), "earlier") << c.what;
        ASSERT_EQ(notices.notices().size(), 1u) << c.what;
        EXPECT_EQ(notices.notices()[0].text, gb(c.notice)) << c.what;
    }
}

// The inner server is destroyed before the page is built, so the page connects to a port where
// that server no longer listens.
TEST_F(QuotePageTest, AnUnreachableEndpointKeepsTheClipboardAndSaysWhy) {
    int closed_port = 0;
    {
        LocalServer gone;
        closed_port = gone.port();
    }
    // The second endpoint is empty; with the default choices only the first is used.
    QuotePage page(
        QString::fromStdString("https://127.0.0.1:" + std::to_string(closed_port) + "/?"),
        QString());
    page.show();
    ScopedNoticeRecorder notices;
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("按钮6")), Qt::LeftButton);
    EXPECT_EQ(clipboard_text(), "earlier");
    ASSERT_EQ(notices.notices().size(), 1u);
    EXPECT_EQ(notices.notices()[0].text, gb("获取失败：711 发送请求失败!"));
}

// The server holds its reply for 400 ms while the 50 ms timer samples the button. More than two
// ticks shows the event loop ran inside fetch(), and the flag stays true only if the button was
// disabled at every tick.
TEST_F(QuotePageTest, TheButtonIsDisabledWhileTheRequestWaitsAndTheWindowKeepsWorking) {
    primary_.serve_stall("/", std::chrono::milliseconds(400), kQuoteUtf8);
    bool enabled_while_waiting = true;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        enabled_while_waiting = enabled_while_waiting && fetch_button()->isEnabled();
    });
    timer.start(50);
    fetch();
    timer.stop();
    EXPECT_GT(ticks, 2) << "events ran while the request waited";
    EXPECT_FALSE(enabled_while_waiting);
    EXPECT_TRUE(fetch_button()->isEnabled());
    EXPECT_EQ(clipboard_text(), gb("人生若只如初见。"));
}

// The label, timer and announcer are found by object name, so renaming any of them breaks this
// test.
TEST_F(QuotePageTest, ASuccessIsConfirmedUnderTheButtonForAFewSeconds) {
    auto* label = page_->findChild<QLabel*>(QStringLiteral("透明标签7"));
    auto* timer = page_->findChild<QTimer*>(QStringLiteral("confirmation_timer"));
    // What screen readers are told instead of the label's new text.
    auto* spoken = page_->findChild<Announcer*>(QStringLiteral("confirmation_announcer"));
    ASSERT_TRUE(label && timer && spoken);
    EXPECT_EQ(label->text(), QStringLiteral("自动复制到剪切板"));
    EXPECT_FALSE(spoken->isVisibleTo(page_.get()));

    ScopedNoticeRecorder notices;
    fetch();
    // A success is confirmed by the label, not by a notice box.
    EXPECT_TRUE(notices.notices().empty()) << "no box to dismiss";
    EXPECT_EQ(label->text(), QStringLiteral("已复制：人生若只如初见。"));
    EXPECT_TRUE(spoken->isVisibleTo(page_.get()));
    EXPECT_EQ(spoken->accessibleName(), QStringLiteral("已复制：人生若只如初见。"));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), QuotePage::kConfirmationMs);

    // A long quote over several lines shows its beginning on one line.
    const std::string long_quote =
        kQuoteUtf8 + "\n" + kQuoteUtf8 + kQuoteUtf8 + kQuoteUtf8 + kQuoteUtf8 + kQuoteUtf8;
    primary_.serve_text("/", 200, long_quote);
    fetch();
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("已复制：人生若只如初见。 人生")));
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    // Heard whole, on one line.
    EXPECT_EQ(spoken->accessibleName(),
              QStringLiteral("已复制：") +
                  QString::fromStdString(long_quote).replace(QLatin1Char('\n'), QLatin1Char(' ')));

    // When its time is up the label says again what it always said.
    timer->start(0);
    // start(0) makes the timer fire on the next event-loop pass; QTRY polls for up to 5000 ms
    // until the label is back.
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("自动复制到剪切板"), 5000);
    EXPECT_FALSE(spoken->isVisibleTo(page_.get()));

    // A failure after a success takes the confirmation back at once and says why.
    primary_.serve_text("/", 200, kQuoteUtf8);
    // The first fetch restarts the confirmation; the failing one must stop the timer and restore
    // the label at once. One notice for the whole test shows the last fetch is the only failure.
    fetch();
    ASSERT_TRUE(timer->isActive());
    primary_.serve_text("/", 500, "oops");
    fetch();
    EXPECT_EQ(label->text(), QStringLiteral("自动复制到剪切板"));
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(notices.notices().size(), 1u);
}

// The window must be active before focus and key events reach the widgets.
TEST_F(QuotePageTest, TabLandsOnTheCheckedButtonOfEachGroup) {
    QWidget* window = page_->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    select("单选框5");
    // With 单选框5 checked, Tab stops on one checked button per group and then on the fetch button.
    const char* const stops[] = {"单选框5", "单选框11", "单选框15", "单选框17", "按钮6"};
    page_->findChild<QWidget*>(QStringLiteral("单选框5"))->setFocus(Qt::TabFocusReason);
    for (const char* stop : stops) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromUtf8(stop));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The arrow keys move the choice within a group; Tab then stops at the new one.
    auto* json = page_->findChild<QRadioButton*>(QStringLiteral("单选框12"));
    page_->findChild<QWidget*>(QStringLiteral("单选框11"))->setFocus(Qt::TabFocusReason);
    // Down moves both the check and the focus to 单选框12, which takes the Tab stop from 单选框11.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_TRUE(json->isChecked());
    EXPECT_TRUE(json->hasFocus());
    EXPECT_EQ(json->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    EXPECT_NE(page_->findChild<QWidget*>(QStringLiteral("单选框11"))->focusPolicy() & Qt::TabFocus,
              Qt::TabFocus);

    // Return on the focused button fetches.
    fetch_button()->setFocus();
    // Return on the focused button sends one request; 单选框18 was never selected here, so it goes to
    // the primary server.
    QTest::keyClick(fetch_button(), Qt::Key_Return);
    EXPECT_EQ(primary_.request_count(), 1u);
}

} // namespace
} // namespace zorvik
