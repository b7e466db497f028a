// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/demo/demo_music_service.h"

#include "support/demo/demo_assets.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace zorvik::test {

namespace {

// A JSON string's contents: quotes, backslashes and control characters escaped.
std::string json_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

// Seconds since the Unix epoch by the system clock. The expiry written into song addresses and the
// check made when a song is fetched both use it, so they compare on the same scale.
std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

DemoMusicService::DemoMusicService(
    Scheme scheme, int port, std::function<void(const std::string&, const std::string&)> on_search,
    std::chrono::seconds expire_after)
    : server_(scheme, ServerCert::Trusted, port), on_search_(std::move(on_search)),
      expire_after_(expire_after) {
    // The header check comes before the input check, so a request without the header gets the HTML
    // page even when "input" is missing too.
    server_.on("POST", "/music", [this](const httplib::Request& req, httplib::Response& res) {
        // Services of this kind answer JSON only to requests made from a script.
        if (req.get_header_value("X-Requested-With") != "XMLHttpRequest") {
            res.set_content("<!DOCTYPE html><html><body>音乐搜索服务</body></html>",
                            "text/html; charset=utf-8");
            return;
        }
        if (!req.has_param("input")) {
            res.status = 400;
            res.set_content(R"({"code":400,"data":[],"error":"缺少 input"})",
                            "application/json; charset=utf-8");
            return;
        }
        const std::string keyword = req.get_param_value("input");
        const std::string page = req.get_param_value("page");
        // Runs before the reply is built, on the server's thread, and also for pages that will
        // turn out empty.
        if (on_search_) {
            on_search_(keyword, page);
        }
        // A page that is no number is no page of results.
        char* end = nullptr;
        // Any page that does not parse cleanly as 1 to kDemoPages is turned into kDemoPages + 1,
        // which search_reply answers with an empty data list. "2" gives songs 11 to 20; "", "0",
        // "4" and "2x" (end stops at 'x') all give none.
        const long number = std::strtol(page.c_str(), &end, 10);
        const bool valid = !page.empty() && *end == '\0' && number >= 1 && number <= kDemoPages;
        res.set_content(search_reply(keyword, valid ? static_cast<int>(number) : kDemoPages + 1),
                        "application/json; charset=utf-8");
    });
    // Built once; each song handler gets its own copy of the song through the by-value capture.
    const std::string song = demo_song_mp3();
    const std::string cover = demo_cover_png();
    // One route per song number, 1 to 30 with 3 pages of 10, so every address a reply hands out
    // has a handler and no higher number does.
    for (int k = 1; k <= kDemoPages * kDemoPageSongs; ++k) {
        server_.on("GET", "/songs/" + std::to_string(k) + ".mp3",
                   [song](const httplib::Request& req, httplib::Response& res) {
                       // Without "expires" the song is always served. An empty or non-numeric
                       // value parses to 0 or leaves end short of the terminator, so it is
                       // answered 403 just like a time that has passed.
                       if (req.has_param("expires")) {
                           char* end = nullptr;
                           const std::string expires = req.get_param_value("expires");
                           const long long until = std::strtoll(expires.c_str(), &end, 10);
                           if (*end != '\0' || unix_now() > until) {
                               res.status = 403;
                               res.set_content("<html><body>地址已过期</body></html>",
                                               "text/html; charset=utf-8");
                               return;
                           }
                       }
                       res.set_content(song, "audio/mpeg");
                   });
        server_.serve_text("/covers/" + std::to_string(k) + ".png", 200, cover, {}, "image/png");
    }
}

std::string DemoMusicService::search_reply(const std::string& keyword, int page) const {
    std::string reply = R"({"code":200,"data":[)";
    if (page < 1 || page > kDemoPages) {
        return reply + R"(],"error":""})";
    }
    // Worked out once per reply, so every song on a page carries the same deadline; empty when
    // expire_after_ is zero.
    const std::string expiry =
        expire_after_.count() > 0 ? "?expires=" + std::to_string(unix_now() + expire_after_.count())
                                  : std::string();
    // Song numbers run on across pages: page 3 starts at (3 - 1) * 10 + 1 = 21 and ends at 30.
    const int first = (page - 1) * kDemoPageSongs + 1;
    for (int k = first; k < first + kDemoPageSongs; ++k) {
        reply += k == first ? "{" : ",{";
        reply += R"("title":")" + json_escaped(keyword) + " · 第" + std::to_string(k) + R"(首",)";
        reply += R"("author":"演示歌手",)";
        // Song number 23 gets songid 1023.
        reply += R"("songid":)" + std::to_string(1000 + k) + ",";
        reply +=
            R"("url":")" + server_.url("/songs/" + std::to_string(k) + ".mp3") + expiry + R"(",)";
        reply += R"("pic":")" + server_.url("/covers/" + std::to_string(k) + ".png") + R"(",)";
        // Escaped because the LRC text holds newlines, which must not stand raw inside a JSON
        // string.
        reply += R"("lrc":")" + json_escaped(demo_lyrics_lrc()) + R"("})";
    }
    reply += R"(],"error":""})";
    return reply;
}

} // namespace zorvik::test
