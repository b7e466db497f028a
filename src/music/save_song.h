// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What happens to one song from its address to its file, the same for the download window and
// the batch window: streamed to a temporary file beside the target, its type told by its first
// bytes (at a proposed place the name's extension follows it), any file in the way replaced
// only when the caller says so, the cover fetched, the tags written, then the rename and the
// lyrics file beside it. Nothing is half-written when it fails or is stopped.
//
// A song whose address answers 403, 404 or 410 may have had a signed address that expired:
// save_song_asking_again asks the service once more for the page that listed it and tries the
// new address once.

#include "music/download_state.h"
#include "platform/download.h"
#include "text/text.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace zorvik {

struct SongToSave final {
    // The song's address as the service gave it.
    Text address;
    // Where it goes. At a proposed place (`proposed`) the extension follows what arrived; a
    // place the user typed or chose stays as it is.
    QString target;
    bool proposed = true;
    // The song's own tags: title, author, cover and lyrics.
    Text title;
    Text author;
    SongExtras extras;
    // False: saved exactly as served, with no tags, cover or lyrics file.
    bool write_tags = true;
    // The bytes a broken try left, kept by the window for the next one (download_to_file's
    // resume); null: every try starts from the first byte.
    PartialDownload* resume = nullptr;
};

struct SaveSongHooks final {
    // Bytes of the song so far, and its size when announced.
    DownloadProgress progress;
    // The whole song is here; its tags, cover and name come next.
    std::function<void()> finishing;
    // Asked between polls, also while the cover arrives; true stops everything.
    std::function<bool()> cancelled;
    // Asked, once the song is here and under its final name, whether the files at `paths`
    // (which exist: the song's place, its lyrics file) may be replaced; false keeps them and
    // saves nothing. May pump events. Left empty: never replace.
    std::function<bool(const QStringList& paths)> may_replace;
    // The address was asked for again and `song` now holds the new one (save_song_asking_again).
    std::function<void()> address_renewed;
};

struct SavedSong final {
    bool ok = false;
    // Nothing was saved because the caller would not have a file replaced, or stopped it:
    // nothing to tell the user.
    bool declined = false;
    // Why it failed, for timed_notice; empty when ok or declined.
    Text message;
    // The last HTTP status of the song's address; 0 when no response arrived.
    long status = 0;
    // Where the song went.
    QString saved_path;
    // What could not be added to a saved song ("封面未能加入", "歌词文件未能保存").
    QStringList shortfalls;
};

// Pumps events: the caller's widget may be gone when this returns.
SavedSong save_song(const SongToSave& song, const SaveSongHooks& hooks);

// A status that may mean a signed address has expired.
bool address_may_have_expired(long status);

// save_song, and when the address answers 403, 404 or 410 and `record` came from a search:
// the service is asked once more for the page that listed the song, the address of the song
// with the same id, title and author replaces the record's, and the song is tried once more.
// A second failure of that kind, or a song missing from the new reply, says that the address
// has expired and the song must be searched for again.
// Pumps events: the caller's widget may be gone when this returns.
SavedSong save_song_asking_again(SongToSave song, const SongHandle& record,
                                 const SaveSongHooks& hooks);

// The address that goes on the wire: an ASCII address exactly as the service gave it (a
// signed address breaks when re-escaped); anything else with its non-ASCII characters
// percent-encoded.
std::string request_address(const QString& address);

} // namespace zorvik
