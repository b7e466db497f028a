// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A music-search service that speaks the protocol of docs/music-service.md, on 127.0.0.1:
// for trying the song page without a service of one's own, and for the smoke tests.
//
//   POST /music   form fields input, filter, type, page; with "X-Requested-With:
//                 XMLHttpRequest" it answers {"code":200,"data":[...],"error":""}: pages 1 to
//                 kDemoPages hold kDemoPageSongs songs each, named after the keyword as
//                 received ("<input> · 第k首", k counting on over the pages, by "演示歌手",
//                 with "pic" and "lrc"); any later page holds none. Else an HTML page. A
//                 request without "input" gets status 400 and {"code":400,"data":[],...}.
//   GET /songs/<k>.mp3   demo_song_mp3(): about a second of silence, no tag. With an expiry
//                 time set, the addresses handed out carry "?expires=<unix time>" and answer
//                 403 once that time has passed, as signed addresses do.
//   GET /covers/<k>.png  demo_cover_png()

#include "support/server/test_server.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace zorvik::test {

inline constexpr int kDemoPageSongs = 10;
inline constexpr int kDemoPages = 3;

class DemoMusicService final {
public:
    // Plain http unless told otherwise (https uses the test CA's certificate); `port` 0 lets
    // the OS pick one. `on_search` hears each search's keyword and page as received (from the
    // server's thread). Song addresses expire `expire_after` after they were handed out; zero:
    // never.
    explicit DemoMusicService(
        Scheme scheme = Scheme::Http, int port = 0,
        std::function<void(const std::string& keyword, const std::string& page)> on_search = {},
        std::chrono::seconds expire_after = std::chrono::seconds(0));
    DemoMusicService(const DemoMusicService&) = delete;
    DemoMusicService& operator=(const DemoMusicService&) = delete;

    bool ok() const { return server_.ok(); }
    // The address a user gives Zorvik: base address and "/music".
    std::string endpoint() const { return server_.url("/music"); }
    LocalServer& server() { return server_; }

    // The reply to a search for `keyword` (UTF-8), page `page`, as the service sends it.
    std::string search_reply(const std::string& keyword, int page = 1) const;

private:
    LocalServer server_;
    std::function<void(const std::string&, const std::string&)> on_search_;
    std::chrono::seconds expire_after_;
};

} // namespace zorvik::test
