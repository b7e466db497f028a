// SPDX-License-Identifier: GPL-3.0-or-later
// The download window: filled in from the pending values, the save dialog's choice, and the
// download itself against songs served by a local stand-in.

#include "music/download_window.h"

#include "codepage/codepage.h"
#include "music/music_service.h"
#include "music/song_file_name.h"
#include "platform/ui/timed_notice.h"
#include "support/form_body.h"
#include "support/server/range_server.h"
#include "support/test_files.h"
#include "support/test_text.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using test::MusicService;
using test::read_file;
using test::utf8;
using test::write_file;

constexpr char kOldContent[] = "the song that was here before";

// Every file under `folder`, with its content.
std::map<std::string, std::string> files_under(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
        }
    }
    return files;
}

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

class SongDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service_.ok());
        ASSERT_TRUE(root_.ok());
        fs::create_directories(folder_);
        state_.pending_download_url = service_.song_url("small.mp3");
        state_.pending_file_name = song_file_name("T", "A");
    }

    // A new window for the pending values, shown, with its controls found.
    void open() {
        window_ = std::make_unique<DownloadWindow>(state_, qpath(folder_));
        window_->show();
        address_ = window_->findChild<QPlainTextEdit*>(QStringLiteral("编辑框1"));
        place_ = window_->findChild<QLineEdit*>(QStringLiteral("编辑框2"));
        choose_ = window_->findChild<QPushButton*>(QStringLiteral("按钮1"));
        download_ = window_->findChild<QPushButton*>(QStringLiteral("按钮2"));
        exit_ = window_->findChild<QPushButton*>(QStringLiteral("按钮3"));
        dialog_ = window_->findChild<QFileDialog*>(QStringLiteral("通用对话框1"));
        progress_ = window_->findChild<QProgressBar*>(QStringLiteral("进度条1"));
        ASSERT_TRUE(address_ && place_ && choose_ && download_ && exit_ && dialog_ && progress_);
    }

    void download_to(const fs::path& target) {
        place_->setText(qpath(target));
        download_->click();
    }

    // The download ended in failure: the window is still there for another try, the notice
    // says why, and the button works again.
    void expect_failure_reported() {
        EXPECT_TRUE(window_->isVisible());
        EXPECT_TRUE(download_->isEnabled());
        EXPECT_FALSE(progress_->isVisible());
        const auto said = reports();
        ASSERT_EQ(said.size(), 1u);
        const std::string text = utf8(said.front().text);
        EXPECT_NE(text.find("下载失败"), std::string::npos) << text;
        EXPECT_EQ(utf8(said.front().title), "友情提醒");
    }

    // The notices that report something: all but the replace questions.
    std::vector<NoticeRecord> reports() const {
        std::vector<NoticeRecord> out;
        for (const NoticeRecord& n : notices_.notices()) {
            if (n.style == 0) {
                out.push_back(n);
            }
        }
        return out;
    }

    MusicService service_;
    test::TempDir root_;
    // A folder inside the temporary one, so a file that escaped it would still be seen.
    fs::path folder_ = root_.path() / "songs";
    fs::path target_ = folder_ / "target.mp3";
    DownloadState state_;
    // Says yes when asked whether to replace a file.
    ScopedNoticeRecorder notices_{kNoticeYes};
    std::unique_ptr<DownloadWindow> window_;
    QPlainTextEdit* address_ = nullptr;
    QLineEdit* place_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* exit_ = nullptr;
    QFileDialog* dialog_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

TEST_F(SongDownloadTest, CreationFillsInTheAddressAndTheDefaultPlace) {
    state_.pending_download_url = utf8_to_ansi("https://example.invalid/晴天.mp3");
    open();

    EXPECT_EQ(address_->toPlainText(), QStringLiteral("https://example.invalid/晴天.mp3"));
    EXPECT_FALSE(address_->isEnabled());
    EXPECT_EQ(address_->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(place_->text(), qpath(folder_ / "T-A.mp3"));
    EXPECT_TRUE(place_->isEnabled());
    EXPECT_FALSE(progress_->isVisible());
    // Nothing is fetched before "下载".
    EXPECT_EQ(service_.server().request_count(), 0u);
}

// Drives the save dialog of one click on "打开文件夹": `answer` runs inside it.
void with_save_dialog(QFileDialog* dialog, std::function<void(QFileDialog&)> answer) {
    QTimer::singleShot(0, [dialog, answer = std::move(answer)] {
        ASSERT_TRUE(dialog->isVisible()) << "the save dialog is not open";
        answer(*dialog);
    });
}

TEST_F(SongDownloadTest, SaveDialogOkTakesThePathAndCancelPutsBackTheLastChoice) {
    open();
    EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("保存文件到："));
    EXPECT_EQ(dialog_->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog_->defaultSuffix(), QStringLiteral("mp3"));
    EXPECT_FALSE(dialog_->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog_->nameFilters(), QStringList{QStringLiteral("*")});

    // Cancel before any choice: the dialog held nothing, so the place empties.
    QString first_directory;
    with_save_dialog(dialog_, [&](QFileDialog& d) {
        first_directory = d.directory().absolutePath();
        d.reject();
    });
    choose_->click();
    EXPECT_EQ(fs::path(first_directory.toStdString()), folder_);
    EXPECT_EQ(place_->text(), QString());

    // OK: the chosen path, with the default suffix added.
    with_save_dialog(dialog_, [&](QFileDialog& d) {
        // Typed into the name box, as a user does; then the dialog's own Save.
        auto* name_box = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name_box, nullptr);
        name_box->setText(qpath(folder_ / "chosen"));
        static_cast<QDialog&>(d).accept();
    });
    choose_->click();
    const QString chosen = qpath(folder_ / "chosen.mp3");
    EXPECT_EQ(place_->text(), chosen);

    // The user edits the box, then opens the dialog again and cancels: the earlier choice
    // comes back, and the dialog had opened on it.
    place_->setText(QStringLiteral("typed"));
    QStringList offered;
    with_save_dialog(dialog_, [&](QFileDialog& d) {
        offered = d.selectedFiles();
        d.reject();
    });
    choose_->click();
    EXPECT_EQ(offered, QStringList{chosen});
    EXPECT_EQ(place_->text(), chosen);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(notices_.notices().empty());
}

struct SavedCase {
    const char* song;
    std::string expected;
};

TEST_F(SongDownloadTest, ASuccessfulDownloadSavesExactlyTheBodyAndCloses) {
    const SavedCase cases[] = {
        {"small.mp3", test::kSmallSong},
        {"large.mp3", test::LocalServer::generated_body(test::kLargeSongBytes)},
        {"chunked.mp3", test::LocalServer::generated_body(test::kLargeSongBytes)},
    };
    for (const SavedCase& c : cases) {
        SCOPED_TRACE(c.song);
        notices_.clear();
        write_file(target_, kOldContent);
        state_.pending_download_url = service_.song_url(c.song);
        open();

        download_to(target_);

        EXPECT_EQ(files_under(root_.path()),
                  (std::map<std::string, std::string>{{"songs/target.mp3", c.expected}}));
        const auto said = reports();
        ASSERT_EQ(said.size(), 1u);
        const NoticeRecord& notice = said.front();
        EXPECT_EQ(utf8(notice.text), "下载完毕");
        EXPECT_EQ(utf8(notice.title), "恭喜你");
        EXPECT_EQ(notice.timeout_ms, 1000);
        // Shown while the window is still up, so the window owns it.
        EXPECT_EQ(notice.owner, window_.get());
        EXPECT_FALSE(window_->isVisible());
        EXPECT_EQ(window_->result(), QDialog::Accepted);
    }
}

TEST_F(SongDownloadTest, TheDefaultPlaceIsUsedAsItStands) {
    open();

    download_->click();

    EXPECT_EQ(read_file(folder_ / "T-A.mp3"), test::kSmallSong);
    EXPECT_FALSE(window_->isVisible());
}

// A title or author that looks like a path still saves inside the folder.
TEST_F(SongDownloadTest, APathInTheTitleStaysInsideTheFolder) {
    const std::pair<const char*, const char*> names[] = {
        {"../../escape", "A"}, {"a/b", "c/../d"}, {"..", ".."}, {"/etc/passwd", ""}};
    for (const auto& [title, author] : names) {
        SCOPED_TRACE(std::string(title) + " / " + author);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        notices_.clear();
        state_.pending_file_name = song_file_name(utf8_to_ansi(title), utf8_to_ansi(author));
        open();

        download_->click();

        const auto files = files_under(root_.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(fs::path(files.begin()->first).parent_path(), "songs");
        EXPECT_EQ(files.begin()->second, test::kSmallSong);
        EXPECT_FALSE(window_->isVisible());
    }
}

// A file already at the place is replaced only when the user says so, or chose that place in
// the save dialog, which asked. Two songs with one title and author propose the same place.
// At a typed place the question comes before anything is fetched; at the proposed place only
// once the song is here, because what arrived decides the name (its extension).
TEST_F(SongDownloadTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    struct Case {
        const char* name;
        bool typed;
        bool existing;
        int answer;
        bool asked;
        bool replaced;
    };
    const Case cases[] = {
        {"yes", false, true, kNoticeYes, true, true},
        {"no", false, true, kNoticeNo, true, false},
        {"the question closed without an answer", false, true, kNoticeTimedOut, true, false},
        {"nothing there", false, false, kNoticeNo, false, true},
        {"typed place, yes", true, true, kNoticeYes, true, true},
        {"typed place, no", true, true, kNoticeNo, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const fs::path place = folder_ / (c.typed ? "typed.mp3" : "T-A.mp3");
        if (c.existing) {
            write_file(place, kOldContent);
        }
        service_.server().clear_requests();
        ScopedNoticeRecorder asked(c.answer);
        open();
        if (c.typed) {
            place_->setText(QString::fromStdString(place.string()));
        }

        download_->click();

        const std::vector<NoticeRecord>& said = asked.notices();
        const bool was_asked = !said.empty() && said.front().style != 0;
        ASSERT_EQ(was_asked, c.asked);
        if (c.asked) {
            const NoticeRecord& question = said.front();
            EXPECT_EQ(utf8(question.text), "文件已存在，是否替换？\n" + place.string());
            EXPECT_EQ(question.style,
                      kNoticeYesNo | kNoticeQuestionIcon | kNoticeSecondButtonDefault);
            EXPECT_LE(question.timeout_ms, 0) << "a question never answers itself";
        }
        EXPECT_EQ(read_file(place), c.replaced ? test::kSmallSong : kOldContent);
        EXPECT_EQ(service_.server().request_count(), c.typed && !c.replaced ? 0u : 1u);
        EXPECT_EQ(test::names_in(folder_).size(), 1u) << "nothing but the one file";
        EXPECT_EQ(window_->isVisible(), !c.replaced) << "\"否\" keeps the window for another place";
    }
}

// "下载" is the window's default button: Enter in the save place downloads.
TEST_F(SongDownloadTest, EnterDownloads) {
    open();
    ASSERT_TRUE(download_->isDefault()) << "Enter would open the save dialog instead";
    EXPECT_EQ(place_->accessibleName(), QStringLiteral("保存位置"));
    place_->setText(qpath(folder_ / "enter.mp3"));
    place_->setFocus();

    QTest::keyClick(place_, Qt::Key_Return);

    EXPECT_EQ(read_file(folder_ / "enter.mp3"), test::kSmallSong);
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(SongDownloadTest, APlaceConfirmedInTheSaveDialogIsNotAskedAgain) {
    write_file(target_, kOldContent);
    open();
    with_save_dialog(dialog_, [&](QFileDialog& d) {
        d.selectFile(qpath(target_));
        // The dialog's own overwrite question, answered as the user did.
        QTimer::singleShot(0, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->button(QMessageBox::Yes)->click();
            }
        });
        static_cast<QDialog&>(d).accept();
    });
    choose_->click();
    ASSERT_EQ(place_->text(), qpath(target_));

    download_->click();

    EXPECT_TRUE(notices_.notices().size() == 1u && notices_.notices().front().style == 0);
    EXPECT_EQ(read_file(target_), test::kSmallSong);
}

// A read-only song is never replaced, asked or not.
TEST_F(SongDownloadTest, AReadOnlyFileIsRefused) {
    const fs::path proposed = folder_ / "T-A.mp3";
    write_file(proposed, kOldContent);
    fs::permissions(proposed,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    open();

    download_->click();

    expect_failure_reported();
    EXPECT_NE(utf8(reports().front().text).find("只读"), std::string::npos);
    EXPECT_EQ(read_file(proposed), kOldContent);
    EXPECT_EQ(service_.server().request_count(), 0u);
}

struct FailureCase {
    const char* name;
    std::string address; // a song name on the stand-in, or a whole address
    std::function<fs::path(const fs::path& folder)> place;
};

TEST_F(SongDownloadTest, AFailedDownloadKeepsTheOldFileAndTheWindow) {
    const auto target = [](const fs::path& folder) { return folder / "target.mp3"; };
    std::string gone_address;
    {
        test::LocalServer gone(test::Scheme::Https);
        ASSERT_TRUE(gone.ok());
        gone_address = gone.url("/song.mp3");
    }
    const FailureCase cases[] = {
        {"404", "missing.mp3", target},
        {"breaks off halfway", "halfway.mp3", target},
        {"unreachable", gone_address, target},
        {"not http", "ftp://127.0.0.1/song.mp3", target},
        {"empty address", "", target},
        {"folder missing", "small.mp3", [](const fs::path& f) { return f / "no" / "x.mp3"; }},
        {"place is a folder", "small.mp3", [](const fs::path& f) { return f; }},
        {"empty place", "small.mp3", [](const fs::path&) { return fs::path(); }},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        notices_.clear();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        write_file(target_, kOldContent);
        const bool on_stand_in = c.address.find("://") == std::string::npos && !c.address.empty();
        state_.pending_download_url =
            utf8_to_ansi(on_stand_in ? service_.song_url(c.address) : c.address);
        open();

        download_to(c.place(folder_));

        expect_failure_reported();
        EXPECT_EQ(files_under(root_.path()),
                  (std::map<std::string, std::string>{{"songs/target.mp3", kOldContent}}));
    }
}

TEST_F(SongDownloadTest, AfterAFailureAnotherTryCanSucceed) {
    open();
    download_to(folder_ / "missing-folder" / "x.mp3");
    expect_failure_reported();
    notices_.clear();

    download_to(target_);

    EXPECT_EQ(read_file(target_), test::kSmallSong);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(utf8(reports().front().text), "下载完毕");
    EXPECT_FALSE(window_->isVisible());
}

// How the user ends a download that is under way.
enum class Ending { ExitButton, CloseWindow, DestroyWindow };

class StoppedDownloadTest : public SongDownloadTest,
                            public ::testing::WithParamInterface<Ending> {};

TEST_P(StoppedDownloadTest, StopsItAndLeavesNoTrace) {
    write_file(target_, kOldContent);
    state_.pending_download_url = service_.song_url("stalled.mp3");
    open();
    bool seen_running = false;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Once part of the body has arrived and the server waits.
        if (seen_running || window_ == nullptr || !progress_->isVisible() ||
            !progress_->format().contains(QStringLiteral("64.0 KB"))) {
            return;
        }
        seen_running = true;
        EXPECT_FALSE(download_->isEnabled());
        EXPECT_FALSE(choose_->isEnabled());
        EXPECT_TRUE(exit_->isEnabled());
        switch (GetParam()) {
        case Ending::ExitButton:
            exit_->click();
            // The window stays until the download has stopped.
            EXPECT_TRUE(window_->isVisible());
            break;
        case Ending::CloseWindow:
            window_->close();
            EXPECT_TRUE(window_->isVisible());
            break;
        case Ending::DestroyWindow:
            window_.reset();
            break;
        }
    });
    probe.start();

    download_to(target_);

    EXPECT_TRUE(seen_running);
    if (window_ != nullptr) {
        EXPECT_FALSE(window_->isVisible());
        EXPECT_EQ(window_->result(), QDialog::Rejected);
    }
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(files_under(root_.path()),
              (std::map<std::string, std::string>{{"songs/target.mp3", kOldContent}}));
}

INSTANTIATE_TEST_SUITE_P(Endings, StoppedDownloadTest,
                         ::testing::Values(Ending::ExitButton, Ending::CloseWindow,
                                           Ending::DestroyWindow));

TEST_F(SongDownloadTest, ProgressShowsBytesAndPercent) {
    state_.pending_download_url = service_.song_url("stalled.mp3");
    open();
    QString shown;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (shown.isEmpty() && progress_->format().contains(QStringLiteral("64.0 KB"))) {
            shown = progress_->text();
            exit_->click();
        }
    });
    probe.start();

    download_to(target_);

    // serve_stall_mid_body announces 16 bytes more than it sends at first.
    EXPECT_EQ(shown, QStringLiteral("已下载 64.0 KB / 64.0 KB（99%）"));
}

// Signed song addresses expire; one that answers 403, 404 or 410 is asked for again from the
// page of the search that listed the song, and tried once more.
struct ExpiryCase final {
    const char* name;
    const char* first;  // the song's address when the window opened
    int page_status;    // of the service's reply to the page asked again
    const char* listed; // the song's address in that reply; nullptr: the song is not there
    bool saved;
    const char* says; // in the failure's message
};

TEST_F(SongDownloadTest, AnExpiredAddressIsAskedForAgainOnce) {
    const ExpiryCase cases[] = {
        {"403, then a fresh address", "forbidden.mp3", 200, "small.mp3", true, ""},
        {"404, then a fresh address", "missing.mp3", 200, "small.mp3", true, ""},
        {"410, then a fresh address", "gone.mp3", 200, "small.mp3", true, ""},
        {"403 twice", "forbidden.mp3", 200, "forbidden.mp3", false, "地址已过期"},
        {"the song gone from the page", "forbidden.mp3", 200, nullptr, false, "地址已过期"},
        {"the service fails", "forbidden.mp3", 500, "small.mp3", false, "返回了错误 500"},
    };
    for (const ExpiryCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(target_);
        notices_.clear();
        service_.server().clear_requests();
        auto song = std::make_shared<SongRecord>();
        song->title = "T";
        song->author = "A";
        song->songid = "7";
        song->url = service_.song_url(c.first);
        song->origin = std::make_shared<const SearchOrigin>(
            SearchOrigin{service_.endpoint(), utf8_to_ansi("晴天"), "netease"});
        song->page = 2;
        state_.pending_download_url = song->url;
        state_.pending_song = song;
        std::vector<std::string> page = {test::song("T", "B", "7", "elsewhere"),
                                         test::song("U", "A", "7", "elsewhere")};
        if (c.listed != nullptr) {
            page.push_back(test::song("T", "A", "7", service_.song_url(c.listed)));
        }
        service_.set_page_reply(2, c.page_status, MusicService::envelope(page));
        open();

        download_to(target_);

        const auto searches = service_.searches();
        ASSERT_EQ(searches.size(), 1u);
        EXPECT_EQ(test::form_fields(searches[0].body),
                  (test::FormFields{
                      {"input", "晴天"}, {"filter", "name"}, {"type", "netease"}, {"page", "2"}}));
        if (c.saved) {
            EXPECT_EQ(read_file(target_), test::kSmallSong);
            EXPECT_EQ(song->url, service_.song_url("small.mp3"));
            EXPECT_EQ(address_->toPlainText(),
                      QString::fromStdString(service_.song_url("small.mp3")));
            EXPECT_EQ(service_.fetches_of(c.first), 1u);
            ASSERT_EQ(reports().size(), 1u);
            EXPECT_EQ(utf8(reports().front().text), "下载完毕");
        } else {
            expect_failure_reported();
            const std::string said = utf8(reports().front().text);
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            EXPECT_NE(said.find("请重新搜索这首歌"), std::string::npos) << said;
            EXPECT_FALSE(std::filesystem::exists(target_));
        }
    }
}

TEST_F(SongDownloadTest, AnAddressIsNotAskedForAgainWithoutItsSearchOrForOtherFailures) {
    struct Case final {
        const char* name;
        const char* song;
        bool from_a_search;
    };
    const Case cases[] = {
        {"403 from a song not found by a search", "forbidden.mp3", false},
        {"a body that breaks off", "halfway.mp3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices_.clear();
        service_.server().clear_requests();
        state_.pending_download_url = service_.song_url(c.song);
        state_.pending_song.reset();
        if (c.from_a_search) {
            auto song = std::make_shared<SongRecord>();
            song->url = state_.pending_download_url;
            song->origin = std::make_shared<const SearchOrigin>(
                SearchOrigin{service_.endpoint(), "k", "netease"});
            song->page = 1;
            state_.pending_song = song;
        }
        open();

        download_to(target_);

        expect_failure_reported();
        EXPECT_TRUE(service_.searches().empty());
        EXPECT_EQ(utf8(reports().front().text).find("过期"), std::string::npos);
    }
}

// A download that breaks keeps what arrived while the window is open: "下载" again asks only for
// the rest; closing the window leaves nothing behind.
TEST_F(SongDownloadTest, DownloadAgainContinuesWhereItBrokeAndClosingForgetsIt) {
    const std::string body = test::LocalServer::generated_body(200000);
    test::RangeServer server({body, "\"v1\"", "", true});
    ASSERT_TRUE(server.ok());
    state_.pending_download_url = server.url();

    for (const bool try_again : {true, false}) {
        SCOPED_TRACE(try_again ? "downloaded again" : "window closed");
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        notices_.clear();
        server.clear();
        server.add_faults(
            {test::RangeServer::Fault::cut_after(test::RangeServer::Cut::Reset, 80000)});
        open();
        download_to(target_);
        expect_failure_reported();
        EXPECT_FALSE(fs::exists(target_));

        if (try_again) {
            download_->click();
            EXPECT_EQ(read_file(target_), body);
            const auto requests = server.requests();
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[1].header("Range"), "bytes=80000-");
            EXPECT_EQ(requests[1].header("If-Range"), "\"v1\"");
            EXPECT_EQ(server.body_bytes_sent(), 200000u);
        } else {
            window_.reset();
        }
        // Only the song, if it was saved: no part file of the broken try.
        EXPECT_EQ(files_under(folder_).size(), try_again ? 1u : 0u);
    }
}

} // namespace
} // namespace zorvik
