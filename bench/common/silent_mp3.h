// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A song for the benchmarks that serve or save one: silent MPEG-1 Layer III frames (128 kbit/s,
// 44.1 kHz, mono), a header and zeros, 417 bytes each.

#include <cstddef>
#include <string>

namespace zorvik::bench {

// Whole frames until the song holds at least `size` bytes; with `exact`, cut at `size`.
inline std::string silent_mp3(std::size_t size, bool exact = false) {
    std::string frame(417, '\0');
    frame[0] = static_cast<char>(0xFF);
    frame[1] = static_cast<char>(0xFB);
    frame[2] = static_cast<char>(0x90);
    frame[3] = static_cast<char>(0xC4);
    std::string song;
    song.reserve(size + frame.size());
    while (song.size() < size) {
        song += frame;
    }
    if (exact) {
        song.resize(size);
    }
    return song;
}

} // namespace zorvik::bench
