// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a downloaded song turned out to be, the name it is saved under, and the tags Zorvik
// writes into it over TagLib: title, artist, a front cover and unsynchronised lyrics.
//
// Tags go into the file before it gets its final name, so the caller writes them into the
// finished temporary file and renames it afterwards. Zorvik only fills what the file lacks:
// whatever the served file carries already is kept. Nothing here shows anything to the user
// or pumps events; tagging costs at most one rewrite of the file.

#include "text/text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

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

// The lyrics file's content: LRC text given as Text, as UTF-8 without a byte-order mark (a
// leading one in the text is dropped), every line end kept as given.
QByteArray lyrics_file_bytes(const Text& lrc);

// What Zorvik has for a song. Empty or blank fields are not written.
struct SongTags final {
    Text title;
    Text artist;
    // The picture's bytes as fetched; used only when JPEG or PNG.
    QByteArray cover;
    // LRC text, embedded as unsynchronised lyrics.
    Text lyrics;
};

enum class TagStatus {
    Written,        // at least one field went in
    NothingMissing, // the file carries every field there was to give: untouched
    NotTaggable,    // Unknown or OggOther: untouched
    CannotOpen,     // TagLib cannot read it as its type, or it cannot be written: untouched
    WriteFailed,    // saving failed part-way: the file may be damaged and must not be kept
};

enum class CoverOutcome {
    NotGiven,       // no cover bytes
    Embedded,       // went in as the front cover
    AlreadyPresent, // the file carries a picture of its own, which is kept
    NotAnImage,     // the bytes are neither JPEG nor PNG
    FileNotTagged,  // a good picture, but the file took no tags (see TagStatus)
};

struct SongTagResult final {
    SongType type = SongType::Unknown;
    TagStatus status = TagStatus::NotTaggable;
    // The fields Zorvik filled in; a field the file carried already is not counted.
    bool title_written = false;
    bool artist_written = false;
    bool lyrics_written = false;
    CoverOutcome cover = CoverOutcome::NotGiven;

    // The file holds exactly the bytes it held before the call.
    bool file_unchanged() const {
        return status != TagStatus::Written && status != TagStatus::WriteFailed;
    }
    // A cover was given but the song has none from it nor of its own.
    bool cover_missing() const {
        return cover == CoverOutcome::NotAnImage || cover == CoverOutcome::FileNotTagged;
    }
};

// Writes the missing fields of `tags` into the file at `path` (its type told by its bytes, not
// its name). MP3 gets an ID3v2.3 tag with UTF-16 text; a served ID3v2.4 tag is saved as 2.3
// unless it holds a frame 2.3 has no place for, then it stays 2.4 so nothing of it is lost.
// An ID3v1 or APE tag is left as it is. FLAC, Ogg Vorbis, Opus and FLAC in Ogg get Xiph
// comments (TITLE, ARTIST, LYRICS) and a picture block; MP4 gets ©nam, ©ART, covr, ©lyr.
// Never throws.
SongTagResult write_song_tags(const QString& path, const SongTags& tags);

} // namespace zorvik
