// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A result row's song, and the values the menu item "下载" hands the download window. The
// main window owns the DownloadState; each row of the list owns its song.

#include "text/text.h"

#include <QString>

#include <memory>
#include <string>

namespace zorvik {

// What a service may give beside a song's address (the members "pic" and "lrc").
struct SongExtras final {
    Text cover_url; // the cover picture's address
    Text lyrics;    // LRC text
};

// Where a search was sent: asking the service again for a page of it finds its songs again.
struct SearchOrigin final {
    QString endpoint;
    Text keyword;
    std::string type; // "netease" or "kugou"
};

// One song as a search listed it. Its row holds it, and every window opened for the row
// shares it, so that an address asked for again reaches the row too; no index into another
// list is ever needed to find a row's song.
struct SongRecord final {
    Text title;
    Text author;
    Text songid; // as the list shows it
    Text url;
    SongExtras extras;
    // The search and its page that listed the song; null for a song from nowhere (tests).
    std::shared_ptr<const SearchOrigin> origin;
    int page = 0;
};
using SongHandle = std::shared_ptr<SongRecord>;

struct DownloadState {
    // What the download window is opened for.
    Text pending_download_url;
    // The file-name part of the default save place.
    Text pending_file_name;
    // The song's title and author as the list shows them, and its extras: its tags.
    Text pending_title;
    Text pending_author;
    SongExtras pending_extras;
    // The row's own song, when it came from a search: an expired address is asked for again
    // through it.
    SongHandle pending_song;
    // From the settings file (write_tags): false saves songs exactly as served, with no tags,
    // cover or lyrics file.
    bool write_tags = true;
};

} // namespace zorvik
