// SPDX-License-Identifier: GPL-3.0-or-later
// Songs saved through the real download window from a local server, read back with TagLib:
// the name that tells the type, the tags, the cover, the lyrics file, and the switch that
// turns them off.

#include "music/download_window.h"

#include "codepage/codepage.h"
#include "music/song_file_name.h"
#include "platform/ui/timed_notice.h"
#include "support/demo/demo_assets.h"
#include "support/server/test_server.h"
#include "support/test_files.h"
#include "support/test_text.h"
#include "support/trust_test_ca.h"

#include <QLineEdit>
#include <QPushButton>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::utf8;
using test::write_file;

std::string fixture(const std::string& name) {
    const std::string bytes = read_file(fs::path(ZORVIK_SONG_FIXTURES) / name);
    EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
    return bytes;
}

// What a saved file carries, read with TagLib itself.
struct ReadBack final {
    bool opened = false;
    std::string title;
    std::string artist;
    bool has_cover = false;
    std::string lyrics;
};

ReadBack read_back(const fs::path& path) {
    ReadBack out;
    const std::string name = path.string();
    const TagLib::FileRef ref(name.c_str());
    if (ref.isNull() || ref.tag() == nullptr) {
        return out;
    }
    out.opened = true;
    out.title = ref.tag()->title().to8Bit(true);
    out.artist = ref.tag()->artist().to8Bit(true);
    if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(ref.file())) {
        if (TagLib::ID3v2::Tag* id3 = mp3->ID3v2Tag()) {
            out.has_cover = !id3->frameListMap()["APIC"].isEmpty();
            const auto& uslt = id3->frameListMap()["USLT"];
            if (!uslt.isEmpty()) {
                out.lyrics = uslt.front()->toString().to8Bit(true);
            }
        }
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(ref.file())) {
        out.has_cover = !flac->pictureList().isEmpty();
        if (flac->xiphComment() != nullptr &&
            flac->xiphComment()->fieldListMap().contains("LYRICS")) {
            out.lyrics = flac->xiphComment()->fieldListMap()["LYRICS"].front().to8Bit(true);
        }
    } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(ref.file())) {
        out.has_cover = !vorbis->tag()->pictureList().isEmpty();
        if (vorbis->tag()->fieldListMap().contains("LYRICS")) {
            out.lyrics = vorbis->tag()->fieldListMap()["LYRICS"].front().to8Bit(true);
        }
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(ref.file())) {
        out.has_cover = mp4->tag()->contains("covr");
        if (mp4->tag()->contains("\251lyr")) {
            out.lyrics = mp4->tag()->item("\251lyr").toStringList().front().to8Bit(true);
        }
    }
    return out;
}

const std::string kLyrics = "[00:00.00]第一行\r\n[00:01.00]second line\n";

class SavedSongTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok() && plain_.ok() && folder_.ok());
        server_.serve_text("/cover.png", 200, test::demo_cover_png(), {}, "image/png");
        state_.pending_title = "T";
        state_.pending_author = "A";
        state_.pending_file_name = song_file_name("T", "A");
        state_.pending_extras = {server_.url("/cover.png"), utf8_to_ansi(kLyrics)};
    }

    // Serves `bytes` as the song and presses "下载" in a new window; `place` replaces the
    // proposed place when given. Every question is answered with `answer`.
    void save(const std::string& bytes, const std::string& place = {}, int answer = kNoticeYes) {
        server_.serve_text("/song", 200, bytes, {}, "application/octet-stream");
        state_.pending_download_url = server_.url("/song");
        notices_.reset(); // recorders nest: the old one goes before the new one comes
        notices_ = std::make_unique<ScopedNoticeRecorder>(answer);
        DownloadWindow window(state_, QString::fromStdString(folder_.path().string()));
        window.show();
        if (!place.empty()) {
            window.findChild<QLineEdit*>(QStringLiteral("编辑框2"))
                ->setText(QString::fromStdString((folder_.path() / place).string()));
        }
        window.findChild<QPushButton*>(QStringLiteral("按钮2"))->click();
        closed_ = !window.isVisible();
    }

    std::set<std::string> saved_names() const { return test::names_in(folder_.path()); }

    // The last notice's text.
    std::string said() const {
        return notices_->notices().empty() ? std::string() : utf8(notices_->notices().back().text);
    }

    test::TrustTestCa trust_;
    test::LocalServer server_{test::Scheme::Https};
    test::LocalServer plain_{test::Scheme::Http};
    test::TempDir folder_{"zorvik-songs-"};
    DownloadState state_;
    std::unique_ptr<ScopedNoticeRecorder> notices_;
    bool closed_ = false;
};

struct FormatCase {
    const char* fixture;
    const char* saved_as;
    const char* title; // as read back: the served file's own title is kept
};

TEST_F(SavedSongTest, EachFormatIsNamedAfterItsTypeAndCarriesItsTags) {
    const FormatCase cases[] = {
        {"silence.mp3", "T-A.mp3", "T"},   {"silence_id3v24_title.mp3", "T-A.mp3", "原有标题"},
        {"silence.flac", "T-A.flac", "T"}, {"silence.m4a", "T-A.m4a", "T"},
        {"silence.ogg", "T-A.ogg", "T"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        fs::remove_all(folder_.path());
        fs::create_directories(folder_.path());

        save(fixture(c.fixture));

        EXPECT_TRUE(closed_);
        EXPECT_EQ(said(), "下载完毕");
        const std::string lrc = fs::path(c.saved_as).replace_extension(".lrc").string();
        EXPECT_EQ(saved_names(), (std::set<std::string>{c.saved_as, lrc}));
        const ReadBack tags = read_back(folder_.path() / c.saved_as);
        ASSERT_TRUE(tags.opened);
        EXPECT_EQ(tags.title, c.title);
        EXPECT_EQ(tags.artist, "A");
        EXPECT_TRUE(tags.has_cover);
        EXPECT_EQ(tags.lyrics, kLyrics);
        EXPECT_EQ(read_file(folder_.path() / lrc), kLyrics) << "UTF-8, no BOM, line ends kept";
    }
}

// Bytes of no known type are saved exactly as served, under the proposed name, and nothing
// is added to them or beside them.
TEST_F(SavedSongTest, BytesOfNoKnownTypeAreSavedAsServed) {
    const std::string served = "<html>not a song after all</html>";

    save(served);

    EXPECT_EQ(said(), "下载完毕");
    EXPECT_EQ(saved_names(), std::set<std::string>{"T-A.mp3"});
    EXPECT_EQ(read_file(folder_.path() / "T-A.mp3"), served);
}

// The user's own name is kept whatever arrived; the tags still go in.
TEST_F(SavedSongTest, AChosenNameIsKept) {
    save(fixture("silence.flac"), "mine.mp3");

    EXPECT_EQ(saved_names(), (std::set<std::string>{"mine.mp3", "mine.lrc"}));
    // TagLib goes by the extension; a copy under the type's own tells what is inside.
    test::TempDir check;
    fs::copy_file(folder_.path() / "mine.mp3", check.path() / "mine.flac");
    EXPECT_EQ(read_back(check.path() / "mine.flac").title, "T");
}

// The question before replacing names the final file, the lyrics file too; "否" keeps both.
TEST_F(SavedSongTest, FilesInTheWayAreAskedAboutUnderTheirFinalNames) {
    write_file(folder_.path() / "T-A.flac", "an older song");
    write_file(folder_.path() / "T-A.lrc", "older lyrics");

    save(fixture("silence.flac"), {}, kNoticeNo);

    ASSERT_FALSE(notices_->notices().empty());
    const std::string question = utf8(notices_->notices().front().text);
    EXPECT_EQ(question, "文件已存在，是否替换？\n" + (folder_.path() / "T-A.flac").string() + "\n" +
                            (folder_.path() / "T-A.lrc").string());
    EXPECT_FALSE(closed_);
    EXPECT_EQ(notices_->notices().size(), 1u) << "no word after the user's own no";
    EXPECT_EQ(read_file(folder_.path() / "T-A.flac"), "an older song");
    EXPECT_EQ(read_file(folder_.path() / "T-A.lrc"), "older lyrics");
    EXPECT_EQ(saved_names().size(), 2u) << "nothing left behind";

    save(fixture("silence.flac"), {}, kNoticeYes);

    EXPECT_TRUE(closed_);
    EXPECT_EQ(read_back(folder_.path() / "T-A.flac").artist, "A");
    EXPECT_EQ(read_file(folder_.path() / "T-A.lrc"), kLyrics);
}

// A cover that cannot be had never costs the song: it is saved and tagged, and the finished
// message says in one clause that the cover is missing.
TEST_F(SavedSongTest, ACoverThatFailsLeavesTheSongSavedAndTagged) {
    server_.serve_text("/missing.png", 404, "<html>no</html>", {}, "text/html");
    // A picture's head on 50 MB: only the size cap keeps it out.
    server_.serve_text("/huge.png", 200, test::demo_cover_png() + std::string(50u << 20, '\0'), {},
                       "image/png");
    server_.serve_text("/page.png", 200, "<html>a page, not a picture</html>", {}, "image/png");
    plain_.serve_text("/cover.png", 200, test::demo_cover_png(), {}, "image/png");
    server_.serve_redirect("/downgrade.png", 302, plain_.url("/cover.png"));
    server_.serve_stall("/stalled.png", std::chrono::seconds(60), test::demo_cover_png());
    const char* const covers[] = {"/missing.png", "/huge.png", "/page.png", "/downgrade.png",
                                  "/stalled.png"};
    for (const char* cover : covers) {
        SCOPED_TRACE(cover);
        fs::remove_all(folder_.path());
        fs::create_directories(folder_.path());
        state_.pending_extras.cover_url = server_.url(cover);

        save(fixture("silence.mp3"));
        server_.release_stalls();

        EXPECT_TRUE(closed_);
        EXPECT_EQ(said(), "下载完毕（封面未能加入）");
        const ReadBack tags = read_back(folder_.path() / "T-A.mp3");
        EXPECT_EQ(tags.title, "T");
        EXPECT_FALSE(tags.has_cover);
        EXPECT_EQ(saved_names(), (std::set<std::string>{"T-A.mp3", "T-A.lrc"}));
    }
    EXPECT_EQ(plain_.request_count(), 0u) << "never from https to plain http";
}

// write_tags=false: the served bytes exactly, no lyrics file; the name still tells the type.
TEST_F(SavedSongTest, WithTagsOffTheServedBytesAreSavedUnchanged) {
    state_.write_tags = false;
    const std::string served = fixture("silence.flac");

    save(served);

    EXPECT_EQ(said(), "下载完毕");
    EXPECT_EQ(saved_names(), std::set<std::string>{"T-A.flac"});
    EXPECT_EQ(read_file(folder_.path() / "T-A.flac"), served);
    EXPECT_EQ(server_.request_count(), 1u) << "no cover fetched";
}

// The demo service's song is a real MP3 a player reads: the tags go in.
TEST_F(SavedSongTest, TheDemoSongTakesItsTags) {
    save(test::demo_song_mp3());

    const ReadBack tags = read_back(folder_.path() / "T-A.mp3");
    EXPECT_EQ(tags.title, "T");
    EXPECT_TRUE(tags.has_cover);
}

} // namespace
} // namespace zorvik
