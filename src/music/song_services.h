// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The search and the saving of songs as the music page and its windows reach them: through
// the network part (network/), which the program loads on first use, so that libcurl, the
// script engine and TagLib are not loaded before the first search. song_services() comes
// from the network/ target the program is linked with: the program opens the shared library;
// tests link music/ itself.

#include "music/download_state.h"
#include "music/save_song.h"
#include "music/search_request.h"

#include <memory>

namespace zorvik {

// A SearchRequest, made by the network part.
class SongSearch {
public:
    virtual ~SongSearch() = default;
    // SearchRequest::run. Pumps events: the caller's widget may be gone when this returns.
    virtual SearchOutcome run() = 0;
    // SearchRequest::abort.
    virtual void abort() = 0;

protected:
    SongSearch() = default;
    SongSearch(const SongSearch&) = default;
    SongSearch& operator=(const SongSearch&) = default;
};

class SongServices {
public:
    virtual ~SongServices() = default;

    // One request for a page of results. When the network part cannot be loaded, its run()
    // fails with why, naming the library that is missing.
    virtual std::unique_ptr<SongSearch> search(SearchQuery query) = 0;
    // save_song_asking_again. When the network part cannot be loaded, it fails with why,
    // naming the library that is missing.
    // Pumps events: the caller's widget may be gone when this returns.
    virtual SavedSong save_song_asking_again(SongToSave song, const SongHandle& record,
                                             const SaveSongHooks& hooks) = 0;

protected:
    SongServices() = default;
    SongServices(const SongServices&) = default;
    SongServices& operator=(const SongServices&) = default;
};

// Loads the network part on the first call (the program; tests have it linked in). Never
// fails: when the part cannot be loaded, what it returns says so in each call's own failure.
SongServices& song_services();

} // namespace zorvik
