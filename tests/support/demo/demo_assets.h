// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Media the demo music-search service can serve, made in code so no sample file comes from
// elsewhere: a short silent song, a cover picture and lyrics.

#include <string>

namespace zorvik::test {

// About one second of silence as plain MPEG-1 Layer III frames (32 kbit/s, 48 kHz, mono),
// with no tag of any kind.
std::string demo_song_mp3();

// A 128 x 128 PNG picture: a gradient with a record on it.
std::string demo_cover_png();

// A few lines of LRC lyrics in UTF-8, "\n" line ends, no byte-order mark.
std::string demo_lyrics_lrc();

} // namespace zorvik::test
