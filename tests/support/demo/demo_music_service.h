// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A music-search service that speaks the protocol of docs/music-service.md, on 127.0.0.1:
// for trying the song page without a service of one's own, and for the smoke tests.
//
//   POST /music   form fields input, filter, type, page; with "X-Requested-With:
//                 XMLHttpRequest" it answers {"code":200,"data":[...],"error":""} with
//                 kDemoSongs songs named after the keyword as received ("<input> · 第k首",
//                 by "演示歌手", with "pic" and "lrc"), else an HTML page. A request without
//                 "input" gets status 400 and {"code":400,"data":[],"error":"..."}.
//   GET /songs/<k>.mp3   demo_song_mp3(): about a second of silence, no tag
//   GET /covers/<k>.png  demo_cover_png()

#include "support/server/test_server.h"

#include <cstddef>
#include <functional>
#include <string>

namespace zorvik::test {

inline constexpr int kDemoSongs = 5;

class DemoMusicService final {
public:
    // Plain http unless told otherwise (https uses the test CA's certificate); `port` 0 lets
    // the OS pick one.
    // `on_search` hears each search's keyword as received (from the server's thread).
    explicit DemoMusicService(Scheme scheme = Scheme::Http, int port = 0,
                              std::function<void(const std::string&)> on_search = {});
    DemoMusicService(const DemoMusicService&) = delete;
    DemoMusicService& operator=(const DemoMusicService&) = delete;

    bool ok() const { return server_.ok(); }
    // The address a user gives Zorvik: base address and "/music".
    std::string endpoint() const { return server_.url("/music"); }
    LocalServer& server() { return server_; }

    // The reply to a search for `keyword` (UTF-8), as the service sends it.
    std::string search_reply(const std::string& keyword) const;

private:
    LocalServer server_;
    std::function<void(const std::string&)> on_search_;
};

} // namespace zorvik::test
