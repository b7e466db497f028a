// SPDX-License-Identifier: GPL-3.0-or-later
// The page "音乐下载": the search against a local stand-in for the music-search service, the
// result list's pop-up menu and the menu item "下载".

#include "music/music_page.h"

#include "codepage/codepage.h"
#include "music/download_window.h"
#include "music/modal_window.h"
#include "music/music_service.h"
#include "music/result_list.h"
#include "music/search_results.h"
#include "music/service_dialog.h"
#include "music/song_file_name.h"
#include "platform/ui/timed_notice.h"
#include "support/form_body.h"
#include "support/test_files.h"
#include "support/test_text.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {
namespace {

using test::MusicService;
using test::song;
using test::utf8;

using Row = std::array<std::string, 3>;

class MusicPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service_.ok());
        page_.show();
        keyword_ = page_.findChild<QLineEdit*>(QStringLiteral("编辑框4"));
        netease_ = page_.findChild<QRadioButton*>(QStringLiteral("单选框1"));
        kugou_ = page_.findChild<QRadioButton*>(QStringLiteral("单选框2"));
        search_button_ = page_.findChild<QPushButton*>(QStringLiteral("按钮5"));
        list_ = page_.findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));
        menu_ = page_.findChild<QMenu*>(QStringLiteral("选择"));
        ASSERT_TRUE(keyword_ && netease_ && kugou_ && search_button_ && list_ && menu_);
        // "下载", the batch item (shown while several rows are selected), a separator,
        // "搜索服务设置…".
        ASSERT_EQ(menu_->actions().size(), 4);
        download_item_ = menu_->actions().at(0);
        ASSERT_EQ(download_item_->text(), QStringLiteral("下载"));
        ASSERT_TRUE(menu_->actions().at(2)->isSeparator());
        service_item_ = menu_->actions().at(3);
        ASSERT_EQ(service_item_->text(), QStringLiteral("搜索服务设置…"));
    }

    // The tests read the recorded requests and the rows right after the click, so they rely on the
    // click returning only once the reply has been handled.
    void search(const QString& keyword) {
        keyword_->setText(keyword);
        search_button_->click();
    }

    // The three column texts of each top-level row, in list order, as UTF-8 strings; rows compare
    // as whole arrays, so a wrong column or order shows in the failure.
    std::vector<Row> rows() const {
        std::vector<Row> out;
        for (int r = 0; r < list_->topLevelItemCount(); ++r) {
            const QTreeWidgetItem* item = list_->topLevelItem(r);
            out.push_back({item->text(0).toStdString(), item->text(1).toStdString(),
                           item->text(2).toStdString()});
        }
        return out;
    }

    // The address kept with each row's song, read back through ResultList::song_of and turned to
    // UTF-8 by utf8, in the same order as rows().
    std::vector<std::string> download_urls() const {
        std::vector<std::string> out;
        for (int r = 0; r < list_->topLevelItemCount(); ++r) {
            out.push_back(utf8(ResultList::song_of(list_->topLevelItem(r))->url));
        }
        return out;
    }

    // Two songs found: "T"/"A" at U and "第二首"/"歌手" at the small song.
    void search_two_songs() {
        service_.set_songs({song("T", "A", "123", "U"),
                            song("第二首", "歌手", "7", service_.song_url("small.mp3"))});
        search(QStringLiteral("two"));
        ASSERT_EQ(list_->topLevelItemCount(), 2);
    }

    // Clears the selection first so that exactly one row, or none when `row` is negative, ends up
    // selected; RefusedCase uses -1 for "nothing selected".
    void select_row(int row) {
        list_->clearSelection();
        if (row >= 0) {
            list_->topLevelItem(row)->setSelected(true);
        }
    }

    // Members are built in declaration order, so service_ and state_ already exist when page_
    // takes state_ and service_.endpoint().
    MusicService service_;
    DownloadState state_;
    MusicPage page_{state_, service_.endpoint()};
    // Collects the notices the page shows, so tests can check both what was said and that nothing
    // was said.
    ScopedNoticeRecorder notices_;
    QLineEdit* keyword_ = nullptr;
    QRadioButton* netease_ = nullptr;
    QRadioButton* kugou_ = nullptr;
    QPushButton* search_button_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* download_item_ = nullptr;
    QAction* service_item_ = nullptr;
};

// --- the request ---------------------------------------------------------------------------

// The service reads the body as a form: every keyword arrives as typed, whatever it holds.
TEST_F(MusicPageTest, TheKeywordReachesTheServiceAsTyped) {
    // Each keyword holds something that form encoding must escape (&, +, =, %, #, ?, /), a lone
    // space, CJK text or an emoji outside the Basic Multilingual Plane; decoding the recorded body
    // must give back each keyword exactly.
    const char16_t* const keywords[] = {
        u"AC&DC", u"C++", u"a=b", u"50% off", u"#1", u"a/b?c", u" ", u"周杰伦 晴天", u"🎵 emoji",
    };
    for (const char16_t* typed : keywords) {
        const QString keyword = QString::fromUtf16(typed);
        SCOPED_TRACE(keyword.toStdString());
        // Cleared on every pass, so searches() holds only this keyword's request.
        service_.server().clear_requests();

        search(keyword);

        const auto searches = service_.searches();
        ASSERT_EQ(searches.size(), 1u);
        // A first search always asks for page 1 with filter "name"; the source is "netease"
        // because that radio button is checked by default.
        const test::FormFields expected = {{"input", keyword.toStdString()},
                                           {"filter", "name"},
                                           {"type", "netease"},
                                           {"page", "1"}};
        EXPECT_EQ(test::form_fields(searches.front().body), expected);
    }
    EXPECT_TRUE(notices_.notices().empty());
}

struct BodyCase {
    const char16_t* keyword;
    bool kugou;
    const char* body;
};

TEST_F(MusicPageTest, PostsTheFormBodyWithTheServiceHeaders) {
    // The exact bytes of each body: a space becomes %20 rather than "+", & and = inside the
    // keyword are percent-encoded, and CJK text goes as UTF-8 percent bytes.
    const BodyCase cases[] = {
        {u"你好", false, "input=%E4%BD%A0%E5%A5%BD&filter=name&type=netease&page=1"},
        {u"a b", false, "input=a%20b&filter=name&type=netease&page=1"},
        {u"a&b=c", false, "input=a%26b%3Dc&filter=name&type=netease&page=1"},
        {u"周杰伦", true, "input=%E5%91%A8%E6%9D%B0%E4%BC%A6&filter=name&type=kugou&page=1"},
    };
    for (const BodyCase& c : cases) {
        const QString keyword = QString::fromUtf16(c.keyword);
        SCOPED_TRACE(keyword.toStdString());
        service_.server().clear_requests();
        // The kugou button is enabled only for its own case before being checked; checking one of
        // the two auto-exclusive radio buttons unchecks the other.
        kugou_->setEnabled(c.kugou);
        (c.kugou ? kugou_ : netease_)->setChecked(true);

        search(keyword);

        const auto searches = service_.searches();
        ASSERT_EQ(searches.size(), 1u);
        const test::RecordedRequest& request = searches.front();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/music");
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.header("X-Requested-With"), "XMLHttpRequest");
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
        // The Referer header carries the endpoint address itself.
        EXPECT_EQ(request.header("Referer"), service_.endpoint().toStdString());
    }
    EXPECT_TRUE(notices_.notices().empty());
}

TEST_F(MusicPageTest, EmptyKeywordWarnsAndSendsNothing) {
    // Two rows are listed first, so the test can show that a refused search leaves them in place.
    search_two_songs();
    service_.server().clear_requests();

    search(QString());

    ASSERT_EQ(notices_.notices().size(), 1u);
    const NoticeRecord& notice = notices_.notices().front();
    EXPECT_EQ(utf8(notice.text), "搜索内容不可为空");
    EXPECT_EQ(utf8(notice.title), "警告：");
    EXPECT_EQ(notice.timeout_ms, 1000);
    EXPECT_EQ(service_.server().request_count(), 0u);
    EXPECT_EQ(list_->topLevelItemCount(), 2);
    EXPECT_EQ(download_urls().size(), 2u);
}

TEST_F(MusicPageTest, NoSourceSelectedSendsNothing) {
    // A checked auto-exclusive radio button ignores setChecked(false), so exclusivity is turned
    // off first to leave no source selected.
    netease_->setAutoExclusive(false);
    netease_->setChecked(false);

    search(QStringLiteral("x"));

    EXPECT_EQ(service_.server().request_count(), 0u);
    EXPECT_TRUE(notices_.notices().empty());
}

// While the reply is awaited the window paints, neither the button nor Enter in the keyword
// box can start a second search, and the busy cursor shows.
TEST_F(MusicPageTest, WaitsWithTheButtonDisabledAndTheWindowAlive) {
    // A path whose reply is held for 20 seconds; the page below is built against that path instead
    // of the fixture's endpoint.
    service_.server().serve_stall("/slow/music", std::chrono::seconds(20), R"({"data":[]})");
    MusicPage page(state_, QString::fromStdString(service_.server().url("/slow/music")));
    page.show();
    auto* button = page.findChild<QPushButton*>(QStringLiteral("按钮5"));
    auto* box = page.findChild<QLineEdit*>(QStringLiteral("编辑框4"));
    box->setText(QStringLiteral("slow"));
    bool checked = false;
    QTimer probe;
    probe.setInterval(20);
    // The probe acts on the first tick after the request has arrived: it checks the busy state
    // once, presses Enter to try a second search, then releases the stall so the click can return;
    // a request count of 1 afterwards shows the Enter did nothing.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (checked || service_.server().request_count() == 0) {
            return;
        }
        checked = true;
        EXPECT_FALSE(button->isEnabled());
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        QTest::keyClick(box, Qt::Key_Return);
        service_.server().release_stalls();
    });
    probe.start();

    // Timers fire while this click is still waiting for the reply, so the wait keeps an event loop
    // running.
    button->click();

    EXPECT_TRUE(checked) << "no event ran while the search waited";
    EXPECT_EQ(service_.server().request_count(), 1u);
    EXPECT_TRUE(button->isEnabled());
    // The override cursor is removed again once the reply has been handled.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(notices_.notices().empty());
}

// --- the reply -----------------------------------------------------------------------------

TEST_F(MusicPageTest, EachSongBecomesARowWithItsAddress) {
    // The last two entries are bare JSON fragments: a missing title or author shows as "", a
    // missing songid as "0" and a missing url as an empty address.
    service_.set_songs({song("T", "A", "123", "U"),
                        song("晴天", "周杰伦", "186016", "https://example.invalid/晴天.mp3"),
                        R"("author":"no title","url":"V")", R"("title":"no address")"});

    search(QStringLiteral("x"));

    const std::vector<Row> expected = {{"T", "A", "123"},
                                       {"晴天", "周杰伦", "186016"},
                                       {"", "no title", "0"},
                                       {"no address", "", "0"}};
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(download_urls(),
              (std::vector<std::string>{"U", "https://example.invalid/晴天.mp3", "V", ""}));
    EXPECT_TRUE(notices_.notices().empty());
}

TEST_F(MusicPageTest, SongIdIsCutTowardZeroToA32BitInteger) {
    // Fractions are cut toward zero (-2.7 gives -2), values past the 32-bit range are clamped to
    // 2147483647 or -2147483648, and a string or null gives 0.
    const std::pair<const char*, const char*> cases[] = {
        {"12.9", "12"},
        {"-2.7", "-2"},
        {"0.5", "0"},
        {"2147483647", "2147483647"},
        {"2147483648", "2147483647"},
        {"1e300", "2147483647"},
        {"-1e300", "-2147483648"},
        {"\"abc\"", "0"},
        {"null", "0"},
    };
    std::vector<std::string> songs;
    for (const auto& [songid, shown] : cases) {
        // Each its own address: two songs with the same id and address are one song.
        songs.push_back(song("t", "a", songid, "u" + std::to_string(songs.size())));
    }
    service_.set_songs(songs);

    search(QStringLiteral("x"));

    // The rows keep the reply's order, so row r is checked against cases[r].
    ASSERT_EQ(list_->topLevelItemCount(), static_cast<int>(std::size(cases)));
    for (int r = 0; r < list_->topLevelItemCount(); ++r) {
        SCOPED_TRACE(cases[r].first);
        EXPECT_EQ(list_->topLevelItem(r)->text(2).toStdString(), cases[r].second);
    }
}

TEST(SongIdText, NonFiniteValuesHaveADefinedResult) {
    // Called directly, since a JSON reply cannot carry NaN or infinity: NaN gives 0 and the
    // infinities clamp like the huge values above.
    EXPECT_EQ(song_id_text(std::numeric_limits<double>::quiet_NaN()), "0");
    EXPECT_EQ(song_id_text(std::numeric_limits<double>::infinity()), "2147483647");
    EXPECT_EQ(song_id_text(-std::numeric_limits<double>::infinity()), "-2147483648");
}

TEST_F(MusicPageTest, ANewSearchReplacesTheRowsOfTheLastOne) {
    // Two rows first, then a reply with one song; the old rows and their addresses must both be
    // gone.
    search_two_songs();
    service_.set_songs({song("only", "one", "1", "W")});

    search(QStringLiteral("again"));

    EXPECT_EQ(rows(), (std::vector<Row>{{"only", "one", "1"}}));
    EXPECT_EQ(download_urls(), (std::vector<std::string>{"W"}));
}

// What a reply that lists no songs leaves: an empty list, and a word when the search failed.
struct EmptyCase {
    const char* name;
    int status;
    std::string body;
    // Part of the notice's text; nullptr when the reply is a plain "nothing found".
    const char* notice;
};

TEST_F(MusicPageTest, RepliesWithoutSongsEmptyTheList) {
    // A 200 reply without a usable data array empties the list silently; a body that does not
    // parse names JSON; an error status is reported even when the body lists songs.
    const EmptyCase cases[] = {
        {"empty object", 200, "{}", nullptr},
        {"empty data", 200, R"({"code":200,"data":[],"error":""})", nullptr},
        {"data not an array", 200, R"({"data":{"title":"T"}})", nullptr},
        {"empty body", 200, "", "JSON"},
        {"not JSON", 200, "<html>busy</html>", "JSON"},
        {"script, not data", 200, "{data: [alert(1)]}", "JSON"},
        {"server error", 500, R"({"data":[{"title":"T","url":"U"}]})", "返回了错误 500"},
        {"not found", 404, "<html>404</html>", "返回了错误 404"},
    };
    for (const EmptyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from two listed rows, so an empty list afterwards shows that the reply
        // emptied it.
        search_two_songs();
        notices_.clear();
        service_.set_reply(c.status, c.body);

        search(QStringLiteral("x"));

        EXPECT_EQ(list_->topLevelItemCount(), 0);
        if (c.notice == nullptr) {
            EXPECT_TRUE(notices_.notices().empty());
        } else {
            ASSERT_EQ(notices_.notices().size(), 1u);
            const std::string text = utf8(notices_.notices().front().text);
            EXPECT_NE(text.find("搜索失败"), std::string::npos) << text;
            EXPECT_NE(text.find(c.notice), std::string::npos) << text;
        }
    }
}

// Each way a search can fail has its own message: it names the service's host, says what
// happened, and how to choose another service. Only a name that does not resolve may be the
// network's fault, so no other message sends the user to check the network.
struct FailureCase {
    const char* name;
    std::function<QString()> endpoint; // made while the case runs; servers live in the test
    const char* says;
};

TEST_F(MusicPageTest, EachFailureSaysWhatHappenedAndHowToChangeTheService) {
    // One server with a self-signed certificate, one that holds its reply for 60 seconds, and one
    // serving a 500 page and a 200 page that is not JSON.
    test::LocalServer untrusted(test::Scheme::Https, test::ServerCert::SelfSigned);
    test::LocalServer silent(test::Scheme::Https);
    test::LocalServer failing(test::Scheme::Https);
    ASSERT_TRUE(untrusted.ok() && silent.ok() && failing.ok());
    untrusted.serve_text("/music", 200, R"({"data":[]})");
    silent.serve_stall("/music", std::chrono::seconds(60), R"({"data":[]})");
    failing.serve_text("/music", 500, "<html>oops</html>", {}, "text/html");
    failing.serve_text("/page", 200, "<html>not a service</html>", {}, "text/html");
    const auto at = [](const test::LocalServer& server, const char* path) {
        return QString::fromStdString(server.url(path));
    };

    const FailureCase cases[] = {
        {"nothing listens on the port",
         [] {
             // The server is destroyed when the lambda returns, so its port no longer listens when
             // the page connects to the returned address.
             test::LocalServer gone(test::Scheme::Https);
             return QString::fromStdString(gone.url("/music"));
         },
         "拒绝了连接"},
        {"no answer within the time-out", [&] { return at(silent, "/music"); }, "15 秒内没有回应"},
        {"certificate not trusted", [&] { return at(untrusted, "/music"); }, "证书不受信任"},
        {"HTTP error status", [&] { return at(failing, "/music"); }, "返回了错误 500"},
        {"not the expected JSON", [&] { return at(failing, "/page"); }, "不是预期的格式（JSON）"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The endpoint is made inside the loop, so the "gone" server's port is freed just before
        // its case uses it.
        const QString endpoint = c.endpoint();
        MusicPage page(state_, endpoint);
        page.show();
        page.findChild<QLineEdit*>(QStringLiteral("编辑框4"))->setText(QStringLiteral("x"));
        notices_.clear();

        page.findChild<QPushButton*>(QStringLiteral("按钮5"))->click();
        // Lets the silent server drop the connection it held, so it does not linger into the next
        // case.
        silent.release_stalls();

        EXPECT_EQ(page.findChild<QTreeWidget*>(QStringLiteral("超级列表框1"))->topLevelItemCount(),
                  0);
        ASSERT_EQ(notices_.notices().size(), 1u);
        const std::string text = utf8(notices_.notices().front().text);
        // rfind with position 0 only matches at the start, so this checks that the text begins
        // with "搜索失败：".
        EXPECT_EQ(text.rfind("搜索失败：", 0), 0u) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        // The authority is host:port, which tells the local servers apart.
        EXPECT_NE(text.find(QUrl(endpoint).authority().toStdString()), std::string::npos) << text;
        EXPECT_NE(text.find("“搜索服务设置…”"), std::string::npos) << text;
        EXPECT_EQ(text.find("网络"), std::string::npos) << text;
    }
}

// One array of some hundred thousand tiny elements brings the script engine down; such a
// reply is refused by its size, with a word, before it gets there.
TEST_F(MusicPageTest, AHugeReplyIsRefusedNotParsed) {
    // Appending "1," until the body reaches 1200 KiB (1,228,800 bytes) gives about 614,400 array
    // elements.
    std::string hostile = R"({"data":[)";
    while (hostile.size() < 1200 * 1024) {
        hostile += "1,";
    }
    hostile += "1]}";
    service_.set_reply(200, hostile);

    search(QStringLiteral("x"));

    EXPECT_EQ(list_->topLevelItemCount(), 0);
    ASSERT_EQ(notices_.notices().size(), 1u);
    EXPECT_NE(utf8(notices_.notices().front().text).find("过大"), std::string::npos);
}

TEST_F(MusicPageTest, TooManySongsFillTheFirstRowsAndSaySo) {
    std::string reply = R"({"data":[)";
    // Each song carries only songid and url; the first one has no leading comma, so the array
    // stays valid JSON.
    for (int i = 0; i < kMaxSearchRows + 7; ++i) {
        reply += (i == 0 ? "{\"songid\":" : ",{\"songid\":") + std::to_string(i) + ",\"url\":\"u" +
                 std::to_string(i) + "\"}";
    }
    reply += "]}";
    service_.set_reply(200, reply);

    search(QStringLiteral("x"));

    // The list stops at kMaxSearchRows and its first row is u0, so the rows kept are the first
    // ones of the reply, and the notice states the limit.
    EXPECT_EQ(list_->topLevelItemCount(), kMaxSearchRows);
    ASSERT_EQ(download_urls().size(), static_cast<std::size_t>(kMaxSearchRows));
    EXPECT_EQ(download_urls().front(), "u0");
    ASSERT_EQ(notices_.notices().size(), 1u);
    EXPECT_NE(utf8(notices_.notices().front().text).find(std::to_string(kMaxSearchRows)),
              std::string::npos);
}

// --- the pop-up menu and the menu item "下载" -------------------------------------------------

TEST_F(MusicPageTest, RightClickPopsTheMenuUpBesideThePointer) {
    // A right-click on a row and one on the empty area below the rows both place the menu 3 pixels
    // right of and below the pointer.
    search_two_songs();
    QWidget* viewport = list_->viewport();
    const QPoint on_row = list_->visualItemRect(list_->topLevelItem(1)).center();
    const QPoint empty_area(viewport->width() / 2, viewport->height() - 5);
    for (const QPoint& local : {on_row, empty_area}) {
        const QPoint global = viewport->mapToGlobal(local);
        QCursor::setPos(global);
        QContextMenuEvent event(QContextMenuEvent::Mouse, local, global);
        QApplication::sendEvent(viewport, &event);

        EXPECT_TRUE(menu_->isVisible());
        EXPECT_EQ(menu_->pos(), global + QPoint(3, 3));
        menu_->hide();
    }
    // The column header is part of the list too.
    QWidget* header = list_->header()->viewport();
    const QPoint on_header(10, header->height() / 2);
    const QPoint global = header->mapToGlobal(on_header);
    QCursor::setPos(global);
    QContextMenuEvent event(QContextMenuEvent::Mouse, on_header, global);
    QApplication::sendEvent(header, &event);
    EXPECT_TRUE(menu_->isVisible());
    EXPECT_EQ(menu_->pos(), global + QPoint(3, 3));
    menu_->hide();
}

// From the keyboard the pop-up opens at the selected row, not wherever the pointer rests.
TEST_F(MusicPageTest, MenuKeyPopsTheMenuUpAtTheSelectedRow) {
    search_two_songs();
    select_row(1);
    QApplication::setActiveWindow(&page_);
    list_->setFocus();
    // The pointer is moved to the page's corner, so a menu placed at the pointer would land
    // somewhere else than below the row.
    QCursor::setPos(page_.mapToGlobal(QPoint(1, 1)));
    // Expected: the bottom-left corner of row 1's rectangle in screen coordinates, offset by (3,
    // 3).
    const QPoint below_row =
        list_->viewport()->mapToGlobal(list_->visualItemRect(list_->topLevelItem(1)).bottomLeft()) +
        QPoint(3, 3);

    // A keyboard context-menu event is sent first, then Shift+F10 goes through normal key
    // handling; both must place the menu at the same spot.
    QContextMenuEvent menu_key(QContextMenuEvent::Keyboard, QPoint(0, 0), QCursor::pos());
    QApplication::sendEvent(list_, &menu_key);
    EXPECT_TRUE(menu_->isVisible());
    EXPECT_EQ(menu_->pos(), below_row);
    menu_->hide();

    QTest::keyClick(list_, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(menu_->isVisible());
    EXPECT_EQ(menu_->pos(), below_row);
    menu_->hide();
}

TEST_F(MusicPageTest, EnterInTheKeywordBoxSearches) {
    service_.set_songs({song("T", "A", "1", "U")});
    keyword_->setText(QStringLiteral("enter"));

    // Enter in the keyword box must start exactly one search.
    QTest::keyClick(keyword_, Qt::Key_Return);

    ASSERT_EQ(service_.searches().size(), 1u);
    EXPECT_EQ(list_->topLevelItemCount(), 1);
}

struct RefusedCase {
    const char* name;
    int row; // -1: nothing selected
    const char* text;
    const char* title;
    int timeout_ms;
};

TEST_F(MusicPageTest, MenuItemRefusesWithoutASongToFetch) {
    // With no row selected the warning lasts 1000 ms; a row whose address is empty gets a longer,
    // 5000 ms hint.
    const RefusedCase cases[] = {
        {"no row selected", -1, "请选择一首歌进行下载", "警告：", 1000},
        {"empty address", 0, "下载链接获取失败，请换一首歌尝试", "友情提醒", 5000},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        service_.set_songs({song("T", "A", "1", ""), song("第二首", "歌手", "2", "V")});
        search(QStringLiteral("x"));
        ASSERT_EQ(list_->topLevelItemCount(), 2);
        // Marker values show whether the menu item wrote the pending values before refusing.
        state_.pending_download_url = "before";
        state_.pending_file_name = "before";
        notices_.clear();
        select_row(c.row);

        download_item_->trigger();

        ASSERT_EQ(notices_.notices().size(), 1u);
        const NoticeRecord& notice = notices_.notices().front();
        EXPECT_EQ(utf8(notice.text), c.text);
        EXPECT_EQ(utf8(notice.title), c.title);
        EXPECT_EQ(notice.timeout_ms, c.timeout_ms);
        // A refused song opens no download window.
        EXPECT_EQ(page_.findChild<DownloadWindow*>(), nullptr);
        if (c.row < 0) {
            EXPECT_EQ(state_.pending_download_url, "before");
            EXPECT_EQ(state_.pending_file_name, "before");
        } else {
            // Both are set before the address is looked at, so a refused song leaves them.
            EXPECT_EQ(state_.pending_download_url, "");
            EXPECT_EQ(state_.pending_file_name,
                      song_file_name(from_qstring(list_->topLevelItem(c.row)->text(0)),
                                     from_qstring(list_->topLevelItem(c.row)->text(1))));
        }
    }
}

// --- choosing the service ----------------------------------------------------------------

// Runs `inside` once the modal dialog "音乐搜索服务" is up.
void when_service_dialog_opens(const std::function<void(ServiceDialog&)>& inside) {
    // The zero-delay timer fires only once the click's handler has entered the dialog's modal
    // loop, so activeModalWidget is the dialog by then.
    QTimer::singleShot(0, [inside] {
        auto* dialog = qobject_cast<ServiceDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no modal service dialog";
        inside(*dialog);
    });
}

QLineEdit* address_box(ServiceDialog& dialog) {
    return dialog.findChild<QLineEdit*>(QStringLiteral("服务地址"));
}

// The dialog's message line; empty while it says nothing.
QString dialog_message(ServiceDialog& dialog) {
    const auto* message = dialog.findChild<QLabel*>(QStringLiteral("提示信息"));
    // A hidden label gives an empty string, so its old text is not read as a message.
    return message != nullptr && message->isVisibleTo(&dialog) ? message->text() : QString();
}

void press(ServiceDialog& dialog, QDialogButtonBox::StandardButton which) {
    // Clicks a standard button in the dialog's first button box.
    dialog.findChild<QDialogButtonBox*>()->button(which)->click();
}

// A page with no service chosen yet, whose saves are recorded (or refused with `refusal`).
class FirstSearchTest : public MusicPageTest {
protected:
    // Sets up a second page, fresh_, with no endpoint, whose saves go to the lambda below; its
    // keyword box holds "AC&DC" and the service lists one song.
    void SetUp() override {
        MusicPageTest::SetUp();
        fresh_.show();
        fresh_.findChild<QLineEdit*>(QStringLiteral("编辑框4"))->setText(QStringLiteral("AC&DC"));
        service_.set_songs({song("T", "A", "1", "U")});
    }
    void click_search() { fresh_.findChild<QPushButton*>(QStringLiteral("按钮5"))->click(); }
    int rows_of_fresh() const {
        return fresh_.findChild<QTreeWidget*>(QStringLiteral("超级列表框1"))->topLevelItemCount();
    }

    // Declared before fresh_, so both exist when its save lambda is built and outlive the page.
    std::vector<QString> saved_;
    QString refusal_;
    // Each accepted address is recorded; the lambda returns refusal_, which is empty unless a test
    // sets it.
    MusicPage fresh_{state_, QString(), [this](const QString& endpoint) {
                         saved_.push_back(endpoint);
                         return refusal_;
                     }};
};

TEST_F(FirstSearchTest, CancelSendsNothingAndChangesNothing) {
    bool seen = false;
    when_service_dialog_opens([&](ServiceDialog& dialog) {
        seen = true;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("音乐搜索服务"));
        EXPECT_TRUE(address_box(dialog)->text().isEmpty());
        // An address typed before Cancel must still not be saved or used.
        address_box(dialog)->setText(service_.endpoint());
        press(dialog, QDialogButtonBox::Cancel);
    });

    click_search();

    EXPECT_TRUE(seen);
    EXPECT_EQ(service_.server().request_count(), 0u);
    EXPECT_TRUE(saved_.empty());
    EXPECT_TRUE(fresh_.search_endpoint().isEmpty());
    EXPECT_EQ(rows_of_fresh(), 0);
    EXPECT_TRUE(notices_.notices().empty());
}

TEST_F(FirstSearchTest, AnAcceptedAddressIsSavedAndSearchedAtOnce) {
    when_service_dialog_opens([&](ServiceDialog& dialog) {
        // A refused address is said in the dialog, which stays open for another try.
        address_box(dialog)->setText(QStringLiteral("ftp://127.0.0.1/music"));
        press(dialog, QDialogButtonBox::Ok);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog_message(dialog).contains(QStringLiteral("https://")));
        EXPECT_EQ(service_.server().request_count(), 0u);

        // Leading spaces are typed, yet the saved and used address equals the endpoint, so the
        // dialog trims them.
        address_box(dialog)->setText(QStringLiteral("  ") + service_.endpoint());
        press(dialog, QDialogButtonBox::Ok);
    });

    click_search();

    EXPECT_EQ(saved_, std::vector<QString>{service_.endpoint()});
    EXPECT_EQ(fresh_.search_endpoint(), service_.endpoint());
    const auto searches = service_.searches();
    ASSERT_EQ(searches.size(), 1u);
    // The first form field, "input", carries the keyword exactly as typed in fresh_.
    EXPECT_EQ(test::form_fields(searches.front().body).front().second, "AC&DC");
    EXPECT_EQ(rows_of_fresh(), 1);
    EXPECT_TRUE(notices_.notices().empty());
}

// A settings file that cannot be written is said in the dialog; the address still serves.
TEST_F(FirstSearchTest, AnAddressThatCannotBeSavedServesThisRun) {
    // A non-empty return from the save lambda is a refusal, and its text is shown in the dialog.
    refusal_ = QStringLiteral("无法写入文件：/nowhere/zorvik.conf");
    when_service_dialog_opens([&](ServiceDialog& dialog) {
        address_box(dialog)->setText(service_.endpoint());
        press(dialog, QDialogButtonBox::Ok);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog_message(dialog).contains(refusal_))
            << dialog_message(dialog).toStdString();
        // The second Ok closes the dialog without another save: saved_ holds one entry afterwards.
        press(dialog, QDialogButtonBox::Ok);
    });

    click_search();

    EXPECT_EQ(saved_.size(), 1u);
    EXPECT_EQ(fresh_.search_endpoint(), service_.endpoint());
    EXPECT_EQ(service_.searches().size(), 1u);
    EXPECT_EQ(rows_of_fresh(), 1);
}

// From the pop-up, the dialog shows the address in use; a new one serves the next search and
// is saved, and nothing is searched until the user asks.
TEST_F(MusicPageTest, MenuItemChangesTheServiceInUse) {
    MusicService other;
    ASSERT_TRUE(other.ok());
    other.set_songs({song("other", "service", "9", "W")});
    std::vector<QString> saved;
    MusicPage page(state_, service_.endpoint(), [&saved](const QString& endpoint) {
        saved.push_back(endpoint);
        return QString();
    });
    page.show();
    // Action index 3 is "搜索服务设置…", as the fixture's SetUp checks for page_.
    auto* item = page.findChild<QMenu*>(QStringLiteral("选择"))->actions().at(3);
    when_service_dialog_opens([&](ServiceDialog& dialog) {
        EXPECT_EQ(address_box(dialog)->text(), service_.endpoint());
        address_box(dialog)->setText(other.endpoint());
        press(dialog, QDialogButtonBox::Ok);
    });

    item->trigger();

    EXPECT_EQ(page.search_endpoint(), other.endpoint());
    EXPECT_EQ(saved, std::vector<QString>{other.endpoint()});
    // Changing the service sends no request to either server.
    EXPECT_EQ(service_.server().request_count() + other.server().request_count(), 0u);

    page.findChild<QLineEdit*>(QStringLiteral("编辑框4"))->setText(QStringLiteral("x"));
    page.findChild<QPushButton*>(QStringLiteral("按钮5"))->click();
    EXPECT_EQ(other.searches().size(), 1u);
    EXPECT_EQ(service_.searches().size(), 0u);
}

TEST_F(MusicPageTest, TheShortcutOpensTheServiceDialog) {
    // The page is made the active window so its Ctrl+, shortcut can fire.
    QApplication::setActiveWindow(&page_);
    bool seen = false;
    when_service_dialog_opens([&](ServiceDialog& dialog) {
        seen = true;
        EXPECT_EQ(address_box(dialog)->text(), service_.endpoint());
        press(dialog, QDialogButtonBox::Cancel);
    });

    QTest::keyClick(keyword_, Qt::Key_Comma, Qt::ControlModifier);

    EXPECT_TRUE(seen);
    EXPECT_EQ(page_.search_endpoint(), service_.endpoint());
}

void when_download_window_opens(const std::function<void(DownloadWindow&)>& inside) {
    // Uses the shared modal helper, typed for the download window.
    test::when_modal_opens<DownloadWindow>(inside);
}

TEST_F(MusicPageTest, MenuItemOpensTheWindowForTheSelectedSong) {
    search_two_songs();
    select_row(0);
    bool seen = false;
    when_download_window_opens([&](DownloadWindow& window) {
        seen = true;
        const auto* address = window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框1"));
        const auto* place = window.findChild<QLineEdit*>(QStringLiteral("编辑框2"));
        ASSERT_TRUE(address && place);
        EXPECT_EQ(address->toPlainText(), QStringLiteral("U"));
        EXPECT_FALSE(address->isEnabled());
        // The default place is default_save_folder() joined with the name made from the row's
        // title and author.
        EXPECT_EQ(place->text(), default_save_folder() + QStringLiteral("/T-A.mp3"));
        EXPECT_TRUE(window.isModal());
        window.findChild<QPushButton*>(QStringLiteral("按钮3"))->click();
    });

    download_item_->trigger();

    EXPECT_TRUE(seen);
    EXPECT_EQ(utf8(state_.pending_download_url), "U");
    // The pending file name is kept with a leading "/", which is joined onto the folder.
    EXPECT_EQ(utf8(state_.pending_file_name), "/T-A.mp3");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(notices_.notices().empty());
    // "退出" fetched nothing.
    EXPECT_EQ(service_.server().request_count(), 1u);
}

TEST_F(MusicPageTest, DoubleClickOnASongOpensItsDownloadWindow) {
    search_two_songs();
    select_row(0);
    QString shown;
    when_download_window_opens([&](DownloadWindow& window) {
        shown = window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框1"))->toPlainText();
        window.findChild<QPushButton*>(QStringLiteral("按钮3"))->click();
    });

    // Row 0 was selected, but the double-click on row 1 selects it, so the window must show row
    // 1's address.
    const QPoint second = list_->visualItemRect(list_->topLevelItem(1)).center();
    // As the window system sends it: a click, then the second press as a double click.
    QTest::mouseClick(list_->viewport(), Qt::LeftButton, Qt::NoModifier, second);
    QTest::mouseDClick(list_->viewport(), Qt::LeftButton, Qt::NoModifier, second);

    EXPECT_EQ(shown, QString::fromStdString(service_.song_url("small.mp3")));
    EXPECT_EQ(utf8(state_.pending_file_name), "/第二首-歌手.mp3");
}

// From search to saved file, the way a user goes.
TEST_F(MusicPageTest, SearchThenDownloadSavesTheSong) {
    test::TempDir folder;
    ASSERT_TRUE(folder.ok());
    const std::filesystem::path target = folder.path() / "第二首.mp3";
    search_two_songs();
    select_row(1);
    // Types a place in a temporary folder and presses "下载" inside the modal window; the trigger
    // returns once the window has closed.
    when_download_window_opens([&](DownloadWindow& window) {
        window.findChild<QLineEdit*>(QStringLiteral("编辑框2"))
            ->setText(QString::fromStdString(target.string()));
        window.findChild<QPushButton*>(QStringLiteral("按钮2"))->click();
    });

    download_item_->trigger();

    EXPECT_EQ(test::read_file(target), test::kSmallSong);
    ASSERT_EQ(notices_.notices().size(), 1u);
    EXPECT_EQ(utf8(notices_.notices().front().text), "下载完毕");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace zorvik
