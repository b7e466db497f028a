// SPDX-License-Identifier: GPL-3.0-or-later
// The batch window against songs served by a local stand-in: every song saved as the download
// window saves it, failures among others and their retry, stopping in the middle of a song,
// files in the way, and addresses that expired.

#include "music/batch_window.h"

#include "codepage/codepage.h"
#include "music/download_window.h"
#include "music/music_service.h"
#include "music/song_file_name.h"
#include "platform/ui/timed_notice.h"
#include "support/server/range_server.h"
#include "support/test_files.h"
#include "support/test_text.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using test::MusicService;
using test::read_file;
using test::utf8;
using test::write_file;

// Planted in a file a song would take; finding it unchanged afterwards shows the file was kept.
constexpr char kOldContent[] = "the song that was here before";
// Lyrics with a non-ASCII line: full_extras hands them over in the program's code page, and the
// saved .lrc is compared with this UTF-8 text, so the save must convert them back whole.
const std::string kLyrics = "[00:00.00]第一行\n[00:01.00]second line\n";

// Every file under `folder`, with its content.
std::map<std::string, std::string> files_under(const fs::path& folder) {
    // Keyed by the path relative to `folder`, so the batch's folder and the download window's own
    // temporary folder give comparable maps.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Directories are walked but not listed; only regular files and their bytes count.
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
        }
    }
    return files;
}

// QString::fromStdString reads the bytes as UTF-8.
QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Silent MPEG-1 Layer III frames: a song the tags go into.
std::string silent_mp3(std::size_t frames) {
    // Each frame is 417 bytes, its first four set and the rest zero; the 40 frames of mp3_ make
    // 16680 bytes.
    std::string frame(417, '\0');
    frame[0] = static_cast<char>(0xFF);
    frame[1] = static_cast<char>(0xFB);
    frame[2] = static_cast<char>(0x90);
    frame[3] = static_cast<char>(0xC4);
    std::string song;
    for (std::size_t i = 0; i < frames; ++i) {
        song += frame;
    }
    return song;
}

// An 8 by 8 one-colour image encoded as PNG into memory, served as /cover.png so tag writing has a
// real picture to embed.
std::string cover_png() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Answers the window's questions as the test says and keeps every notice.
class Answers final {
public:
    // The observer's return value is the answer the window receives for that notice, and every
    // notice is recorded first.
    Answers() {
        set_notice_observer([this](const NoticeRecord& notice) {
            seen_.push_back(notice);
            // Notices with button captions are the file-in-the-way question and get `replace`;
            // yes/no ones get `close`; any other notice is answered as timed out.
            if (!notice.buttons.empty()) {
                return replace;
            }
            if ((notice.style & 0xF) == kNoticeYesNo) {
                return close;
            }
            return kNoticeTimedOut;
        });
    }
    // The observer captures `this`; removing it here keeps notices raised after this object is
    // gone from reaching it.
    ~Answers() { set_notice_observer(nullptr); }
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    // The four-button question about a file in the way: the index of the button pressed.
    int replace = 1;
    // The question before closing while songs are being saved.
    int close = kNoticeNo;

    // The same test as the observer's first branch, so every record returned here was answered
    // with `replace`.
    std::vector<NoticeRecord> replace_questions() const {
        return only([](const NoticeRecord& n) { return !n.buttons.empty(); });
    }
    // The observer's second branch: every record returned here was answered with `close`.
    std::vector<NoticeRecord> close_questions() const {
        return only([](const NoticeRecord& n) { return (n.style & 0xF) == kNoticeYesNo; });
    }
    // What the window told the user.
    std::vector<std::string> reports() const {
        // Reports are the notices of neither question kind, with no captions and zero in the low
        // four style bits; their text goes back to UTF-8 to compare with literals.
        std::vector<std::string> texts;
        for (const NoticeRecord& n : only(
                 [](const NoticeRecord& n) { return n.buttons.empty() && (n.style & 0xF) == 0; })) {
            texts.push_back(utf8(n.text));
        }
        return texts;
    }
    const std::vector<NoticeRecord>& seen() const { return seen_; }
    // Forgets recorded notices only; `replace` and `close` keep the answers last set.
    void clear() { seen_.clear(); }

private:
    // Keeps arrival order, so front() and back() in the tests are the first and last notice of
    // that kind.
    std::vector<NoticeRecord> only(const std::function<bool(const NoticeRecord&)>& keep) const {
        std::vector<NoticeRecord> out;
        for (const NoticeRecord& n : seen_) {
            if (keep(n)) {
                out.push_back(n);
            }
        }
        return out;
    }

    // Every notice since the last clear(), in the order the window raised them.
    std::vector<NoticeRecord> seen_;
};

class BatchWindowTest : public ::testing::Test {
protected:
    // Every test starts from an empty songs folder in a fresh temporary root, with a cover image
    // and a song of known MP3 bytes added to the local service.
    void SetUp() override {
        ASSERT_TRUE(service_.ok());
        ASSERT_TRUE(root_.ok());
        fs::create_directories(folder_);
        service_.server().serve_text("/cover.png", 200, cover_png(), {}, "image/png");
        service_.server().serve_text("/songs/tagged.mp3", 200, mp3_, {}, "audio/mpeg");
    }

    // A song as a search listed it; `name` is a song on the stand-in, or a whole address.
    SongHandle song(const std::string& title, const std::string& author, const std::string& name,
                    SongExtras extras = {}) {
        // Title, author and address are kept in the program's code page, as a search would list
        // them.
        auto record = std::make_shared<SongRecord>();
        record->title = utf8_to_ansi(title);
        record->author = utf8_to_ansi(author);
        // next_id_ starts at 100 and is raised before use, so the first song of a test gets "101"
        // and each later one a new id.
        record->songid = std::to_string(++next_id_);
        // A name without "://" is a song path on the local service; an empty name stays empty and
        // gives a song with no address, and a full address is used as given.
        const bool on_stand_in = !name.empty() && name.find("://") == std::string::npos;
        record->url = utf8_to_ansi(on_stand_in ? service_.song_url(name) : name);
        record->extras = std::move(extras);
        return record;
    }
    SongExtras full_extras() {
        // The cover address on the local service and the lyrics, in the program's code page.
        return {service_.server().url("/cover.png"), utf8_to_ansi(kLyrics)};
    }

    void open(std::vector<SongHandle> songs, bool write_tags = true) {
        songs_ = songs;
        // Each call builds a new window and drops the previous one, so a test that loops calls
        // open once per pass.
        window_ = std::make_unique<BatchWindow>(std::move(songs), qpath(folder_), write_tags);
        window_->show();
        // Controls are found by object name; the assertion below fails when any of them is renamed
        // or absent.
        folder_box_ = window_->findChild<QLineEdit*>(QStringLiteral("编辑框1"));
        choose_ = window_->findChild<QPushButton*>(QStringLiteral("按钮1"));
        list_ = window_->findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));
        overall_ = window_->findChild<QProgressBar*>(QStringLiteral("进度条1"));
        start_ = window_->findChild<QPushButton*>(QStringLiteral("按钮2"));
        cancel_ = window_->findChild<QPushButton*>(QStringLiteral("按钮3"));
        retry_ = window_->findChild<QPushButton*>(QStringLiteral("按钮4"));
        close_ = window_->findChild<QPushButton*>(QStringLiteral("按钮5"));
        dialog_ = window_->findChild<QFileDialog*>(QStringLiteral("通用对话框1"));
        ASSERT_TRUE(folder_box_ && choose_ && list_ && overall_ && start_ && cancel_ && retry_ &&
                    close_ && dialog_);
    }

    // The state column, row by row.
    std::vector<std::string> states() const {
        // Column 2 holds each row's state; toStdString gives UTF-8, which the literals in the
        // tests are.
        std::vector<std::string> out;
        for (int i = 0; i < list_->topLevelItemCount(); ++i) {
            out.push_back(list_->topLevelItem(i)->text(2).toStdString());
        }
        return out;
    }

    // What the download window makes of the same song, in a folder of its own.
    std::map<std::string, std::string> saved_by_download_window(const SongRecord& record,
                                                                bool write_tags) {
        // The same song handed to the download window alone, with the name song_file_name proposes
        // and the same extras and tag switch, in a folder of its own so nothing mixes with the
        // batch's files.
        const test::TempDir elsewhere;
        DownloadState state;
        state.pending_download_url = record.url;
        state.pending_file_name = song_file_name(record.title, record.author);
        state.pending_title = record.title;
        state.pending_author = record.author;
        state.pending_extras = record.extras;
        state.write_tags = write_tags;
        DownloadWindow window(state, qpath(elsewhere.path()));
        window.show();
        // The save finishes within this click: the next line already expects the window to have
        // closed on success.
        window.findChild<QPushButton*>(QStringLiteral("按钮2"))->click();
        EXPECT_FALSE(window.isVisible()) << "the download window failed too";
        return files_under(elsewhere.path());
    }

    MusicService service_;
    // folder_ is initialised from root_.path(); members are built in declaration order, so root_
    // has to stay declared above it.
    test::TempDir root_;
    // A folder inside the temporary one, so a file that escaped it would still be seen.
    fs::path folder_ = root_.path() / "songs";
    const std::string mp3_ = silent_mp3(40);
    int next_id_ = 100;
    // Declared before window_, so window_ is destroyed first and the observer is still in place
    // while the window closes.
    Answers answers_;
    std::vector<SongHandle> songs_;
    std::unique_ptr<BatchWindow> window_;
    QLineEdit* folder_box_ = nullptr;
    QPushButton* choose_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QProgressBar* overall_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* close_ = nullptr;
    QFileDialog* dialog_ = nullptr;
};

// A null handle in the middle of the list must be skipped, leaving two rows in the order given.
TEST_F(BatchWindowTest, OpensWithEverySongWaitingInTheListsOrder) {
    open({song("晴天", "周杰伦", "small.mp3"), nullptr, song("稻香", "周杰伦", "large.mp3")});

    EXPECT_EQ(window_->windowTitle(), QStringLiteral("批量下载"));
    EXPECT_TRUE(window_->isModal());
    EXPECT_EQ(folder_box_->text(), qpath(folder_));
    ASSERT_EQ(list_->topLevelItemCount(), 2) << "a null song is left out";
    EXPECT_EQ(list_->topLevelItem(0)->text(0), QStringLiteral("晴天"));
    EXPECT_EQ(list_->topLevelItem(1)->text(1), QStringLiteral("周杰伦"));
    EXPECT_EQ(states(), (std::vector<std::string>{"等待", "等待"}));
    EXPECT_EQ(overall_->text(), QStringLiteral("0 / 2 首"));
    EXPECT_TRUE(start_->isDefault());
    EXPECT_TRUE(start_->isEnabled());
    EXPECT_FALSE(cancel_->isEnabled());
    EXPECT_FALSE(retry_->isEnabled());
    EXPECT_TRUE(close_->isEnabled());
    // The request count stays at zero: opening the window fetches nothing, not even a cover.
    EXPECT_EQ(service_.server().request_count(), 0u) << "nothing is fetched before 开始下载";
    // Screen readers name every control.
    for (QWidget* control : {static_cast<QWidget*>(folder_box_), static_cast<QWidget*>(choose_),
                             static_cast<QWidget*>(list_), static_cast<QWidget*>(overall_),
                             static_cast<QWidget*>(start_), static_cast<QWidget*>(cancel_),
                             static_cast<QWidget*>(retry_), static_cast<QWidget*>(close_)}) {
        // The object name is printed on failure, since an accessible name is what is missing.
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    }
    EXPECT_EQ(folder_box_->accessibleName(), QStringLiteral("保存到文件夹"));
}

// Each song is saved exactly as the download window saves it alone: the same name (its
// extension by what arrived), the same bytes, tags, cover and lyrics file, or the served
// bytes unchanged with tags off; one after another in the list's order.
TEST_F(BatchWindowTest, SavesEverySongAsTheDownloadWindowWould) {
    // Both passes share one fixture, so folder, notices and request log are reset before each.
    for (const bool tags : {true, false}) {
        SCOPED_TRACE(tags ? "tags on" : "tags off");
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        answers_.clear();
        service_.server().clear_requests();
        const std::vector<SongHandle> songs = {
            song("晴天", "周杰伦", "tagged.mp3", full_extras()),
            song("Large", "Someone", "large.mp3", full_extras()),
            song("Chunked", "", "chunked.mp3"),
            song("a/b", "..", "small.mp3"),
        };
        open(songs, tags);

        start_->click();

        // A path in a title stays inside the folder, as song_file_name makes it safe.
        const std::string unsafe = utf8(song_file_name("a/b", "..")).substr(1);
        EXPECT_EQ(states(),
                  (std::vector<std::string>{"已完成：晴天-周杰伦.mp3", "已完成：Large-Someone.mp3",
                                            "已完成：Chunked-.mp3", "已完成：" + unsafe}));
        const auto saved = files_under(folder_);
        std::map<std::string, std::string> expected;
        // Names differ across the four songs, so map::merge moves every entry over and `expected`
        // holds all the download window saved.
        for (const SongHandle& s : songs) {
            expected.merge(saved_by_download_window(*s, tags));
        }
        EXPECT_EQ(saved, expected);
        // Tags off leaves the served bytes and writes no lyrics file; tags on adds the .lrc and
        // makes the MP3 longer than what was served.
        if (!tags) {
            EXPECT_EQ(saved.at("晴天-周杰伦.mp3"), mp3_);
            EXPECT_EQ(saved.count("晴天-周杰伦.lrc"), 0u);
        } else {
            EXPECT_EQ(saved.at("晴天-周杰伦.lrc"), kLyrics);
            EXPECT_GT(saved.at("晴天-周杰伦.mp3").size(), mp3_.size()) << "tags and cover went in";
        }
        EXPECT_EQ(saved.at("Large-Someone.mp3"),
                  test::LocalServer::generated_body(test::kLargeSongBytes))
            << "bytes of no known type stay as served";
        EXPECT_EQ(saved.at(unsafe), test::kSmallSong);

        // In the list's order, one at a time.
        std::vector<std::string> fetched;
        // Only /songs/ requests count; cover fetches are left out.
        for (const auto& request : service_.server().requests()) {
            if (request.path.rfind("/songs/", 0) == 0) {
                fetched.push_back(request.path);
            }
        }
        // saved_by_download_window above fetched every song again from the same server, so only
        // the first four song requests belong to the batch.
        EXPECT_EQ(std::vector<std::string>(fetched.begin(), fetched.begin() + 4),
                  (std::vector<std::string>{"/songs/tagged.mp3", "/songs/large.mp3",
                                            "/songs/chunked.mp3", "/songs/small.mp3"}));

        EXPECT_EQ(answers_.reports().front(), "下载完毕：成功 4 首，失败 0 首，跳过 0 首");
        EXPECT_EQ(utf8(answers_.seen().front().title), "恭喜你");
        // The notice's owner is the batch window, so it appears over it.
        EXPECT_EQ(answers_.seen().front().owner, window_.get());
        EXPECT_TRUE(window_->isVisible()) << "the window stays to show each song's state";
        // A full bar and "4 / 4" together show every song counted once.
        EXPECT_EQ(overall_->value(), overall_->maximum());
        EXPECT_EQ(overall_->text(), QStringLiteral("4 / 4 首"));
        EXPECT_FALSE(start_->isEnabled()) << "nothing left to start";
        EXPECT_FALSE(retry_->isEnabled());
        EXPECT_TRUE(folder_box_->isEnabled());
    }
}

// One song that fails does not stop the others; its row says why, and "重试失败的" fetches
// it alone once the server serves it.
TEST_F(BatchWindowTest, OneFailureAmongOthersAndItsRetry) {
    struct Case {
        const char* name;
        std::string address; // a song on the stand-in or a whole address; "flaky" is retried
        std::string reason;  // the row after the failure
    };
    // The server is started only to take an address and is destroyed at the brace, so the address
    // no longer reaches it.
    std::string gone_address;
    {
        test::LocalServer gone(test::Scheme::Https);
        ASSERT_TRUE(gone.ok());
        gone_address = gone.url("/flaky.mp3");
    }
    const Case cases[] = {
        {"404", "flaky.mp3", "失败：服务器返回 404"},
        {"breaks off halfway", "halfway.mp3", "失败：连接中断，文件不完整"},
        {"unreachable", gone_address, "失败：网络错误"},
        {"no address", "", "失败：下载链接获取失败，请换一首歌尝试"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        answers_.clear();
        // flaky.mp3 is set back to 404 each pass, since the retry at the end of the 404 pass
        // serves it whole.
        service_.server().serve_text("/songs/flaky.mp3", 404, "<html>not yet</html>", {},
                                     "text/html");
        service_.server().clear_requests();
        open({song("One", "A", "small.mp3"), song("Two", "B", c.address),
              song("Three", "C", "chunked.mp3")});

        start_->click();

        const auto after = states();
        EXPECT_EQ(after[0], "已完成：One-A.mp3");
        // A prefix check: the row may add detail after the reason.
        EXPECT_EQ(after[1].rfind(c.reason, 0), 0u) << after[1];
        EXPECT_EQ(after[2], "已完成：Three-C.mp3");
        EXPECT_EQ(test::names_in(folder_), (std::set<std::string>{"One-A.mp3", "Three-C.mp3"}))
            << "nothing of the failed song is left";
        EXPECT_EQ(answers_.reports(),
                  std::vector<std::string>{"下载完毕：成功 2 首，失败 1 首，跳过 0 首"});
        // The last notice's title is the one a batch with a failure uses, unlike the all-succeeded
        // title checked above.
        EXPECT_EQ(utf8(answers_.seen().back().title), "友情提醒");
        EXPECT_TRUE(retry_->isEnabled());
        EXPECT_FALSE(start_->isEnabled());

        // Only the 404 song can be served later; the other failures stay failures and are not
        // retried.
        if (c.address != "flaky.mp3") {
            continue;
        }
        // The server has it now: only the failed song is fetched again.
        service_.server().serve_text("/songs/flaky.mp3", 200, test::kSmallSong, {}, "audio/mpeg");
        answers_.clear();
        retry_->click();

        EXPECT_EQ(states(), (std::vector<std::string>{"已完成：One-A.mp3", "已完成：Two-B.mp3",
                                                      "已完成：Three-C.mp3"}));
        EXPECT_EQ(read_file(folder_ / "Two-B.mp3"), test::kSmallSong);
        // One fetch each for the songs that succeeded shows the retry left them alone; flaky.mp3
        // counts its failed try and its retry.
        EXPECT_EQ(service_.fetches_of("small.mp3"), 1u);
        EXPECT_EQ(service_.fetches_of("chunked.mp3"), 1u);
        EXPECT_EQ(service_.fetches_of("flaky.mp3"), 2u);
        // The retry's report counts only the song it fetched.
        EXPECT_EQ(answers_.reports(),
                  std::vector<std::string>{"下载完毕：成功 1 首，失败 0 首，跳过 0 首"});
        EXPECT_FALSE(retry_->isEnabled());
    }
}

// "重试失败的" continues a song whose transfer broke from the bytes that had arrived.
TEST_F(BatchWindowTest, RetryContinuesABrokenSong) {
    // The server cuts the first transfer after 60000 of 150000 bytes and closes; the retry has to
    // ask for the rest with a Range from 60000 and an If-Range equal to the date given to the
    // server.
    const std::string body = test::LocalServer::generated_body(150000);
    test::RangeServer server({body, "", "Sun, 13 Dec 2026 01:00:00 GMT", true});
    ASSERT_TRUE(server.ok());
    // One fault only, so the second request is served in full.
    server.add_faults({test::RangeServer::Fault::cut_after(test::RangeServer::Cut::Close, 60000)});
    open({song("One", "A", "small.mp3"), song("Two", "B", server.url())});

    start_->click();
    ASSERT_EQ(states()[1].rfind("失败：", 0), 0u) << states()[1];
    retry_->click();

    EXPECT_EQ(states()[1], "已完成：Two-B.mp3");
    // Neither MP3 nor anything else: saved exactly as served.
    EXPECT_EQ(read_file(folder_ / "Two-B.mp3"), body);
    const auto requests = server.requests();
    // Exactly two requests: the cut one and its continuation, with no fresh start from zero.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Range"), "bytes=60000-");
    EXPECT_EQ(requests[1].header("If-Range"), "Sun, 13 Dec 2026 01:00:00 GMT");
    // The completed file is all that is left of the broken transfer.
    EXPECT_EQ(test::names_in(folder_), (std::set<std::string>{"One-A.mp3", "Two-B.mp3"}));
}

// A folder the songs cannot go to is said before anything is fetched.
TEST_F(BatchWindowTest, AFolderThatCannotBeUsedIsSaidFirst) {
    // A regular file, so the "a file" case names something that exists but is no folder.
    write_file(folder_ / "a-file", "x");
    const struct {
        const char* name;
        std::string typed;
        std::string said;
    } cases[] = {
        {"empty", "  ", "请填写保存歌曲的文件夹"},
        {"missing", (folder_ / "nowhere").string(),
         "文件夹不存在：" + (folder_ / "nowhere").string()},
        {"a file", (folder_ / "a-file").string(),
         "这不是一个文件夹：" + (folder_ / "a-file").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers_.clear();
        open({song("One", "A", "small.mp3")});
        // Set after open, which fills the box with folder_.
        folder_box_->setText(QString::fromStdString(c.typed));

        // Checking the folder comes before any fetch: no request, the row still waiting, and start
        // still enabled.
        start_->click();

        EXPECT_EQ(answers_.reports(), std::vector<std::string>{c.said});
        EXPECT_EQ(utf8(answers_.seen().front().title), "警告：");
        EXPECT_EQ(states(), std::vector<std::string>{"等待"});
        EXPECT_EQ(service_.server().request_count(), 0u);
        EXPECT_TRUE(start_->isEnabled());
        // For the blank case this path is relative to the working directory; nothing may be
        // written there either.
        EXPECT_FALSE(fs::exists(c.typed + "/One-A.mp3"));
    }
}

// How the user stops a batch while a song is half-way.
enum class Stop { CancelButton, CloseSaidYes, CloseSaidNo, EscapeSaidYes, DestroyWindow };

class StoppedBatchTest : public BatchWindowTest, public ::testing::WithParamInterface<Stop> {};

TEST_P(StoppedBatchTest, StopsTheSongLeavesNoPartAndStartsNoOther) {
    // An old Two-B.mp3 answered with 替换 (index 0), so the stalled song is allowed to overwrite it;
    // after a stop the old bytes must still be there.
    write_file(folder_ / "Two-B.mp3", kOldContent);
    answers_.replace = 0;
    open({song("One", "A", "small.mp3"), song("Two", "B", "stalled.mp3"),
          song("Three", "C", "large.mp3")});
    std::string seen_running;
    // The timer fires every 10 ms inside the event processing that start_->click() keeps running
    // while the batch goes on.
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Once the stalled song's first bytes are here and the server waits.
        if (!seen_running.empty() || window_ == nullptr || states()[1] != "下载中 99%") {
            return;
        }
        seen_running = states()[1];
        EXPECT_EQ(states()[0], "已完成：One-A.mp3");
        EXPECT_EQ(states()[2], "等待");
        EXPECT_EQ(overall_->text(), QStringLiteral("1 / 3 首"));
        EXPECT_TRUE(cancel_->isEnabled());
        EXPECT_FALSE(start_->isEnabled());
        EXPECT_FALSE(retry_->isEnabled());
        EXPECT_FALSE(folder_box_->isEnabled());
        EXPECT_FALSE(choose_->isEnabled());
        // Each parameter stops the batch in one way: the cancel button, closing with Yes, closing
        // with No, Escape with Yes, or destroying the window.
        switch (GetParam()) {
        case Stop::CancelButton:
            cancel_->click();
            break;
        case Stop::CloseSaidYes:
            answers_.close = kNoticeYes;
            close_->click();
            EXPECT_TRUE(window_->isVisible()) << "open until the song has stopped";
            break;
        case Stop::CloseSaidNo:
            answers_.close = kNoticeNo;
            // Closing through the window itself must ask as the close button does; on No it stays
            // open.
            window_->close();
            EXPECT_TRUE(window_->isVisible());
            // The song goes on: let the server finish it.
            service_.server().release_stalls();
            break;
        case Stop::EscapeSaidYes:
            answers_.close = kNoticeYes;
            QTest::keyClick(window_.get(), Qt::Key_Escape);
            break;
        case Stop::DestroyWindow:
            // Destroying the window from the timer; the null check in the guard keeps later ticks
            // away from it.
            window_.reset();
            break;
        }
    });
    probe.start();

    start_->click();

    EXPECT_EQ(seen_running, "下载中 99%");
    const bool went_on = GetParam() == Stop::CloseSaidNo;
    const bool asked = GetParam() == Stop::CloseSaidYes || GetParam() == Stop::CloseSaidNo ||
                       GetParam() == Stop::EscapeSaidYes;
    // Only the three ways that close the window ask; cancelling and destroying do not.
    EXPECT_EQ(answers_.close_questions().size(), asked ? 1u : 0u);
    if (asked) {
        const NoticeRecord question = answers_.close_questions().front();
        EXPECT_EQ(utf8(question.text), "歌曲正在下载，停止下载并关闭窗口吗？");
        // Yes/no with a question icon and the second button as default.
        EXPECT_EQ(question.style, kNoticeYesNo | kNoticeQuestionIcon | kNoticeSecondButtonDefault);
        // A timeout of zero or less means the question is never answered for the user.
        EXPECT_LE(question.timeout_ms, 0);
    }
    if (went_on) {
        EXPECT_EQ(states(), (std::vector<std::string>{"已完成：One-A.mp3", "已完成：Two-B.mp3",
                                                      "已完成：Three-C.mp3"}));
        EXPECT_TRUE(window_->isVisible());
        EXPECT_EQ(answers_.reports(),
                  std::vector<std::string>{"下载完毕：成功 3 首，失败 0 首，跳过 0 首"});
        return;
    }
    // Every way that stopped leaves the first song saved, the old Two-B.mp3 untouched, no other
    // file, and the third song never fetched.
    EXPECT_EQ(files_under(folder_),
              (std::map<std::string, std::string>{{"One-A.mp3", test::kSmallSong},
                                                  {"Two-B.mp3", kOldContent}}))
        << "no part file, the old file kept, the next song not started";
    EXPECT_EQ(service_.fetches_of("large.mp3"), 0u);
    EXPECT_TRUE(answers_.reports().empty()) << "a batch the user stopped needs no word";
    // After DestroyWindow there are no controls left to inspect.
    if (window_ == nullptr) {
        return;
    }
    if (GetParam() == Stop::CancelButton) {
        EXPECT_TRUE(window_->isVisible());
        EXPECT_EQ(states(), (std::vector<std::string>{"已完成：One-A.mp3", "等待", "等待"}));
        EXPECT_TRUE(start_->isEnabled()) << "the rest can still be started";
        EXPECT_FALSE(cancel_->isEnabled());
        EXPECT_EQ(window_->focusWidget(), start_) << "Enter goes on, it does not close";
        EXPECT_EQ(overall_->text(), QStringLiteral("1 / 3 首"));
        // One finished song of three: the stopped song adds nothing to the bar.
        EXPECT_EQ(overall_->value(), overall_->maximum() / 3) << "the stopped song counts none";
    } else {
        EXPECT_FALSE(window_->isVisible());
        EXPECT_EQ(window_->result(), QDialog::Rejected);
    }
}

// Every stop way runs the same test body.
INSTANTIATE_TEST_SUITE_P(Ways, StoppedBatchTest,
                         ::testing::Values(Stop::CancelButton, Stop::CloseSaidYes,
                                           Stop::CloseSaidNo, Stop::EscapeSaidYes,
                                           Stop::DestroyWindow));

// After "取消" the songs left waiting are saved by "开始下载", the stopped one first.
TEST_F(BatchWindowTest, StartAfterCancelGoesOnWithTheWaitingSongs) {
    // The stalled song is first; the probe cancels it at 99% and stops itself, so it clicks cancel
    // only once.
    open({song("One", "A", "stalled.mp3"), song("Two", "B", "small.mp3")});
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (states()[0] == "下载中 99%") {
            probe.stop();
            cancel_->click();
        }
    });
    probe.start();
    start_->click();
    // The cancelled song is back to waiting, not failed, so a later start takes it up.
    ASSERT_EQ(states(), (std::vector<std::string>{"等待", "等待"}));
    // Served whole now, so the second start can finish the song it stopped.
    service_.server().serve_text("/songs/stalled.mp3", 200, "now whole", {}, "audio/mpeg");

    start_->click();

    EXPECT_EQ(states(), (std::vector<std::string>{"已完成：One-A.mp3", "已完成：Two-B.mp3"}));
    // The file holds only the new body; nothing of the cancelled transfer remains in it.
    EXPECT_EQ(read_file(folder_ / "One-A.mp3"), "now whole");
}

// A file in the way is asked about with four answers; the two 全部… answers hold for the rest
// of the batch.
TEST_F(BatchWindowTest, AnExistingFileWithEachOfTheFourAnswers) {
    struct Case {
        const char* name;
        // The button index pressed (0 to 3), or kNoticeTimedOut for a question closed without an
        // answer.
        int answer;
        std::size_t questions;
        bool replaced;
    };
    // 替换 and 跳过 hold for one file, so all three names in the way are asked about; a 全部 answer to
    // the first question covers the other two; a closed question is treated as 跳过.
    const Case cases[] = {
        {"替换", 0, 3, true},
        {"跳过", 1, 3, false},
        {"全部替换", 2, 1, true},
        {"全部跳过", 3, 1, false},
        {"the question closed without an answer", kNoticeTimedOut, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        for (const char* name : {"One-A.mp3", "Two-B.mp3", "Three-C.mp3"}) {
            write_file(folder_ / name, kOldContent);
        }
        answers_.clear();
        answers_.replace = c.answer;
        // Fresh-D has nothing in its way and sits second, so a 全部 answer has to hold across a song
        // that was never asked about.
        open({song("One", "A", "small.mp3"), song("Fresh", "D", "small.mp3"),
              song("Two", "B", "small.mp3"), song("Three", "C", "small.mp3")});

        start_->click();

        const auto questions = answers_.replace_questions();
        ASSERT_EQ(questions.size(), c.questions);
        const NoticeRecord& first = questions.front();
        // The question names the full path of the file in the way on its second line.
        EXPECT_EQ(utf8(first.text), "文件已存在，是否替换？\n" + (folder_ / "One-A.mp3").string());
        std::vector<std::string> captions;
        for (const Text& caption : first.buttons) {
            captions.push_back(utf8(caption));
        }
        EXPECT_EQ(captions, (std::vector<std::string>{"替换", "跳过", "全部替换", "全部跳过"}));
        // No yes/no bits, since the four captions are the buttons; the second, 跳过, is the default.
        EXPECT_EQ(first.style, kNoticeQuestionIcon | kNoticeSecondButtonDefault) << "跳过 default";
        EXPECT_LE(first.timeout_ms, 0) << "a question never answers itself";

        const std::string kept = c.replaced ? std::string(test::kSmallSong) : kOldContent;
        EXPECT_EQ(files_under(folder_),
                  (std::map<std::string, std::string>{{"One-A.mp3", kept},
                                                      {"Fresh-D.mp3", test::kSmallSong},
                                                      {"Two-B.mp3", kept},
                                                      {"Three-C.mp3", kept}}));
        const std::string skipped = "已跳过";
        EXPECT_EQ(states(), (std::vector<std::string>{
                                c.replaced ? "已完成：One-A.mp3" : skipped, "已完成：Fresh-D.mp3",
                                c.replaced ? "已完成：Two-B.mp3" : skipped,
                                c.replaced ? "已完成：Three-C.mp3" : skipped}));
        // Skipped songs count in the third number, not as failures.
        EXPECT_EQ(answers_.reports(),
                  std::vector<std::string>{c.replaced
                                               ? "下载完毕：成功 4 首，失败 0 首，跳过 0 首"
                                               : "下载完毕：成功 1 首，失败 0 首，跳过 3 首"});
    }
}

// Two songs of one title and author propose one name: a song this batch saved is never
// replaced by a later one unasked, not even after 全部替换.
TEST_F(BatchWindowTest, ASongSavedByThisBatchIsAskedAboutEvenAfterReplaceAll) {
    // Old-A.mp3 is in the way of the first song, and both "Same" songs propose Same-B.mp3.
    write_file(folder_ / "Old-A.mp3", kOldContent);
    service_.server().serve_text("/songs/other.mp3", 200, "another take", {}, "audio/mpeg");
    // Every question gets index 2, 全部替换.
    answers_.replace = 2; // 全部替换, then 全部替换 again
    open({song("Old", "A", "small.mp3"), song("Same", "B", "small.mp3"),
          song("Same", "B", "other.mp3")});

    start_->click();

    const auto questions = answers_.replace_questions();
    // Two questions: Old-A.mp3, then Same-B.mp3 again because this batch wrote it, despite the
    // earlier 全部替换.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(utf8(questions[1].text),
              "文件已存在，是否替换？\n" + (folder_ / "Same-B.mp3").string());
    // The second 全部替换 let the later take overwrite the earlier.
    EXPECT_EQ(read_file(folder_ / "Same-B.mp3"), "another take") << "the user said so";
}

// The songs of a search whose addresses have expired: the service is asked once more for the
// song's page, the row's song takes the new address, and the song is tried once more.
TEST_F(BatchWindowTest, AnExpiredAddressIsAskedForAgain) {
    struct Case {
        const char* name;
        int first_status;
        bool listed_again; // the new reply still lists the song
        int fresh_status;
        bool saved;
    };
    const Case cases[] = {
        {"403 then a fresh address", 403, true, 200, true},
        {"404 then a fresh address", 404, true, 200, true},
        {"410 then a fresh address", 410, true, 200, true},
        {"403 twice", 403, true, 403, false},
        {"the song gone from the new reply", 403, false, 200, false},
    };
    // The search the songs came from: the service's endpoint, the query in the program's code page
    // and a source type.
    const auto origin = std::make_shared<const SearchOrigin>(
        SearchOrigin{service_.endpoint(), utf8_to_ansi("周杰伦"), "netease"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        answers_.clear();
        service_.server().clear_requests();
        // The song's first address fails with first_status; fresh.mp3 serves the song only when
        // fresh_status is 200.
        service_.server().serve_text("/songs/signed.mp3", c.first_status, "<html>expired</html>",
                                     {}, "text/html");
        service_.server().serve_text("/songs/fresh.mp3", c.fresh_status,
                                     c.fresh_status == 200 ? test::kSmallSong : "<html>no</html>",
                                     {}, c.fresh_status == 200 ? "audio/mpeg" : "text/html");
        SongHandle expiring = song("晴天", "周杰伦", "signed.mp3");
        // An origin and a page mark the song as coming from a search; asking again must post that
        // page and type.
        expiring->origin = origin;
        expiring->page = 2;
        // The new reply always lists another song; the expiring one is listed again, with its
        // songid and the fresh address, only when listed_again.
        std::vector<std::string> listed = {
            test::song("Other", "X", "1", service_.song_url("small.mp3"))};
        if (c.listed_again) {
            listed.push_back(test::song("晴天", "周杰伦", utf8(expiring->songid),
                                        service_.song_url("fresh.mp3")));
        }
        service_.set_songs(listed);
        open({song("Before", "A", "small.mp3"), expiring, song("After", "B", "small.mp3")});

        start_->click();

        // One search even when the fresh address fails too: a song is asked about once.
        const auto searches = service_.searches();
        ASSERT_EQ(searches.size(), 1u) << "asked once";
        EXPECT_NE(searches.front().body.find("&page=2"), std::string::npos)
            << searches.front().body;
        EXPECT_NE(searches.front().body.find("type=netease"), std::string::npos);
        const auto after = states();
        EXPECT_EQ(after[0], "已完成：Before-A.mp3");
        EXPECT_EQ(after[2], "已完成：After-B.mp3");
        if (c.saved) {
            EXPECT_EQ(after[1], "已完成：晴天-周杰伦.mp3");
            EXPECT_EQ(read_file(folder_ / "晴天-周杰伦.mp3"), test::kSmallSong);
            // The test's own handle sees the new address, so the window updated the shared record.
            EXPECT_EQ(utf8(expiring->url), service_.song_url("fresh.mp3"))
                << "the row's song keeps the new address";
            EXPECT_EQ(answers_.reports(),
                      std::vector<std::string>{"下载完毕：成功 3 首，失败 0 首，跳过 0 首"});
        } else {
            EXPECT_EQ(after[1], "失败：这首歌的下载地址已过期，请重新搜索这首歌。");
            EXPECT_FALSE(fs::exists(folder_ / "晴天-周杰伦.mp3"));
            EXPECT_EQ(answers_.reports(),
                      std::vector<std::string>{"下载完毕：成功 2 首，失败 1 首，跳过 0 首"});
        }
        // fresh.mp3 is fetched once when the reply listed it, never otherwise.
        EXPECT_EQ(service_.fetches_of("fresh.mp3"), c.listed_again ? 1u : 0u);
    }
}

// A song that did not come from a search has nobody to ask again: its 403 is what it is.
TEST_F(BatchWindowTest, A403WithoutASearchBehindItIsAPlainFailure) {
    // This song has no origin, so the 403 cannot lead to a new search.
    service_.server().serve_text("/songs/signed.mp3", 403, "<html>no</html>", {}, "text/html");
    open({song("Alone", "A", "signed.mp3")});

    start_->click();

    EXPECT_EQ(states(), std::vector<std::string>{"失败：服务器返回 403"});
    EXPECT_TRUE(service_.searches().empty());
}

TEST_F(BatchWindowTest, TheFolderIsTypedOrChosen) {
    const fs::path chosen = root_.path() / "chosen";
    fs::create_directories(chosen);
    open({song("One", "A", "small.mp3")});
    // Directory mode and a non-native dialog, so the timer below can drive it inside the process.
    EXPECT_EQ(dialog_->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog_->testOption(QFileDialog::DontUseNativeDialog));

    QString opened_on;
    // Runs once the dialog's own event processing starts inside choose_->click(): it notes where
    // the dialog opened, picks `chosen` and accepts.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(dialog_->isVisible());
        opened_on = dialog_->directory().absolutePath();
        dialog_->selectFile(qpath(chosen));
        static_cast<QDialog*>(dialog_)->accept();
    });
    choose_->click();
    EXPECT_EQ(fs::path(opened_on.toStdString()), folder_) << "opens on the folder in the box";
    EXPECT_EQ(fs::path(folder_box_->text().toStdString()), chosen);

    // Cancel keeps what the box holds.
    QTimer::singleShot(0, [&] { dialog_->reject(); });
    // Rejected this time, so the box keeps `chosen`.
    choose_->click();
    EXPECT_EQ(fs::path(folder_box_->text().toStdString()), chosen);

    // Typed, and Enter starts.
    const fs::path typed = root_.path() / "typed";
    fs::create_directories(typed);
    folder_box_->setText(qpath(typed));
    folder_box_->setFocus();
    // Return in the box starts the batch, start_ being the default button.
    QTest::keyClick(folder_box_, Qt::Key_Return);

    EXPECT_EQ(read_file(typed / "One-A.mp3"), test::kSmallSong);
    EXPECT_EQ(states(), std::vector<std::string>{"已完成：One-A.mp3"});
}

// The list and the folder box take the room a larger window gives; the buttons stay below.
TEST_F(BatchWindowTest, GrowsWithTheWindow) {
    open({song("One", "A", "small.mp3")});
    // Lets the layout settle before sizes are read, and again after the resize.
    QApplication::processEvents();
    const QSize list_before = list_->size();
    const int box_before = folder_box_->width();

    window_->resize(window_->width() + 300, window_->height() + 200);
    QApplication::processEvents();

    // The list takes all 300 extra pixels of width and all 200 of height, and the folder box all
    // the width.
    EXPECT_EQ(list_->width(), list_before.width() + 300);
    EXPECT_EQ(list_->height(), list_before.height() + 200);
    EXPECT_EQ(folder_box_->width(), box_before + 300);
    // The buttons stay below the list and inside the window.
    EXPECT_GT(start_->y(), list_->geometry().bottom());
    EXPECT_LE(close_->geometry().right(), window_->width());
    EXPECT_LE(close_->geometry().bottom(), window_->height());
}

} // namespace
} // namespace zorvik
