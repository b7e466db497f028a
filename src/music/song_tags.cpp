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
#include <linux/limits.h>
#include <sys/statfs.h>

namespace zorvik {
namespace {

namespace tl = TagLib;

// ---- Telling the type -------------------------------------------------------------------

unsigned byte_at(QByteArrayView bytes, qsizetype i) {
    return static_cast<unsigned char>(bytes[i]);
}

bool has_at(QByteArrayView bytes, qsizetype offset, std::string_view magic) {
    const auto length = static_cast<qsizetype>(magic.size());
    return offset >= 0 && bytes.size() - offset >= length &&
           bytes.sliced(offset, length) == QByteArrayView(magic.data(), length);
}

// Where audio starts behind an ID3v2 tag at the very beginning; nothing when there is none.
std::optional<qsizetype> id3v2_end(QByteArrayView head) {
    if (!has_at(head, 0, "ID3") || head.size() < 10) {
        return std::nullopt;
    }
    const unsigned major = byte_at(head, 3);
    if (major < 2 || major > 4 || byte_at(head, 4) == 0xFF) {
        return std::nullopt;
    }
    qsizetype size = 0;
    for (qsizetype i = 6; i < 10; ++i) {
        if (byte_at(head, i) >= 0x80) {
            return std::nullopt;
        }
        size = (size << 7) | byte_at(head, i);
    }
    const bool footer = major == 4 && (byte_at(head, 5) & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

struct MpegFrame {
    unsigned version; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    unsigned layer;   // 3 layer I, 2 layer II, 1 layer III (as coded)
    unsigned rate_index;
    qsizetype length;
};

// The MPEG audio frame header at `offset`, when it is one a decoder would play: free-format
// and reserved values are refused, and so is ADTS (AAC), whose layer bits are zero.
std::optional<MpegFrame> mpeg_frame_at(QByteArrayView bytes, qsizetype offset) {
    if (offset < 0 || bytes.size() - offset < 4) {
        return std::nullopt;
    }
    const unsigned b1 = byte_at(bytes, offset + 1);
    const unsigned b2 = byte_at(bytes, offset + 2);
    const unsigned b3 = byte_at(bytes, offset + 3);
    if (byte_at(bytes, offset) != 0xFF || (b1 & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const unsigned version = (b1 >> 3) & 3;
    const unsigned layer = (b1 >> 1) & 3;
    const unsigned bitrate_index = b2 >> 4;
    const unsigned rate_index = (b2 >> 2) & 3;
    if (version == 1 || layer == 0 || bitrate_index == 0 || bitrate_index == 15 ||
        rate_index == 3 || (b3 & 3) == 2) {
        return std::nullopt;
    }
    // kbit/s by [MPEG-1?][layer I, II, III][index - 1].
    static constexpr std::array<std::array<std::array<unsigned, 14>, 3>, 2> kBitrates{{
        {{{32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
          {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
          {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}},
        {{{32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
          {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
          {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}}},
    }};
    static constexpr std::array<unsigned, 3> kMpeg1Rates{44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const unsigned layer_number = 4 - layer; // 1, 2 or 3
    const unsigned bitrate = kBitrates[mpeg1][layer_number - 1][bitrate_index - 1] * 1000;
    const unsigned rate = kMpeg1Rates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const unsigned padding = (b2 >> 1) & 1;
    qsizetype length = 0;
    if (layer_number == 1) {
        length = (12 * bitrate / rate + padding) * 4;
    } else if (layer_number == 3 && !mpeg1) {
        length = 72 * bitrate / rate + padding;
    } else {
        length = 144 * bitrate / rate + padding;
    }
    return MpegFrame{version, layer, rate_index, length};
}

// A frame header alone is four bytes any binary may start with: where the head reaches that
// far, the next frame must follow with the same version, layer and sample rate.
bool starts_with_mpeg_audio(QByteArrayView head) {
    const std::optional<MpegFrame> first = mpeg_frame_at(head, 0);
    if (!first) {
        return false;
    }
    if (head.size() < first->length + 4) {
        return true;
    }
    const std::optional<MpegFrame> next = mpeg_frame_at(head, first->length);
    return next && next->version == first->version && next->layer == first->layer &&
           next->rate_index == first->rate_index;
}

SongType ogg_type_of(QByteArrayView head) {
    constexpr qsizetype kSegmentCount = 26;
    if (head.size() <= kSegmentCount) {
        return SongType::OggOther;
    }
    const qsizetype packet = kSegmentCount + 1 + byte_at(head, kSegmentCount);
    if (has_at(head, packet, "\x01vorbis")) {
        return SongType::OggVorbis;
    }
    if (has_at(head, packet, "OpusHead")) {
        return SongType::OggOpus;
    }
    // The current mapping, and the one FLAC wrote before 1.1.1.
    if (has_at(head, packet,
               "\x7F"
               "FLAC") ||
        has_at(head, packet, "fLaC")) {
        return SongType::OggFlac;
    }
    return SongType::OggOther;
}

// ---- Names ------------------------------------------------------------------------------

constexpr std::array<QLatin1StringView, 6> kAudioExtensions{
    QLatin1StringView(".mp3"), QLatin1StringView(".flac"), QLatin1StringView(".m4a"),
    QLatin1StringView(".ogg"), QLatin1StringView(".opus"), QLatin1StringView(".oga")};

// `folder` (with its trailing "/") and the file name of `place`.
std::pair<QString, QString> split_place(const QString& place) {
    const qsizetype slash = place.lastIndexOf(QLatin1Char('/'));
    return {place.left(slash + 1), place.mid(slash + 1)};
}

// `stem` + `suffix`, the stem cut by whole characters until the name fits in NAME_MAX bytes.
QString fitting_name(QString stem, const QString& suffix) {
    while (!stem.isEmpty() && QFile::encodeName(stem + suffix).size() > NAME_MAX) {
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    }
    return stem + suffix;
}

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

SongType song_type_of(QByteArrayView head) {
    if (const std::optional<qsizetype> audio = id3v2_end(head)) {
        return has_at(head, *audio, "fLaC") ? SongType::Flac : SongType::Mp3;
    }
    if (has_at(head, 0, "fLaC")) {
        return SongType::Flac;
    }
    if (has_at(head, 4, "ftyp")) {
        return SongType::Mp4;
    }
    if (has_at(head, 0, "OggS")) {
        return ogg_type_of(head);
    }
    return starts_with_mpeg_audio(head) ? SongType::Mp3 : SongType::Unknown;
}

SongType song_type_of_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return SongType::Unknown;
    }
    const QByteArray head = file.read(kSongTypeHeadBytes);
    const SongType type = song_type_of(head);
    const std::optional<qsizetype> audio = id3v2_end(head);
    if (type == SongType::Mp3 && audio && *audio + 4 > head.size() && file.seek(*audio) &&
        file.read(4) == "fLaC") {
        return SongType::Flac;
    }
    return type;
}

QString song_extension(SongType type) {
    switch (type) {
    case SongType::Mp3:
        return QStringLiteral(".mp3");
    case SongType::Flac:
        return QStringLiteral(".flac");
    case SongType::Mp4:
        return QStringLiteral(".m4a");
    case SongType::OggVorbis:
    case SongType::OggOther:
        return QStringLiteral(".ogg");
    case SongType::OggOpus:
        return QStringLiteral(".opus");
    case SongType::OggFlac:
        return QStringLiteral(".oga");
    case SongType::Unknown:
        break;
    }
    return {};
}

QString song_place_for_type(const QString& proposed, SongType type) {
    if (type == SongType::Unknown) {
        return proposed;
    }
    auto [folder, name] = split_place(proposed);
    for (const QLatin1StringView extension : kAudioExtensions) {
        if (name.size() > extension.size() && name.endsWith(extension, Qt::CaseInsensitive)) {
            name.chop(extension.size());
            break;
        }
    }
    return folder + fitting_name(name, song_extension(type));
}

QString lyrics_place_for(const QString& song_place) {
    if (song_place.isEmpty()) {
        return {};
    }
    const QString suffix = QStringLiteral(".lrc");
    auto [folder, name] = split_place(song_place);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && !name.endsWith(suffix, Qt::CaseInsensitive)) {
        name.truncate(dot);
    }
    return folder + fitting_name(name, suffix);
}

CoverFormat cover_format_of(QByteArrayView bytes) {
    if (has_at(bytes, 0, "\xFF\xD8\xFF")) {
        return CoverFormat::Jpeg;
    }
    if (has_at(bytes, 0, "\x89PNG\r\n\x1A\n") && has_at(bytes, 12, "IHDR")) {
        return CoverFormat::Png;
    }
    return CoverFormat::None;
}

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
