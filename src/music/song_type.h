// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a downloaded song turned out to be, told by its first bytes, and the names it and its
// lyrics file are saved under; what a cover picture is. No TagLib: the windows ask these
// without loading the network part (song_tags.h writes the tags).

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace zorvik {

// What the first bytes of a file say it is.
enum class SongType {
    Unknown,   // anything else: saved as served, never tagged
    Mp3,       // an ID3v2 tag, or an MPEG audio frame (layer I, II or III) followed by another
    Flac,      // "fLaC", also behind an ID3v2 tag
    Mp4,       // "ftyp" at offset 4
    OggVorbis, // "OggS" whose first packet is a Vorbis header
    OggOpus,   // "OggS" with an Opus header
    OggFlac,   // "OggS" with a FLAC header
    OggOther,  // "OggS" with any other first packet: named ".ogg", not tagged
};

// Enough first bytes for song_type_of to decide: a whole MPEG frame and the next header fit.
inline constexpr qsizetype kSongTypeHeadBytes = 4096;

// The type told by `head`, the first bytes of a file (up to kSongTypeHeadBytes of them; fewer
// when the file is shorter). An ID3v2 tag longer than `head` counts as MP3.
SongType song_type_of(QByteArrayView head);
// As above for the file at `path`, looking past a long ID3v2 tag for FLAC. Unknown when the
// file cannot be read.
SongType song_type_of_file(const QString& path);

// Where the audio starts behind an ID3v2 tag at the very start of `head`; nothing when it
// starts with none.
std::optional<qsizetype> id3v2_end(QByteArrayView head);

// ".mp3", ".flac", ".m4a", ".ogg" (Vorbis and other Ogg), ".opus", ".oga" (FLAC in Ogg);
// empty for Unknown.
QString song_extension(SongType type);

// Where a song goes whose proposed place was `proposed`, now that its type is known: an audio
// extension at the end of the name (".mp3", ".flac", ".m4a", ".ogg", ".opus", ".oga", in any
// case) is replaced by the type's, any other name gets it appended; Unknown keeps `proposed`.
// The name is shortened on a character boundary when it would exceed the file system's limit.
// Only for proposed places: a name the user chose is kept as chosen.
QString song_place_for_type(const QString& proposed, SongType type);

// The lyrics file beside the song at `song_place`: the song's name with its extension replaced
// by ".lrc" (appended when it has none, or when the song itself ends in ".lrc", so the two
// never share a name). Empty for an empty place.
QString lyrics_place_for(const QString& song_place);

enum class CoverFormat { None, Jpeg, Png };

// JPEG (FF D8 FF) and PNG (its eight-byte signature and an IHDR chunk) by their magic bytes;
// nothing else is a cover.
CoverFormat cover_format_of(QByteArrayView bytes);

} // namespace zorvik
