// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// RangeServer: one file served over plain HTTP/1.1 on 127.0.0.1 the way download servers
// serve files (Accept-Ranges, a validator, "Range: bytes=N-" and If-Range answered), with
// faults on request: a reply cut after a number of body bytes (an orderly close, which leaves
// the body short, or a TCP reset), a reply that falls silent, a range answered with the whole
// file, with 416 or with another range, a 206 for a file that changed meanwhile.
//
//     RangeServer server({LocalServer::generated_body(100000), "\"v1\"", "", true});
//     server.add_faults({{RangeServer::Cut::Reset, 40000}});   // the first reply breaks
//     download_to_file(server.url(), target, options);          // 40000 bytes, then a reset
//     download_to_file(server.url(), target, options);          // asks for bytes=40000-
//     server.requests()[1].header("Range");                     // "bytes=40000-"
//
// Connections are served one after another on a background thread, one request each; every
// reply ends its connection. A silent reply ends when the client goes away or the server ends.

#include "support/server/loopback_socket.h"
#include "support/server/raw_listener.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zorvik::test {

struct ServedFile final {
    std::string body;
    // Sent as ETag when not empty, as given (quotes included).
    std::string entity_tag;
    // Sent as Last-Modified when not empty.
    std::string last_modified;
    // "Accept-Ranges: bytes", and ranges answered; without it every request gets the file.
    bool accept_ranges = true;
};

class RangeServer final {
public:
    enum class Cut { None, Close, Reset, Stall };

    // What the server does with one request; the default serves it properly.
    struct Fault final {
        Cut cut = Cut::None;
        // Body bytes sent before the cut; a reply no longer than this is sent whole.
        std::size_t after = 0;
        // A 200 with the whole file, whatever the request asked for.
        bool whole_file = false;
        // A 416 to a range request.
        bool refuse_range = false;
        // A 206 from this offset instead of the one asked for.
        std::optional<std::size_t> start;
        // A 206 although If-Range names another version of the file.
        bool ignore_if_range = false;

        static Fault cut_after(Cut how, std::size_t body_bytes);
        static Fault whole_file_instead();
        static Fault range_refused();
        static Fault range_from(std::size_t start);
        static Fault if_range_ignored();
    };
    // Makes the fault of each request from the request and the body bytes its reply would
    // carry.
    using FaultMaker = std::function<Fault(const RawRequest&, std::size_t body_length)>;

    explicit RangeServer(ServedFile file);
    ~RangeServer();
    RangeServer(const RangeServer&) = delete;
    RangeServer& operator=(const RangeServer&) = delete;

    bool ok() const { return socket_.port() > 0; }
    // Every path serves the file.
    std::string url(std::string_view path_and_query = "/song.mp3") const;

    // The file from the next request on (a new version: give it another validator).
    void set_file(ServedFile file);
    // Faults for the coming requests, one each, in order, before any fault maker's.
    void add_faults(std::vector<Fault> faults);
    void set_fault_maker(FaultMaker maker);

    std::vector<RawRequest> requests() const;
    std::size_t request_count() const;
    // Body bytes written to clients (whole or cut replies alike), and every byte with heads.
    std::uint64_t body_bytes_sent() const;
    std::uint64_t bytes_sent() const;
    // Forgets the requests and zeroes the counts.
    void clear();

private:
    void serve(int fd);

    LoopbackSocket socket_;
    std::thread thread_;

    mutable std::mutex mutex_;
    ServedFile file_;
    std::deque<Fault> faults_;
    FaultMaker maker_;
    std::vector<RawRequest> requests_;
    std::uint64_t body_bytes_sent_ = 0;
    std::uint64_t bytes_sent_ = 0;
};

} // namespace zorvik::test
