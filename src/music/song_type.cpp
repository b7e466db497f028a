// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/song_type.h"

#include <QFile>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include <linux/limits.h>

namespace zorvik {
namespace {

// ---- Telling the type -------------------------------------------------------------------

unsigned byte_at(QByteArrayView bytes, qsizetype i) {
    // Goes through unsigned char so a byte of 0x80 or more reads as 128 to 255, not as a negative
    // value that would spoil the masks and comparisons; the caller must already have checked that
    // `i` lies inside `bytes`.
    return static_cast<unsigned char>(bytes[i]);
}

// True only when all of `magic` lies inside `bytes` from `offset`; a negative offset or one past
// the end gives false instead of a read outside, so callers may pass offsets taken from the data
// itself.
bool has_at(QByteArrayView bytes, qsizetype offset, std::string_view magic) {
    const auto length = static_cast<qsizetype>(magic.size());
    // Comparing size minus offset with the length, rather than offset plus length with the size,
    // keeps a large offset from overflowing.
    return offset >= 0 && bytes.size() - offset >= length &&
           bytes.sliced(offset, length) == QByteArrayView(magic.data(), length);
}

struct MpegFrame {
    unsigned version; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    unsigned layer;   // 3 layer I, 2 layer II, 1 layer III (as coded)
    unsigned rate_index;
    // The whole frame in bytes, header included, so the next header is expected at offset plus
    // length.
    qsizetype length;
};

// The MPEG audio frame header at `offset`, when it is one a decoder would play: free-format
// and reserved values are refused, and so is ADTS (AAC), whose layer bits are zero.
std::optional<MpegFrame> mpeg_frame_at(QByteArrayView bytes, qsizetype offset) {
    // A header needs four bytes; shorter input, or an offset outside it, is no frame.
    if (offset < 0 || bytes.size() - offset < 4) {
        return std::nullopt;
    }
    const unsigned b1 = byte_at(bytes, offset + 1);
    const unsigned b2 = byte_at(bytes, offset + 2);
    const unsigned b3 = byte_at(bytes, offset + 3);
    // Eleven set sync bits: the whole first byte and the top three bits of the second.
    if (byte_at(bytes, offset) != 0xFF || (b1 & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const unsigned version = (b1 >> 3) & 3;
    const unsigned layer = (b1 >> 1) & 3;
    const unsigned bitrate_index = b2 >> 4;
    const unsigned rate_index = (b2 >> 2) & 3;
    // Refused: the reserved version, the reserved layer, free-format and invalid bitrate indexes,
    // the reserved sample rate and the reserved emphasis value.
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
    // MPEG-2 and MPEG-2.5 share the lower bitrate rows, picked by index 0 of the table's first
    // dimension.
    const bool mpeg1 = version == 3;
    // Layer bits 3, 2 and 1 become layer numbers 1, 2 and 3.
    const unsigned layer_number = 4 - layer; // 1, 2 or 3
    // Index 0 was refused above, so bitrate_index - 1 lies in 0..13; for example MPEG-1 layer III
    // with index 9 gives 128 kbit/s, so 128000.
    const unsigned bitrate = kBitrates[mpeg1][layer_number - 1][bitrate_index - 1] * 1000;
    // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it: rate index 0 gives 44100, 22050 or
    // 11025 Hz.
    const unsigned rate = kMpeg1Rates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const unsigned padding = (b2 >> 1) & 1;
    qsizetype length = 0;
    if (layer_number == 1) {
        length = (12 * bitrate / rate + padding) * 4;
    } else if (layer_number == 3 && !mpeg1) {
        // These frames carry half the samples of MPEG-1 layer III, hence 72 instead of 144.
        length = 72 * bitrate / rate + padding;
    } else {
        // Example: MPEG-1 layer III at 128000 bit/s and 44100 Hz without padding gives 144 *
        // 128000 / 44100 = 417 bytes after integer division.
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
    // When the head ends before a second header could be read whole, the first header alone
    // decides.
    if (head.size() < first->length + 4) {
        return true;
    }
    // A second header at the predicted place with the same version, layer and sample rate tells
    // real MPEG audio from bytes that merely look like one header.
    const std::optional<MpegFrame> next = mpeg_frame_at(head, first->length);
    return next && next->version == first->version && next->layer == first->layer &&
           next->rate_index == first->rate_index;
}

SongType ogg_type_of(QByteArrayView head) {
    // In an Ogg page header, byte 26 holds the number of segment-table entries, which follow it
    // directly; the first packet starts after them.
    constexpr qsizetype kSegmentCount = 26;
    if (head.size() <= kSegmentCount) {
        return SongType::OggOther;
    }
    // Example: a segment count of 1 puts the packet at 26 + 1 + 1 = 28; has_at below gives false
    // when that lies past the head.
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
    // Without a slash lastIndexOf gives -1, so the folder is empty and the whole of `place` is the
    // name.
    const qsizetype slash = place.lastIndexOf(QLatin1Char('/'));
    return {place.left(slash + 1), place.mid(slash + 1)};
}

// `stem` + `suffix`, the stem cut by whole characters until the name fits in NAME_MAX bytes.
QString fitting_name(QString stem, const QString& suffix) {
    // The limit is checked on the bytes QFile::encodeName produces, not on the character count,
    // since one character may take several bytes; an empty stem ends the loop even when the suffix
    // alone is too long.
    while (!stem.isEmpty() && QFile::encodeName(stem + suffix).size() > NAME_MAX) {
        // A low surrogate ending the stem goes together with the unit before it, so no half pair
        // is left.
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    }
    return stem + suffix;
}

} // namespace

std::optional<qsizetype> id3v2_end(QByteArrayView head) {
    if (!has_at(head, 0, "ID3") || head.size() < 10) {
        return std::nullopt;
    }
    const unsigned major = byte_at(head, 3);
    // Only major versions 2 to 4; a revision byte of 0xFF is refused.
    if (major < 2 || major > 4 || byte_at(head, 4) == 0xFF) {
        return std::nullopt;
    }
    qsizetype size = 0;
    // The size is syncsafe, seven bits per byte, so a byte with its top bit set means no tag; for
    // example 00 00 02 01 gives 2 * 128 + 1 = 257.
    for (qsizetype i = 6; i < 10; ++i) {
        if (byte_at(head, i) >= 0x80) {
            return std::nullopt;
        }
        size = (size << 7) | byte_at(head, i);
    }
    // Only version 4 has the footer flag, bit 0x10; with size 257 the audio starts at 10 + 257 =
    // 267, or 277 with a footer.
    const bool footer = major == 4 && (byte_at(head, 5) & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

SongType song_type_of(QByteArrayView head) {
    // When the tag ends past the head, has_at fails and the answer is MP3; song_type_of_file looks
    // further.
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
    // Plain MPEG audio has no magic, so it is tried last, by its frame headers.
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
    // FLAC behind the tag can be missed only when the tag ends past the head; then the seek and a
    // four-byte read check there, and a failed seek or short read keeps MP3.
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
        // The name must be longer than the extension, so a name that is only ".mp3" keeps it and
        // gets the new one appended; "song.MP3" with Flac becomes "song.flac".
        if (name.size() > extension.size() && name.endsWith(extension, Qt::CaseInsensitive)) {
            name.chop(extension.size());
            break;
        }
    }
    // fitting_name shortens only the stem, so the new extension always stays whole.
    return folder + fitting_name(name, song_extension(type));
}

QString lyrics_place_for(const QString& song_place) {
    if (song_place.isEmpty()) {
        return {};
    }
    const QString suffix = QStringLiteral(".lrc");
    auto [folder, name] = split_place(song_place);
    // dot > 0 keeps a leading dot as part of the name: ".hidden" becomes ".hidden.lrc".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A song named "a.lrc" gives "a.lrc.lrc", so lyrics never take the song's own name.
    if (dot > 0 && !name.endsWith(suffix, Qt::CaseInsensitive)) {
        name.truncate(dot);
    }
    return folder + fitting_name(name, suffix);
}

CoverFormat cover_format_of(QByteArrayView bytes) {
    if (has_at(bytes, 0, "\xFF\xD8\xFF")) {
        return CoverFormat::Jpeg;
    }
    // IHDR sits at 12: after the eight-byte signature and the first chunk's four-byte length.
    if (has_at(bytes, 0, "\x89PNG\r\n\x1A\n") && has_at(bytes, 12, "IHDR")) {
        return CoverFormat::Png;
    }
    return CoverFormat::None;
}

} // namespace zorvik
