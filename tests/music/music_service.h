// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A local stand-in for the music-search service, over HTTPS with the trusted test CA.
//
// POST /music answers like the real service: JSON {"code":200,"data":[...],"error":""} for a
// request that says it comes from a script (X-Requested-With), an HTML page otherwise. Each
// request is recorded (LocalServer::requests()). Songs' files:
//   /songs/small.mp3     kSmallSong, zero bytes included
//   /songs/large.mp3     generated_body(kLargeSongBytes), with a length
//   /songs/chunked.mp3   generated_body(kLargeSongBytes), chunked, no length
//   /songs/halfway.mp3   announces 200000 bytes, breaks off after 100000
//   /songs/missing.mp3   404 with a page
//   /songs/forbidden.mp3 403, as an expired signed address answers
//   /songs/gone.mp3      410
//   /songs/stalled.mp3   sends 65536 bytes of a larger body, then waits (release_stalls())

#include "support/server/test_server.h"
#include "support/trust_test_ca.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::test {

inline constexpr char kSmallSongBytes[] = "ID3\x03\x00\x00 small song \xff\xfe\x00 end";
inline const std::string kSmallSong(kSmallSongBytes, sizeof kSmallSongBytes - 1);
inline constexpr std::size_t kLargeSongBytes = 3u * 1024u * 1024u + 17u;
inline constexpr std::size_t kStalledSongFirstBytes = 65536;

// The members of one element of "data", as the service writes them.
inline std::string song(const std::string& title, const std::string& author,
                        const std::string& songid, const std::string& url) {
    return R"("title":")" + title + R"(","author":")" + author + R"(","songid":)" + songid +
           R"(,"url":")" + url + R"(","pic":"","lrc":"[00:00.00]")";
}

class MusicService final {
public:
    MusicService() {
        server_.on("POST", "/music", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("X-Requested-With") != "XMLHttpRequest") {
                res.set_content("<!DOCTYPE html><html><body>music</body></html>", "text/html");
                return;
            }
            std::unique_lock lock(mutex_);
            // A held page answers once released (or after half a minute, whatever happens).
            if (held_.count(req.get_param_value("page")) != 0) {
                released_.wait_for(lock, std::chrono::seconds(30),
                                   [&] { return held_.count(req.get_param_value("page")) == 0; });
            }
            const auto page = pages_.find(req.get_param_value("page"));
            const auto& [status, body] = page != pages_.end() ? page->second : reply_;
            res.status = status;
            res.set_content(body, "application/json; charset=utf-8");
        });
        server_.serve_text("/songs/small.mp3", 200, kSmallSong, {}, "audio/mpeg");
        server_.serve_generated("/songs/large.mp3", kLargeSongBytes);
        server_.serve_generated("/songs/chunked.mp3", kLargeSongBytes, true);
        server_.serve_text("/songs/missing.mp3", 404, "<html>not found</html>", {}, "text/html");
        server_.serve_text("/songs/forbidden.mp3", 403, "<html>expired</html>", {}, "text/html");
        server_.serve_text("/songs/gone.mp3", 410, "<html>gone</html>", {}, "text/html");
        server_.serve_stall_mid_body("/songs/stalled.mp3", kStalledSongFirstBytes,
                                     std::chrono::seconds(30));
        server_.on("GET", "/songs/halfway.mp3",
                   LocalServer::cut_short(200000, 100000, "audio/mpeg"));
        set_songs({});
    }
    ~MusicService() {
        release_pages();
        server_.release_stalls();
    }
    MusicService(const MusicService&) = delete;
    MusicService& operator=(const MusicService&) = delete;

    bool ok() const { return server_.ok() && test_certificates().ok; }
    QString endpoint() const { return QString::fromStdString(server_.url("/music")); }
    std::string song_url(const std::string& name) const { return server_.url("/songs/" + name); }
    LocalServer& server() { return server_; }

    // The reply to the next searches, for every page: the service's envelope around these
    // elements' members (written into the JSON as they stand, so a test can leave members out
    // or retype them). Forgets the replies of single pages.
    void set_songs(const std::vector<std::string>& songs) { set_reply(200, envelope(songs)); }
    // Any status and body, for every page.
    void set_reply(int status, std::string body) {
        const std::lock_guard lock(mutex_);
        pages_.clear();
        reply_ = {status, std::move(body)};
    }
    // The reply to one page (the form's field "page"), before the one for every page.
    void set_page(int page, const std::vector<std::string>& songs) {
        set_page_reply(page, 200, envelope(songs));
    }
    void set_page_reply(int page, int status, std::string body) {
        const std::lock_guard lock(mutex_);
        pages_[std::to_string(page)] = {status, std::move(body)};
    }

    // Requests for `page` wait until release_pages().
    void hold_page(int page) {
        const std::lock_guard lock(mutex_);
        held_.insert(std::to_string(page));
    }
    void release_pages() {
        {
            const std::lock_guard lock(mutex_);
            held_.clear();
        }
        released_.notify_all();
    }

    static std::string envelope(const std::vector<std::string>& songs) {
        std::string body = R"({"code":200,"data":[)";
        for (std::size_t i = 0; i < songs.size(); ++i) {
            body += (i == 0 ? "{" : ",{") + songs[i] + "}";
        }
        body += R"(],"error":""})";
        return body;
    }

    std::vector<RecordedRequest> searches() const {
        std::vector<RecordedRequest> found;
        for (RecordedRequest& request : server_.requests()) {
            if (request.path == "/music") {
                found.push_back(std::move(request));
            }
        }
        return found;
    }
    std::size_t fetches_of(const std::string& name) const {
        std::size_t n = 0;
        for (const RecordedRequest& request : server_.requests()) {
            n += request.path == "/songs/" + name ? 1 : 0;
        }
        return n;
    }

private:
    TrustTestCa trust_ca_;
    // Before the server, so they outlive its handler threads.
    mutable std::mutex mutex_;
    std::pair<int, std::string> reply_{200, ""};
    std::map<std::string, std::pair<int, std::string>> pages_;
    std::set<std::string> held_;
    std::condition_variable released_;
    LocalServer server_{Scheme::Https};
};

} // namespace zorvik::test
