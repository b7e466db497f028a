// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/song_tags.h"

#include "support/demo/demo_assets.h"
#include "support/server/test_certs.h"
#include "support/test_files.h"
#include "support/test_text.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QString>

#include <attachedpictureframe.h>
#include <flacfile.h>
#include <id3v2header.h>
#include <id3v2tag.h>
#include <mp4file.h>
#include <mpegfile.h>
#include <oggflacfile.h>
#include <opusfile.h>
#include <textidentificationframe.h>
#include <tpropertymap.h>
#include <unsynchronizedlyricsframe.h>
#include <vorbisfile.h>
#include <xiphcomment.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <linux/limits.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;
namespace tl = TagLib;
using test::gb;

std::string fixture(const std::string& name) {
    const std::string bytes = test::read_file(fs::path(ZORVIK_SONG_FIXTURES) / name);
    EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
    return bytes;
}

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

QByteArray qbytes(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string image_bytes(const char* format) {
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(qRgb(200, 40, 90));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return buffer.data().toStdString();
}

std::string to_utf8(const tl::String& s) {
    return s.to8Bit(true);
}

std::string vector_bytes(const tl::ByteVector& v) {
    return std::string(v.data(), v.size());
}

// What a player reading the file with TagLib finds in it.
struct ReadBack {
    bool opened = false;
    tl::PropertyMap properties;
    std::string title;
    std::string artist;
    std::string lyrics;
    int pictures = 0;
    std::string picture;
    std::string picture_mime;
    bool front_cover = false;
    int length_ms = -1;
    int sample_rate = -1;
};

void read_common(tl::File& file, ReadBack& out) {
    out.opened = file.isValid();
    out.properties = file.properties();
    auto first = [&](const char* key) {
        return out.properties.contains(key) && !out.properties[key].isEmpty()
                   ? to_utf8(out.properties[key].front())
                   : std::string();
    };
    out.title = first("TITLE");
    out.artist = first("ARTIST");
    out.lyrics = first("LYRICS");
    if (file.audioProperties() != nullptr) {
        out.length_ms = file.audioProperties()->lengthInMilliseconds();
        out.sample_rate = file.audioProperties()->sampleRate();
    }
}

void read_flac_pictures(const tl::List<tl::FLAC::Picture*>& pictures, ReadBack& out) {
    out.pictures += static_cast<int>(pictures.size());
    if (!pictures.isEmpty()) {
        out.picture = vector_bytes(pictures.front()->data());
        out.picture_mime = to_utf8(pictures.front()->mimeType());
        out.front_cover = pictures.front()->type() == tl::FLAC::Picture::FrontCover;
    }
}

template <typename OggFile> ReadBack read_ogg(const char* name) {
    ReadBack out;
    OggFile file(name);
    read_common(file, out);
    if (file.tag() != nullptr) {
        read_flac_pictures(file.tag()->pictureList(), out);
    }
    return out;
}

ReadBack read_back(const fs::path& path, SongType type) {
    const std::string name = path.string();
    ReadBack out;
    switch (type) {
    case SongType::Mp3: {
        tl::MPEG::File file(name.c_str());
        read_common(file, out);
        if (file.hasID3v2Tag()) {
            const tl::ID3v2::FrameList& apic = file.ID3v2Tag()->frameListMap()["APIC"];
            out.pictures = static_cast<int>(apic.size());
            if (!apic.isEmpty()) {
                const auto* frame = dynamic_cast<tl::ID3v2::AttachedPictureFrame*>(apic.front());
                out.picture = vector_bytes(frame->picture());
                out.picture_mime = to_utf8(frame->mimeType());
                out.front_cover = frame->type() == tl::ID3v2::AttachedPictureFrame::FrontCover;
            }
        }
        break;
    }
    case SongType::Flac: {
        tl::FLAC::File file(name.c_str());
        read_common(file, out);
        read_flac_pictures(file.pictureList(), out);
        break;
    }
    case SongType::Mp4: {
        tl::MP4::File file(name.c_str());
        read_common(file, out);
        if (file.tag() != nullptr && file.tag()->contains("covr")) {
            const tl::MP4::CoverArtList covers = file.tag()->item("covr").toCoverArtList();
            out.pictures = static_cast<int>(covers.size());
            if (!covers.isEmpty()) {
                out.picture = vector_bytes(covers.front().data());
                out.picture_mime =
                    covers.front().format() == tl::MP4::CoverArt::PNG ? "image/png" : "image/jpeg";
                out.front_cover = true; // covr has no picture types
            }
        }
        break;
    }
    case SongType::OggVorbis:
        return read_ogg<tl::Ogg::Vorbis::File>(name.c_str());
    case SongType::OggOpus:
        return read_ogg<tl::Ogg::Opus::File>(name.c_str());
    case SongType::OggFlac:
        return read_ogg<tl::Ogg::FLAC::File>(name.c_str());
    case SongType::Unknown:
    case SongType::OggOther:
        break;
    }
    return out;
}

// The ID3v2 tag's version and the text encoding of each frame in it.
struct Id3Shape {
    unsigned version = 0;
    std::map<std::string, tl::String::Type> encodings;
};

Id3Shape id3_shape(const fs::path& path) {
    Id3Shape shape;
    tl::MPEG::File file(path.string().c_str(), false);
    if (!file.hasID3v2Tag()) {
        return shape;
    }
    shape.version = file.ID3v2Tag()->header()->majorVersion();
    for (tl::ID3v2::Frame* frame : file.ID3v2Tag()->frameList()) {
        const std::string id = vector_bytes(frame->frameID());
        if (const auto* text = dynamic_cast<tl::ID3v2::TextIdentificationFrame*>(frame)) {
            shape.encodings[id] = text->textEncoding();
        } else if (const auto* lyrics =
                       dynamic_cast<tl::ID3v2::UnsynchronizedLyricsFrame*>(frame)) {
            shape.encodings[id] = lyrics->textEncoding();
        }
    }
    return shape;
}

// Every song format Zorvik tags, as a Debian tool made it (see fixtures/make_fixtures.sh).
struct FormatCase {
    const char* fixture;
    SongType type;
    const char* cover_format;
};

constexpr FormatCase kFormats[] = {
    {"silence.mp3", SongType::Mp3, "JPEG"},      {"silence.flac", SongType::Flac, "PNG"},
    {"silence.m4a", SongType::Mp4, "JPEG"},      {"silence.ogg", SongType::OggVorbis, "PNG"},
    {"silence.opus", SongType::OggOpus, "JPEG"}, {"silence_flac.oga", SongType::OggFlac, "PNG"},
};

class SongTagsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }

    fs::path place(const std::string& bytes, const std::string& name) {
        const fs::path path = dir_.path() / name;
        test::write_file(path, bytes);
        return path;
    }

    test::TempDir dir_;
};

TEST_F(SongTagsTest, EachFormatCarriesTheTagsAfterwards) {
    // Windows line ends and a leading byte-order mark, as a service may send them.
    const Text lyrics = gb("\xEF\xBB\xBF[00:00.00]第一行\r\n[00:01.00]second line\r\n");
    const std::string lyrics_utf8 = "[00:00.00]第一行\r\n[00:01.00]second line\r\n";
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.fixture);
        const fs::path path = place(fixture(c.fixture), c.fixture);
        const ReadBack before = read_back(path, c.type);
        ASSERT_TRUE(before.opened);
        const std::string cover = image_bytes(c.cover_format);

        const SongTagResult result = write_song_tags(
            qpath(path), {gb("夜曲 Nocturne"), gb("周杰伦"), qbytes(cover), lyrics});

        EXPECT_EQ(result.type, c.type);
        EXPECT_EQ(result.status, TagStatus::Written);
        EXPECT_TRUE(result.title_written && result.artist_written && result.lyrics_written);
        EXPECT_EQ(result.cover, CoverOutcome::Embedded);
        EXPECT_FALSE(result.file_unchanged());
        EXPECT_FALSE(result.cover_missing());

        const ReadBack after = read_back(path, c.type);
        ASSERT_TRUE(after.opened);
        EXPECT_EQ(after.title, "夜曲 Nocturne");
        EXPECT_EQ(after.artist, "周杰伦");
        EXPECT_EQ(after.lyrics, lyrics_utf8);
        EXPECT_EQ(after.pictures, 1);
        EXPECT_EQ(after.picture, cover);
        EXPECT_EQ(after.picture_mime,
                  std::string(c.cover_format) == "PNG" ? "image/png" : "image/jpeg");
        EXPECT_TRUE(after.front_cover);
        // The audio is still there, as it was.
        EXPECT_EQ(after.length_ms, before.length_ms);
        EXPECT_EQ(after.sample_rate, before.sample_rate);
        // What the encoder wrote (vendor fields, encoder names) is still there.
        for (const auto& [key, values] : before.properties) {
            EXPECT_TRUE(after.properties.contains(key)) << to_utf8(key);
            if (after.properties.contains(key)) {
                EXPECT_EQ(after.properties[key], values) << to_utf8(key);
            }
        }
    }
}

TEST_F(SongTagsTest, Mp3GetsAnId3v23TagInUtf16) {
    const fs::path path = place(fixture("silence.mp3"), "song.mp3");
    ASSERT_EQ(write_song_tags(qpath(path), {gb("Title"), gb("歌手"), {}, gb("la la")}).status,
              TagStatus::Written);
    EXPECT_EQ(test::read_file(path).substr(0, 4), std::string("ID3\x03", 4));
    const Id3Shape shape = id3_shape(path);
    EXPECT_EQ(shape.version, 3u);
    for (const char* id : {"TIT2", "TPE1", "USLT"}) {
        ASSERT_TRUE(shape.encodings.contains(id)) << id;
        EXPECT_EQ(shape.encodings.at(id), tl::String::UTF16) << id;
    }
}

TEST_F(SongTagsTest, TheServedId3v24TagKeepsItsFrames) {
    // The fixture's own tag: ID3v2.4 with TIT2 "原有标题" in UTF-8, nothing else.
    {
        const fs::path path = place(fixture("silence_id3v24_title.mp3"), "v24.mp3");
        ASSERT_EQ(id3_shape(path).version, 4u);
        const SongTagResult result =
            write_song_tags(qpath(path), {gb("新标题"), gb("新歌手"), {}, {}});
        EXPECT_EQ(result.status, TagStatus::Written);
        EXPECT_FALSE(result.title_written);
        EXPECT_TRUE(result.artist_written);
        const ReadBack after = read_back(path, SongType::Mp3);
        EXPECT_EQ(after.title, "原有标题");
        EXPECT_EQ(after.artist, "新歌手");
        // Nothing of it needs 2.4, so it is saved as 2.3, its title re-encoded as UTF-16.
        const Id3Shape shape = id3_shape(path);
        EXPECT_EQ(shape.version, 3u);
        EXPECT_EQ(shape.encodings.at("TIT2"), tl::String::UTF16);
    }
    // A 2.4 tag holding frames 2.3 cannot carry (mood, set subtitle) stays 2.4 with them.
    {
        const fs::path path = place(fixture("silence.mp3"), "mood.mp3");
        {
            tl::MPEG::File file(path.string().c_str(), false);
            tl::ID3v2::Tag* tag = file.ID3v2Tag(true);
            tag->setTitle("Served");
            for (const char* id : {"TMOO", "TSST"}) {
                auto frame =
                    std::make_unique<tl::ID3v2::TextIdentificationFrame>(id, tl::String::UTF8);
                frame->setText("calm");
                tag->addFrame(frame.release());
            }
            ASSERT_TRUE(file.save(tl::MPEG::File::ID3v2, tl::File::StripNone, tl::ID3v2::v4));
        }
        EXPECT_EQ(write_song_tags(qpath(path), {gb("Mine"), gb("Artist"), {}, {}}).status,
                  TagStatus::Written);
        const ReadBack after = read_back(path, SongType::Mp3);
        EXPECT_EQ(after.title, "Served");
        EXPECT_EQ(after.artist, "Artist");
        EXPECT_EQ(id3_shape(path).version, 4u);
        EXPECT_EQ(after.properties["MOOD"], tl::StringList("calm"));
        tl::MPEG::File file(path.string().c_str(), false);
        EXPECT_EQ(file.ID3v2Tag()->frameListMap()["TSST"].size(), 1u);
    }
}

// A field the file carries already stays as it is; a blank one counts as missing. Once the
// file has everything, a second tagging leaves it byte for byte as it was.
TEST_F(SongTagsTest, FillsOnlyWhatIsMissing) {
    const std::string first_cover = image_bytes("PNG");
    const std::string second_cover = image_bytes("JPEG");
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.fixture);
        const fs::path path = place(fixture(c.fixture), c.fixture);
        // A served file with a blank artist, a title and a cover of its own.
        const SongTagResult served =
            write_song_tags(qpath(path), {gb("Served title"), gb("   "), qbytes(first_cover), {}});
        ASSERT_EQ(served.status, TagStatus::Written);
        EXPECT_FALSE(served.artist_written);

        const SongTagResult filled = write_song_tags(
            qpath(path), {gb("Other title"), gb("Artist"), qbytes(second_cover), gb("words")});
        EXPECT_EQ(filled.status, TagStatus::Written);
        EXPECT_FALSE(filled.title_written);
        EXPECT_TRUE(filled.artist_written);
        EXPECT_TRUE(filled.lyrics_written);
        EXPECT_EQ(filled.cover, CoverOutcome::AlreadyPresent);
        EXPECT_FALSE(filled.cover_missing());

        const std::string complete = test::read_file(path);
        const SongTagResult again = write_song_tags(
            qpath(path), {gb("Third"), gb("Third"), qbytes(second_cover), gb("more words")});
        EXPECT_EQ(again.status, TagStatus::NothingMissing);
        EXPECT_TRUE(again.file_unchanged());
        EXPECT_EQ(again.cover, CoverOutcome::AlreadyPresent);
        EXPECT_EQ(test::read_file(path), complete);

        const ReadBack after = read_back(path, c.type);
        EXPECT_EQ(after.title, "Served title");
        EXPECT_EQ(after.artist, "Artist");
        EXPECT_EQ(after.lyrics, "words");
        EXPECT_EQ(after.pictures, 1);
        EXPECT_EQ(after.picture, first_cover);
    }
}

std::string syncsafe(std::size_t size) {
    std::string out;
    for (const int shift : {21, 14, 7, 0}) {
        out += static_cast<char>((size >> shift) & 0x7F);
    }
    return out;
}

// An ID3v2.3 tag holding the title "Served", followed by `padding` zero bytes.
std::string served_id3(std::size_t padding) {
    const std::string frame = std::string("TIT2\0\0\0\x07\0\0\0", 11) + "Served";
    return std::string("ID3\x03\0\0", 6) + syncsafe(frame.size() + padding) + frame +
           std::string(padding, '\0');
}

// The tag goes in front of the audio without touching a byte of it, on a file system that can
// make room in place (ext4 here) and on one where the audio has to move (tmpfs), to the same
// bytes on both.
TEST(Mp3TagPlacement, TheAudioBehindTheTagStaysWhole) {
    test::TempDir disk;
    test::TempDir memory("/dev/shm/zorvik-test-");
    ASSERT_TRUE(disk.ok() && memory.ok());
    // Three megabytes of frames, so the audio moves in several chunks.
    std::string audio;
    while (audio.size() < 3'000'000) {
        audio += test::demo_song_mp3();
    }
    const std::string cover = image_bytes("PNG");
    struct Case {
        const char* name;
        std::string served_tag;
        QByteArray cover;
        bool same_size;
    };
    const Case cases[] = {
        {"no tag", "", qbytes(cover), false},
        {"a tag with room to spare", served_id3(4000), {}, true},
        {"a tag too small", served_id3(10), qbytes(cover), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string results[2];
        int i = 0;
        for (const test::TempDir* dir : {&disk, &memory}) {
            const fs::path path = dir->path() / "song.mp3";
            test::write_file(path, c.served_tag + audio);
            const SongTagResult result =
                write_song_tags(qpath(path), {gb("标题"), gb("歌手"), c.cover, gb("words")});
            EXPECT_EQ(result.status, TagStatus::Written);
            const std::string saved = test::read_file(path);
            EXPECT_EQ(saved.size() == c.served_tag.size() + audio.size(), c.same_size);
            const std::optional<qsizetype> tag_end = [&]() -> std::optional<qsizetype> {
                if (saved.size() < 10 || !saved.starts_with("ID3\x03")) {
                    return std::nullopt;
                }
                qsizetype size = 0;
                for (int k = 6; k < 10; ++k) {
                    size = (size << 7) | static_cast<unsigned char>(saved[k]);
                }
                return 10 + size;
            }();
            ASSERT_TRUE(tag_end.has_value());
            EXPECT_TRUE(saved.substr(*tag_end) == audio);
            const ReadBack after = read_back(path, SongType::Mp3);
            EXPECT_EQ(after.title, c.served_tag.empty() ? "标题" : "Served");
            EXPECT_EQ(after.artist, "歌手");
            EXPECT_EQ(after.lyrics, "words");
            EXPECT_EQ(after.picture, c.cover.toStdString());
            results[i++] = saved;
        }
        EXPECT_TRUE(results[0] == results[1]);
    }
}

TEST_F(SongTagsTest, BlankFrameOfTheServedTagIsReplacedNotDoubled) {
    const fs::path path = place(fixture("silence.mp3"), "blank.mp3");
    {
        tl::MPEG::File file(path.string().c_str(), false);
        auto frame =
            std::make_unique<tl::ID3v2::TextIdentificationFrame>("TIT2", tl::String::Latin1);
        frame->setText(" ");
        file.ID3v2Tag(true)->addFrame(frame.release());
        file.ID3v2Tag()->setArtist("Served");
        ASSERT_TRUE(file.save(tl::MPEG::File::ID3v2, tl::File::StripNone, tl::ID3v2::v3));
    }
    const SongTagResult result = write_song_tags(qpath(path), {gb("Title"), gb("A"), {}, {}});
    EXPECT_TRUE(result.title_written);
    EXPECT_FALSE(result.artist_written);
    tl::MPEG::File file(path.string().c_str(), false);
    ASSERT_EQ(file.ID3v2Tag()->frameListMap()["TIT2"].size(), 1u);
    EXPECT_EQ(to_utf8(file.ID3v2Tag()->title()), "Title");
    EXPECT_EQ(to_utf8(file.ID3v2Tag()->artist()), "Served");
}

// Bytes Zorvik cannot tag stay exactly as served, whatever their first bytes promise.
TEST_F(SongTagsTest, FilesItCannotTagStayByteForByte) {
    const std::string junk(300, '\x5A');
    struct Case {
        const char* name;
        std::string bytes;
        SongType type;
        TagStatus status;
    };
    const Case cases[] = {
        {"html", "<!DOCTYPE html><html><body>404 Not Found</body></html>", SongType::Unknown,
         TagStatus::NotTaggable},
        {"empty", "", SongType::Unknown, TagStatus::NotTaggable},
        {"flac magic", "fLaC" + junk, SongType::Flac, TagStatus::CannotOpen},
        {"mp4 box",
         std::string("\0\0\0\x14"
                     "ftypM4A \0\0\0\0isom",
                     20) +
             junk,
         SongType::Mp4, TagStatus::CannotOpen},
        {"vorbis, first page only", fixture("silence.ogg").substr(0, 58) + junk,
         SongType::OggVorbis, TagStatus::CannotOpen},
        {"speex page",
         std::string("OggS\0\x02", 6) + std::string(20, '\0') + "\x01\x50" + "Speex   " + junk,
         SongType::OggOther, TagStatus::NotTaggable},
        {"id3 over no audio",
         std::string("ID3\x03\0\0\0\0\0\x0A", 10) + std::string(10, '\0') + junk, SongType::Mp3,
         TagStatus::CannotOpen},
    };
    const std::string cover = image_bytes("PNG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = place(c.bytes, "served.bin");
        const SongTagResult result =
            write_song_tags(qpath(path), {gb("T"), gb("A"), qbytes(cover), gb("L")});
        EXPECT_EQ(result.type, c.type);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.file_unchanged());
        EXPECT_FALSE(result.title_written || result.artist_written || result.lyrics_written);
        EXPECT_EQ(result.cover, CoverOutcome::FileNotTagged);
        EXPECT_TRUE(result.cover_missing());
        EXPECT_TRUE(test::read_file(path) == c.bytes);
    }
    // A file that is not there is not made.
    const fs::path missing = dir_.path() / "not-there.mp3";
    EXPECT_EQ(write_song_tags(qpath(missing), {gb("T"), gb("A"), qbytes(cover), gb("L")}).status,
              TagStatus::NotTaggable);
    EXPECT_FALSE(fs::exists(dir_.path() / "not-there.mp3"));
}

TEST_F(SongTagsTest, ACoverThatIsNoImageIsRefusedAndTheRestWritten) {
    const std::string not_images[] = {
        "<html><body>404</body></html>",
        "GIF89a\x01\0\x01\0\0\0\0",
        std::string("BM\x3A\0\0\0", 6),
        std::string("RIFF\x1A\0\0\0WEBPVP8 ", 16),
        "\x89PNG\r\n\x1A\n", // the signature alone
        image_bytes("PNG").substr(1),
    };
    for (const std::string& bytes : not_images) {
        SCOPED_TRACE(bytes.substr(0, 12));
        EXPECT_EQ(cover_format_of(qbytes(bytes)), CoverFormat::None);
        const fs::path path = place(fixture("silence.flac"), "song.flac");
        const SongTagResult result =
            write_song_tags(qpath(path), {gb("T"), gb("A"), qbytes(bytes), {}});
        EXPECT_EQ(result.status, TagStatus::Written);
        EXPECT_TRUE(result.title_written && result.artist_written);
        EXPECT_EQ(result.cover, CoverOutcome::NotAnImage);
        EXPECT_TRUE(result.cover_missing());
        EXPECT_EQ(read_back(path, SongType::Flac).pictures, 0);
    }
    EXPECT_EQ(cover_format_of(qbytes(image_bytes("JPEG"))), CoverFormat::Jpeg);
    EXPECT_EQ(cover_format_of(qbytes(image_bytes("PNG"))), CoverFormat::Png);
}

TEST_F(SongTagsTest, NothingGivenLeavesTheFileAsItWas) {
    const fs::path path = place(fixture("silence.mp3"), "song.mp3");
    const SongTagResult result =
        write_song_tags(qpath(path), {gb(""), gb(" \xE3\x80\x80"), {}, gb("\xEF\xBB\xBF \r\n")});
    EXPECT_EQ(result.status, TagStatus::NothingMissing);
    EXPECT_EQ(result.cover, CoverOutcome::NotGiven);
    EXPECT_FALSE(result.cover_missing());
    EXPECT_EQ(test::read_file(path), fixture("silence.mp3"));
}

std::string with_id3(unsigned size, const std::string& after) {
    return std::string("ID3\x03\0\0", 6) + syncsafe(size) + std::string(size, '\0') + after;
}

// The first bytes decide the type; the demo song is plain frames of MPEG-1 Layer III.
TEST(SongType, ToldByTheFirstBytes) {
    const std::string mp3 = test::demo_song_mp3();
    const std::string frame = mp3.substr(0, 96);
    struct Case {
        const char* name;
        std::string head;
        SongType type;
    };
    const Case cases[] = {
        {"lame, MPEG-2", fixture("silence.mp3"), SongType::Mp3},
        {"id3v2.4", fixture("silence_id3v24_title.mp3"), SongType::Mp3},
        {"flac", fixture("silence.flac"), SongType::Flac},
        {"m4a", fixture("silence.m4a"), SongType::Mp4},
        {"vorbis", fixture("silence.ogg"), SongType::OggVorbis},
        {"opus", fixture("silence.opus"), SongType::OggOpus},
        {"flac in ogg", fixture("silence_flac.oga"), SongType::OggFlac},
        {"demo song", mp3, SongType::Mp3},
        {"one frame, cut short", frame.substr(0, 40), SongType::Mp3},
        {"one frame, then no frame", frame + std::string(100, '\x11'), SongType::Unknown},
        {"flac behind id3", with_id3(20, "fLaC"), SongType::Flac},
        {"id3 longer than the head", with_id3(10000, ""), SongType::Mp3},
        {"id3 version 5", std::string("ID3\x05\0\0\0\0\0\x01", 10), SongType::Unknown},
        {"id3 size not syncsafe", std::string("ID3\x03\0\0\0\0\0\x80", 10), SongType::Unknown},
        {"adts aac", std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7), SongType::Unknown},
        {"free-format bitrate", std::string("\xFF\xFB\x04\xC0", 4), SongType::Unknown},
        {"reserved sample rate", std::string("\xFF\xFB\x1C\xC0", 4), SongType::Unknown},
        {"reserved version", std::string("\xFF\xEB\x14\xC0", 4), SongType::Unknown},
        {"ftyp at 0", "ftypM4A ", SongType::Unknown},
        {"old flac in ogg", std::string("OggS", 4) + std::string(22, '\0') + "\x01\x04" + "fLaC",
         SongType::OggFlac},
        {"ogg cut short", "OggS", SongType::OggOther},
        {"wave", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), SongType::Unknown},
        {"html", "<html>", SongType::Unknown},
        {"empty", "", SongType::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(song_type_of(qbytes(c.head).left(kSongTypeHeadBytes)), c.type);
    }
}

TEST(SongType, TheFileIsReadPastALongId3Tag) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path flac = dir.path() / "a";
    const fs::path mp3 = dir.path() / "b";
    test::write_file(flac, with_id3(20000, fixture("silence.flac")));
    test::write_file(mp3, with_id3(20000, test::demo_song_mp3()));
    EXPECT_EQ(song_type_of_file(qpath(flac)), SongType::Flac);
    EXPECT_EQ(song_type_of_file(qpath(mp3)), SongType::Mp3);
    EXPECT_EQ(song_type_of_file(qpath(dir.path() / "missing")), SongType::Unknown);
    EXPECT_EQ(song_type_of_file(qpath(dir.path())), SongType::Unknown);
}

TEST(SongPlace, TheProposedNameTakesTheTypesExtension) {
    const QString a247 = QString(247, QLatin1Char('a'));
    const QString emoji = QString::fromUtf8("😀");
    struct Case {
        QString proposed;
        SongType type;
        QString expected;
    };
    const Case cases[] = {
        {"/m/T-A.mp3", SongType::Mp3, "/m/T-A.mp3"},
        {"/m/T-A.mp3", SongType::Flac, "/m/T-A.flac"},
        {"/m/T-A.mp3", SongType::Mp4, "/m/T-A.m4a"},
        {"/m/T-A.mp3", SongType::OggVorbis, "/m/T-A.ogg"},
        {"/m/T-A.mp3", SongType::OggOpus, "/m/T-A.opus"},
        {"/m/T-A.mp3", SongType::OggFlac, "/m/T-A.oga"},
        {"/m/T-A.mp3", SongType::OggOther, "/m/T-A.ogg"},
        {"/m/T-A.mp3", SongType::Unknown, "/m/T-A.mp3"},
        {"/m/T-A.MP3", SongType::Flac, "/m/T-A.flac"},
        {"/m/T-A.Flac", SongType::Mp3, "/m/T-A.mp3"},
        {"/m/夜曲-周杰伦.mp3", SongType::Mp4, "/m/夜曲-周杰伦.m4a"},
        {"/m/Vol.2-A", SongType::Mp3, "/m/Vol.2-A.mp3"},
        {"/m/Mr. Blue-A.mp3", SongType::Flac, "/m/Mr. Blue-A.flac"},
        {"/m/T-A.wav", SongType::Mp3, "/m/T-A.wav.mp3"},
        {"/m.flac/T-A", SongType::Mp3, "/m.flac/T-A.mp3"},
        {"/m/.mp3", SongType::Flac, "/m/.mp3.flac"},
        {"T-A.mp3", SongType::Flac, "T-A.flac"},
        // Longer extensions than ".mp3" still fit in a name of 255 bytes, cut by whole
        // characters.
        {"/m/" + a247 + emoji + ".mp3", SongType::Flac, "/m/" + a247 + ".flac"},
        {"/m/" + a247 + emoji + ".mp3", SongType::Mp4, "/m/" + a247 + emoji + ".m4a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed.toStdString() + " " + song_extension(c.type).toStdString());
        const QString place = song_place_for_type(c.proposed, c.type);
        EXPECT_EQ(place, c.expected);
        EXPECT_LE(QFile::encodeName(place.mid(place.lastIndexOf('/') + 1)).size(), NAME_MAX);
    }
    EXPECT_EQ(song_extension(SongType::Unknown), QString());
}

TEST(SongPlace, TheLyricsGoBesideTheSong) {
    const QString a251 = QString(251, QLatin1Char('a'));
    const QString a255 = QString(255, QLatin1Char('a'));
    const std::pair<QString, QString> cases[] = {
        {"/m/T-A.flac", "/m/T-A.lrc"},
        {"/m/T.A.mp3", "/m/T.A.lrc"},
        {"/m/T-A", "/m/T-A.lrc"},
        {"/m/.hidden", "/m/.hidden.lrc"},
        {"/m.d/T-A", "/m.d/T-A.lrc"},
        // Never the song's own name.
        {"/m/x.lrc", "/m/x.lrc.lrc"},
        {"/m/X.LRC", "/m/X.LRC.lrc"},
        {"/m/" + a251 + ".mp3", "/m/" + a251 + ".lrc"},
        {"/m/" + a255, "/m/" + a251 + ".lrc"},
        {"", ""},
    };
    for (const auto& [song, lyrics] : cases) {
        SCOPED_TRACE(song.toStdString());
        EXPECT_EQ(lyrics_place_for(song), lyrics);
    }
}

TEST(LyricsFile, Utf8WithoutBomLineEndsAsGiven) {
    struct Case {
        Text lrc;
        std::string utf8;
    };
    const Case cases[] = {
        // 你好 in GBK bytes.
        {"[00:01.00]\xC4\xE3\xBA\xC3", "[00:01.00]你好"},
        {gb("[ti:歌]\r\n[00:01.00]一\n[00:02.00]二\r[00:03.00]三\r\n"),
         "[ti:歌]\r\n[00:01.00]一\n[00:02.00]二\r[00:03.00]三\r\n"},
        // Characters outside GBK travel as GB18030's four-byte forms.
        {gb("[00:01.00]😀 € 𠀀"), "[00:01.00]😀 € 𠀀"},
        {gb("\xEF\xBB\xBF[00:01.00]x"), "[00:01.00]x"},
        {gb("a\xEF\xBB\xBF"
            "b"),
         "a\xEF\xBB\xBF"
         "b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(lyrics_file_bytes(c.lrc).toStdString(), c.utf8);
    }
}

TEST(DemoAssets, ARealSongACoverAndLyrics) {
    const std::string song = test::demo_song_mp3();
    EXPECT_EQ(song_type_of(qbytes(song).left(kSongTypeHeadBytes)), SongType::Mp3);
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path path = dir.path() / "demo.mp3";
    test::write_file(path, song);
    {
        tl::MPEG::File file(path.string().c_str());
        ASSERT_TRUE(file.isValid());
        EXPECT_FALSE(file.hasID3v2Tag() || file.hasID3v1Tag() || file.hasAPETag());
        EXPECT_EQ(file.firstFrameOffset(), 0);
        ASSERT_NE(file.audioProperties(), nullptr);
        EXPECT_EQ(file.audioProperties()->sampleRate(), 48000);
        EXPECT_EQ(file.audioProperties()->channels(), 1);
        EXPECT_EQ(file.audioProperties()->layer(), 3);
        EXPECT_NEAR(file.audioProperties()->lengthInMilliseconds(), 1008, 30);
    }

    const std::string cover = test::demo_cover_png();
    EXPECT_EQ(cover_format_of(qbytes(cover)), CoverFormat::Png);
    EXPECT_EQ(QImage::fromData(qbytes(cover), "PNG").size(), QSize(128, 128));

    const std::string lrc = test::demo_lyrics_lrc();
    EXPECT_FALSE(lrc.starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(lyrics_file_bytes(gb(lrc.c_str())).toStdString(), lrc);

    const SongTagResult result = write_song_tags(
        qpath(path), {gb("演示歌曲"), gb("演示歌手"), qbytes(cover), gb(lrc.c_str())});
    EXPECT_EQ(result.status, TagStatus::Written);
    EXPECT_EQ(result.cover, CoverOutcome::Embedded);
    const ReadBack after = read_back(path, SongType::Mp3);
    EXPECT_EQ(after.title, "演示歌曲");
    EXPECT_EQ(after.lyrics, lrc);
    EXPECT_NEAR(after.length_ms, 1008, 30);
}

} // namespace
} // namespace zorvik
