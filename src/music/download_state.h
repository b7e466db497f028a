// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program-wide values of the song download, owned by the main window: the search writes
// the addresses, the menu item "下载" the pending ones, the download window reads those.

#include "text/text.h"

#include <vector>

namespace zorvik {

// What a service may give beside a song's address (the members "pic" and "lrc").
struct SongExtras final {
    Text cover_url; // the cover picture's address
    Text lyrics;    // LRC text
};

struct DownloadState {
    // The address of each result row of the latest search, in row order.
    std::vector<Text> download_urls;
    // The cover and lyrics of each row, beside download_urls.
    std::vector<SongExtras> song_extras;
    // What the download window is opened for.
    Text pending_download_url;
    // The file-name part of the default save place.
    Text pending_file_name;
    // The song's title and author as the list shows them, and its extras: its tags.
    Text pending_title;
    Text pending_author;
    SongExtras pending_extras;
    // From the settings file (write_tags): false saves songs exactly as served, with no tags,
    // cover or lyrics file.
    bool write_tags = true;
};

} // namespace zorvik
