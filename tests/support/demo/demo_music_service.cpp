// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/demo/demo_music_service.h"

#include "support/demo/demo_assets.h"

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

} // namespace

DemoMusicService::DemoMusicService(Scheme scheme, int port,
                                   std::function<void(const std::string&)> on_search)
    : server_(scheme, ServerCert::Trusted, port), on_search_(std::move(on_search)) {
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
        if (on_search_) {
            on_search_(keyword);
        }
        res.set_content(search_reply(keyword), "application/json; charset=utf-8");
    });
    for (int k = 1; k <= kDemoSongs; ++k) {
        server_.serve_text("/songs/" + std::to_string(k) + ".mp3", 200, demo_song_mp3(), {},
                           "audio/mpeg");
        server_.serve_text("/covers/" + std::to_string(k) + ".png", 200, demo_cover_png(), {},
                           "image/png");
    }
}

std::string DemoMusicService::search_reply(const std::string& keyword) const {
    std::string reply = R"({"code":200,"data":[)";
    for (int k = 1; k <= kDemoSongs; ++k) {
        reply += k == 1 ? "{" : ",{";
        reply += R"("title":")" + json_escaped(keyword) + " · 第" + std::to_string(k) + R"(首",)";
        reply += R"("author":"演示歌手",)";
        reply += R"("songid":)" + std::to_string(1000 + k) + ",";
        reply += R"("url":")" + server_.url("/songs/" + std::to_string(k) + ".mp3") + R"(",)";
        reply += R"("pic":")" + server_.url("/covers/" + std::to_string(k) + ".png") + R"(",)";
        reply += R"("lrc":")" + json_escaped(demo_lyrics_lrc()) + R"("})";
    }
    reply += R"(],"error":""})";
    return reply;
}

} // namespace zorvik::test
