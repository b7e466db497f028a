// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/song_tags.h"

#include "codepage/codepage.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QSize>

#include <attachedpictureframe.h>
#include <flacfile.h>
#include <flacpicture.h>
#include <id3v2header.h>
#include <id3v2tag.h>
#include <mp4coverart.h>
#include <mp4file.h>
#include <mp4item.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <oggflacfile.h>
#include <opusfile.h>
#include <textidentificationframe.h>
#include <unsynchronizedlyricsframe.h>
#include <vorbisfile.h>
#include <xiphcomment.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/statfs.h>

namespace zorvik {
namespace {

namespace tl = TagLib;

// ---- Text and pictures ------------------------------------------------------------------

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string lyrics_utf8(const Text& lrc) {
    std::string utf8 = ansi_to_utf8(lrc);
    if (utf8.starts_with(kUtf8Bom)) {
        utf8.erase(0, kUtf8Bom.size());
    }
    return utf8;
}

// A value worth writing, or nothing for an empty or blank one.
std::optional<tl::String> given(const std::string& utf8) {
    if (QString::fromStdString(utf8).trimmed().isEmpty()) {
        return std::nullopt;
    }
    return tl::String(utf8, tl::String::UTF8);
}

bool blank(const tl::String& s) {
    return s.stripWhiteSpace().isEmpty();
}

bool all_blank(const tl::StringList& values) {
    for (const tl::String& value : values) {
        if (!blank(value)) {
            return false;
        }
    }
    return true;
}

struct Cover {
    CoverFormat format = CoverFormat::None;
    tl::ByteVector data;
    QSize size;

    const char* mime_type() const {
        return format == CoverFormat::Png ? "image/png" : "image/jpeg";
    }
};

Cover cover_of(const QByteArray& bytes) {
    Cover cover;
    cover.format = cover_format_of(bytes);
    if (cover.format == CoverFormat::None) {
        return cover;
    }
    cover.data = tl::ByteVector(bytes.constData(), static_cast<unsigned>(bytes.size()));
    // Only the header is read: the size is for players that show it before decoding.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, cover.format == CoverFormat::Png ? "png" : "jpeg");
    cover.size = reader.size();
    return cover;
}

std::unique_ptr<tl::FLAC::Picture> flac_picture(const Cover& cover) {
    auto picture = std::make_unique<tl::FLAC::Picture>();
    picture->setType(tl::FLAC::Picture::FrontCover);
    picture->setMimeType(cover.mime_type());
    picture->setData(cover.data);
    if (cover.size.isValid()) {
        picture->setWidth(cover.size.width());
        picture->setHeight(cover.size.height());
    }
    return picture;
}

// ---- Writing ----------------------------------------------------------------------------

// The fields to fill, blanks already left out; `cover` only when it is JPEG or PNG.
struct Wanted {
    std::optional<tl::String> title;
    std::optional<tl::String> artist;
    std::optional<tl::String> lyrics;
    std::optional<Cover> cover;
};

struct Filled {
    // As returned for a file TagLib cannot open.
    TagStatus status = TagStatus::CannotOpen;
    bool title = false;
    bool artist = false;
    bool lyrics = false;
    bool cover = false;
    bool had_picture = false;

    bool any() const { return title || artist || lyrics || cover; }
};

bool usable(const tl::File& file) {
    return file.isValid() && !file.readOnly();
}

// Saves when something was filled; `save` is the format's own save call.
template <typename Save> Filled finish(Filled filled, Save save) {
    if (!filled.any()) {
        filled.status = TagStatus::NothingMissing;
    } else {
        filled.status = save() ? TagStatus::Written : TagStatus::WriteFailed;
    }
    return filled;
}

// ID3v2.3 has no place for these; TagLib drops them when it saves a tag as 2.3.
constexpr std::array<const char*, 10> kFramesOnlyIn24{"ASPI", "EQU2", "RVA2", "SEEK", "SIGN",
                                                      "TDRL", "TDTG", "TMOO", "TPRO", "TSST"};

bool holds_frames_only_in_24(const tl::ID3v2::Tag& tag) {
    for (const char* id : kFramesOnlyIn24) {
        if (tag.frameListMap().contains(id) && !tag.frameListMap()[id].isEmpty()) {
            return true;
        }
    }
    return false;
}

bool carries_id3_text(const tl::ID3v2::Tag& tag, const char* id) {
    if (!tag.frameListMap().contains(id)) {
        return false;
    }
    for (const tl::ID3v2::Frame* frame : tag.frameListMap()[id]) {
        if (!blank(frame->toString())) {
            return true;
        }
    }
    return false;
}

// A blank frame of the same kind gives way to the new one.
bool fill_id3_text(tl::ID3v2::Tag& tag, const char* id, const std::optional<tl::String>& value) {
    if (!value || carries_id3_text(tag, id)) {
        return false;
    }
    tag.removeFrames(id);
    auto frame = std::make_unique<tl::ID3v2::TextIdentificationFrame>(id, tl::String::UTF16);
    frame->setText(*value);
    tag.addFrame(frame.release());
    return true;
}

// The rendered tag made exactly `size` bytes long: the rest is padding. The tag-wide flags are
// cleared, since TagLib renders neither an extended header, a footer nor unsynchronised data.
tl::ByteVector padded_id3(tl::ByteVector tag, qint64 size) {
    tag.resize(static_cast<unsigned>(size), '\0');
    tag[5] = 0;
    const qint64 body = size - 10;
    for (int i = 0; i < 4; ++i) {
        tag[6 + i] = static_cast<char>((body >> (7 * (3 - i))) & 0x7F);
    }
    return tag;
}

// Moves everything from `from` on `by` bytes further into the file, last chunk first.
bool shift_towards_end(QFile& file, qint64 from, qint64 by) {
    constexpr qint64 kChunk = qint64{1} << 20;
    QByteArray buffer;
    for (qint64 end = file.size(); end > from;) {
        const qint64 begin = std::max(from, end - kChunk);
        if (!file.seek(begin)) {
            return false;
        }
        buffer = file.read(end - begin);
        if (buffer.size() != end - begin || !file.seek(begin + by) ||
            file.write(buffer) != buffer.size()) {
            return false;
        }
        end = begin;
    }
    return true;
}

// Puts the rendered ID3v2 tag at the start of the file in place of the `old_size` bytes of the
// tag there (0 when none). TagLib's own insert moves the audio through a buffer the size of the
// tag, which takes several times a plain copy of the file; here a tag that fits in the old one
// is written over it, and a larger one gets room from the file system without moving any
// audio where it can (ext4, XFS), else by moving it once in large chunks.
bool place_id3_tag(const QString& path, const tl::ByteVector& rendered, qint64 old_size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        return false;
    }
    const auto length = static_cast<qint64>(rendered.size());
    qint64 room = old_size;
    if (length > old_size) {
        struct statfs fs {};
        const qint64 block =
            ::fstatfs(file.handle(), &fs) == 0 && fs.f_bsize > 0 ? fs.f_bsize : 4096;
        const qint64 grow = (length - old_size + block - 1) / block * block;
        if (::fallocate(file.handle(), FALLOC_FL_INSERT_RANGE, 0, grow) != 0 &&
            !shift_towards_end(file, old_size, grow)) {
            return false;
        }
        room = old_size + grow;
    }
    const tl::ByteVector tag = padded_id3(rendered, room);
    return file.seek(0) && file.write(tag.data(), room) == room;
}

Filled tag_mp3(const QString& path, const char* name, const Wanted& wanted) {
    QFile head(path);
    const bool starts_with_id3 = head.open(QIODevice::ReadOnly) && id3v2_end(head.read(10));
    head.close();
    // Held by pointer so it can be closed before the tag is put in by hand.
    auto opened = std::make_unique<tl::MPEG::File>(name, false);
    tl::MPEG::File& file = *opened;
    // An ID3v2 tag over something that holds no MPEG audio is not a song to write into.
    if (!usable(file) || file.firstFrameOffset() < 0) {
        return {};
    }
    const bool had_tag = file.hasID3v2Tag();
    tl::ID3v2::Tag& tag = *file.ID3v2Tag(true);
    const bool keep_24 =
        had_tag && tag.header()->majorVersion() == 4 && holds_frames_only_in_24(tag);
    const tl::ID3v2::Version version = keep_24 ? tl::ID3v2::v4 : tl::ID3v2::v3;

    Filled filled;
    filled.title = fill_id3_text(tag, "TIT2", wanted.title);
    filled.artist = fill_id3_text(tag, "TPE1", wanted.artist);
    if (wanted.lyrics && !carries_id3_text(tag, "USLT")) {
        tag.removeFrames("USLT");
        auto frame = std::make_unique<tl::ID3v2::UnsynchronizedLyricsFrame>(tl::String::UTF16);
        // ID3's code for a language not known.
        frame->setLanguage("XXX");
        frame->setText(*wanted.lyrics);
        tag.addFrame(frame.release());
        filled.lyrics = true;
    }
    filled.had_picture =
        tag.frameListMap().contains("APIC") && !tag.frameListMap()["APIC"].isEmpty();
    if (wanted.cover && !filled.had_picture) {
        auto frame = std::make_unique<tl::ID3v2::AttachedPictureFrame>();
        frame->setType(tl::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setMimeType(wanted.cover->mime_type());
        frame->setPicture(wanted.cover->data);
        tag.addFrame(frame.release());
        filled.cover = true;
    }
    // TagLib also finds a tag after leading junk; only one at the start is replaced by hand.
    if (had_tag && !starts_with_id3) {
        return finish(filled, [&] {
            return file.save(tl::MPEG::File::ID3v2, tl::File::StripNone, version,
                             tl::File::DoNotDuplicate);
        });
    }
    const qint64 old_size = had_tag ? tag.header()->completeTagSize() : 0;
    return finish(filled, [&] {
        const tl::ByteVector rendered = tag.render(version);
        opened.reset();
        return place_id3_tag(path, rendered, old_size);
    });
}

bool fill_xiph_field(tl::Ogg::XiphComment& comment, const char* key,
                     const std::optional<tl::String>& value) {
    if (!value || (comment.contains(key) && !all_blank(comment.fieldListMap()[key]))) {
        return false;
    }
    comment.addField(key, *value, true);
    return true;
}

void fill_xiph_text(tl::Ogg::XiphComment& comment, const Wanted& wanted, Filled& filled) {
    filled.title = fill_xiph_field(comment, "TITLE", wanted.title);
    filled.artist = fill_xiph_field(comment, "ARTIST", wanted.artist);
    // Some taggers name the field UNSYNCEDLYRICS; either one means the song has lyrics.
    if (!(comment.contains("UNSYNCEDLYRICS") &&
          !all_blank(comment.fieldListMap()["UNSYNCEDLYRICS"]))) {
        filled.lyrics = fill_xiph_field(comment, "LYRICS", wanted.lyrics);
    }
}

bool xiph_has_picture(tl::Ogg::XiphComment& comment) {
    // COVERART is the picture field of older Ogg taggers.
    return !comment.pictureList().isEmpty() || comment.contains("COVERART");
}

Filled tag_flac(const char* name, const Wanted& wanted) {
    tl::FLAC::File file(name, false);
    if (!usable(file)) {
        return {};
    }
    tl::Ogg::XiphComment& comment = *file.xiphComment(true);
    Filled filled;
    fill_xiph_text(comment, wanted, filled);
    filled.had_picture = !file.pictureList().isEmpty() || xiph_has_picture(comment);
    if (wanted.cover && !filled.had_picture) {
        file.addPicture(flac_picture(*wanted.cover).release());
        filled.cover = true;
    }
    return finish(filled, [&] { return file.save(); });
}

// Vorbis, Opus and FLAC in Ogg: a Xiph comment packet, the picture in METADATA_BLOCK_PICTURE.
template <typename OggFile> Filled tag_ogg(const char* name, const Wanted& wanted) {
    OggFile file(name, false);
    if (!usable(file) || file.tag() == nullptr) {
        return {};
    }
    tl::Ogg::XiphComment& comment = *file.tag();
    Filled filled;
    fill_xiph_text(comment, wanted, filled);
    filled.had_picture = xiph_has_picture(comment);
    if (wanted.cover && !filled.had_picture) {
        comment.addPicture(flac_picture(*wanted.cover).release());
        filled.cover = true;
    }
    return finish(filled, [&] { return file.save(); });
}

bool fill_mp4_text(tl::MP4::Tag& tag, const char* key, const std::optional<tl::String>& value) {
    if (!value || (tag.contains(key) && !all_blank(tag.item(key).toStringList()))) {
        return false;
    }
    tag.setItem(key, tl::MP4::Item(tl::StringList(*value)));
    return true;
}

Filled tag_mp4(const char* name, const Wanted& wanted) {
    tl::MP4::File file(name, false);
    if (!usable(file) || file.tag() == nullptr) {
        return {};
    }
    tl::MP4::Tag& tag = *file.tag();
    Filled filled;
    filled.title = fill_mp4_text(tag, "\251nam", wanted.title);
    filled.artist = fill_mp4_text(tag, "\251ART", wanted.artist);
    filled.lyrics = fill_mp4_text(tag, "\251lyr", wanted.lyrics);
    filled.had_picture = tag.contains("covr") && !tag.item("covr").toCoverArtList().isEmpty();
    if (wanted.cover && !filled.had_picture) {
        const auto format = wanted.cover->format == CoverFormat::Png ? tl::MP4::CoverArt::PNG
                                                                     : tl::MP4::CoverArt::JPEG;
        tl::MP4::CoverArtList covers;
        covers.append(tl::MP4::CoverArt(format, wanted.cover->data));
        tag.setItem("covr", tl::MP4::Item(covers));
        filled.cover = true;
    }
    return finish(filled, [&] { return file.save(); });
}

Filled tag_file(SongType type, const QString& path, const Wanted& wanted) {
    const QByteArray encoded = QFile::encodeName(path);
    const char* name = encoded.constData();
    switch (type) {
    case SongType::Mp3:
        return tag_mp3(path, name, wanted);
    case SongType::Flac:
        return tag_flac(name, wanted);
    case SongType::Mp4:
        return tag_mp4(name, wanted);
    case SongType::OggVorbis:
        return tag_ogg<tl::Ogg::Vorbis::File>(name, wanted);
    case SongType::OggOpus:
        return tag_ogg<tl::Ogg::Opus::File>(name, wanted);
    case SongType::OggFlac:
        return tag_ogg<tl::Ogg::FLAC::File>(name, wanted);
    case SongType::Unknown:
    case SongType::OggOther:
        break;
    }
    Filled untaggable;
    untaggable.status = TagStatus::NotTaggable;
    return untaggable;
}

CoverOutcome cover_outcome(const QByteArray& given_cover, const Wanted& wanted,
                           const Filled& filled) {
    if (given_cover.isEmpty()) {
        return CoverOutcome::NotGiven;
    }
    if (filled.had_picture) {
        return CoverOutcome::AlreadyPresent;
    }
    if (!wanted.cover) {
        return CoverOutcome::NotAnImage;
    }
    return filled.cover && filled.status == TagStatus::Written ? CoverOutcome::Embedded
                                                               : CoverOutcome::FileNotTagged;
}

} // namespace

QByteArray lyrics_file_bytes(const Text& lrc) {
    const std::string utf8 = lyrics_utf8(lrc);
    return QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

SongTagResult write_song_tags(const QString& path, const SongTags& tags) {
    SongTagResult result;
    result.type = song_type_of_file(path);

    Wanted wanted;
    wanted.title = given(ansi_to_utf8(tags.title));
    wanted.artist = given(ansi_to_utf8(tags.artist));
    wanted.lyrics = given(lyrics_utf8(tags.lyrics));
    if (const Cover cover = cover_of(tags.cover); cover.format != CoverFormat::None) {
        wanted.cover = cover;
    }

    const Filled filled = tag_file(result.type, path, wanted);
    result.status = filled.status;
    if (filled.status == TagStatus::Written) {
        result.title_written = filled.title;
        result.artist_written = filled.artist;
        result.lyrics_written = filled.lyrics;
    }
    result.cover = cover_outcome(tags.cover, wanted, filled);
    return result;
}

} // namespace zorvik
