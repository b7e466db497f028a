// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The tags Zorvik writes into a downloaded song over TagLib: title, artist, a front cover and
// unsynchronised lyrics (what the song is and its names: song_type.h).
//
// Tags go into the file before it gets its final name, so the caller writes them into the
// finished temporary file and renames it afterwards. Zorvik only fills what the file lacks:
// whatever the served file carries already is kept. Nothing here shows anything to the user
// or pumps events; tagging costs at most one rewrite of the file.

#include "music/song_type.h"
#include "text/text.h"

#include <QByteArray>
#include <QString>

namespace zorvik {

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
