// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/server/test_server.h"

#include <algorithm>
#include <cctype>

namespace zorvik::test {

namespace {

// Names differ in length means no match at once; otherwise each byte pair is compared after
// std::tolower, with the cast to unsigned char keeping bytes above 0x7F out of the negative range
// tolower does not accept. So "content-type" matches "Content-Type" but not "Content-Types".
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// cpp-httplib files the peer's addresses among the request headers; they never were on the wire.
bool is_pseudo_header(const std::string& name) {
    // Exact, case-sensitive comparison: these four names are the only ones left out of a
    // RecordedRequest.
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

// Builds the recorded copy that both dispatch and serve_echo use, so the echo body and requests()
// agree on what arrived.
RecordedRequest record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path;
    // The query is the raw text after the first '?': "/echo?a=1&b=2" gives "a=1&b=2", "/echo?"
    // gives "", and a target without '?' leaves it empty.
    if (auto q = req.target.find('?'); q != std::string::npos) {
        r.query = req.target.substr(q + 1);
    }
    // Headers keep the order in which req.headers iterates; only the pseudo headers are dropped.
    for (const auto& [name, value] : req.headers) {
        if (!is_pseudo_header(name)) {
            r.headers.emplace_back(name, value);
        }
    }
    r.body = req.body;
    return r;
}

// 65536 bytes: the most any single sink.write in serve_generated sends, and the length of the
// reusable generated piece less its 26-byte margin.
constexpr std::size_t kPiece = 64 * 1024;

} // namespace

// Returns the first match in stored order. An absent header and one with an empty value both give
// "", so a test that must tell them apart uses has_header.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (same_name(n, name)) {
            return v;
        }
    }
    return {};
}

bool RecordedRequest::has_header(std::string_view name) const {
    return header_count(name) > 0;
}

// Counts every entry whose name matches case-insensitively, so a repeated header is counted once
// per occurrence.
std::size_t RecordedRequest::header_count(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(
        headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); }));
}

// Each failure (no certificates, an invalid server, a failed bind) returns early with port_ still
// 0, so ok() is false and no thread exists for the destructor to join.
LocalServer::LocalServer(Scheme scheme, ServerCert cert, int port_wanted) : scheme_(scheme) {
    if (scheme == Scheme::Https) {
        const TestCertificates& certs = test_certificates();
        if (!certs.ok) {
            return;
        }
        const CertKeyFiles& files = certs.files(cert);
        // The server presents the PEM pair chosen by `cert`; the files are made once per process
        // by test_certificates().
        server_ =
            std::make_unique<httplib::SSLServer>(files.cert_file.c_str(), files.key_file.c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // For Https this is false when the certificate or key could not be loaded.
    if (!server_->is_valid()) {
        return;
    }
    // Bounds how long the destructor waits for a client that keeps its connection open.
    server_->set_keep_alive_timeout(1);
    // Without it a reused connection waits on a delayed ACK (~40 ms) before each reply.
    server_->set_tcp_nodelay(true);

    // Every method and path goes through dispatch, so recording and route lookup happen under one
    // lock and routes added later take effect without touching the httplib server.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        dispatch(req, res);
    };
    // The ".*" pattern hands every path to dispatch, which does the exact path match itself. HEAD
    // has no registration of its own; dispatch looks it up as GET.
    const std::string any = ".*";
    server_->Get(any, handler);
    server_->Post(any, handler);
    server_->Put(any, handler);
    server_->Patch(any, handler);
    server_->Delete(any, handler);
    server_->Options(any, handler);

    // With port 0, bind_to_any_port returns the port the OS chose, or a value below 1 on failure;
    // with a fixed port, bind_to_port only says whether it worked, so success maps to that port
    // and failure to -1.
    const int port = port_wanted == 0
                         ? server_->bind_to_any_port("127.0.0.1")
                         : (server_->bind_to_port("127.0.0.1", port_wanted) ? port_wanted : -1);
    if (port <= 0) {
        return;
    }
    // listen_returned_ lets the destructor's wait end even when the accept loop exits without ever
    // reporting it was running.
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        listen_returned_ = true;
    });
    // stop() is a no-op until the accept loop runs, so the destructor must not race ahead of it.
    // The socket already listens, so no client has to wait for this.
    for (int i = 0; i < 500 && !server_->is_running(); ++i) {
        // Waits at most 500 rounds of 2 ms, about one second. If the loop has still not started,
        // the constructor goes on and the destructor waits instead.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Set last, so ok() turns true only once the bind has worked and the thread has been started.
    port_ = port;
}

// ending_ is raised and broadcast before stop(), so handlers sitting in stall() return at once;
// otherwise join would wait out each handler's max_wait.
LocalServer::~LocalServer() {
    {
        std::lock_guard lock(stall_mutex_);
        ending_ = true;
    }
    stall_cv_.notify_all();
    if (thread_.joinable()) {
        // Covers the case where the constructor's one-second wait ran out before the accept loop
        // started.
        while (!server_->is_running() && !listen_returned_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        server_->stop();
        thread_.join();
    }
}

// When the server did not start, port_ is 0 and the URL ends in ":0".
std::string LocalServer::base_url() const {
    return (scheme_ == Scheme::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") +
           std::to_string(port_);
}

std::string LocalServer::url(std::string_view path_and_query) const {
    return base_url() + std::string(path_and_query);
}

// Methods compare exactly and case-sensitively. An empty method is a key of its own, so on({},
// "/a", h1) and on("GET", "/a", h2) coexist rather than replacing each other.
void LocalServer::on(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(mutex_);
    for (auto& route : routes_) {
        if (route.method == method && route.path == path) {
            route.handler = std::move(handler);
            return;
        }
    }
    routes_.push_back({std::move(method), std::move(path), std::move(handler)});
}

// The handler is copied out under mutex_ and run after the lock is released, so a stalling handler
// does not block other requests, on() or requests(). The request is recorded before lookup, so 404
// requests are recorded too.
void LocalServer::dispatch(const httplib::Request& req, httplib::Response& res) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(record(req));
        // Maps HEAD to GET for the lookup only; the recorded method stays "HEAD".
        const std::string method = req.method == "HEAD" ? "GET" : req.method;
        // An exact method beats "any".
        for (const auto& route : routes_) {
            if (route.path != req.path) {
                continue;
            }
            // With routes ("", "/a", h1) then ("POST", "/a", h2), a POST breaks out with h2 while
            // a GET keeps h1. Among several "any" routes the first one wins, because !handler
            // guards the fallback.
            if (route.method == method) {
                handler = route.handler;
                break;
            }
            if (route.method.empty() && !handler) {
                handler = route.handler;
            }
        }
    }
    // Reached when no route has the exact path, or when the path exists only under other methods.
    if (!handler) {
        res.status = 404;
        res.set_content("no route", "text/plain");
        return;
    }
    handler(req, res);
}

// Snapshots the generation now, so only releases after this call wake it.
bool LocalServer::stall(std::chrono::milliseconds max_wait) {
    return stall(max_wait, stall_generation());
}

// The predicate form ignores spurious wakeups and returns true at once if the server is ending or
// a release has already passed `generation`. It returns false only when max_wait runs out.
bool LocalServer::stall(std::chrono::milliseconds max_wait, unsigned long generation) {
    std::unique_lock lock(stall_mutex_);
    return stall_cv_.wait_for(lock, max_wait,
                              [&] { return ending_ || stall_generation_ != generation; });
}

unsigned long LocalServer::stall_generation() {
    std::lock_guard lock(stall_mutex_);
    return stall_generation_;
}

// Bumping the counter wakes every stall holding an older generation. A stall that starts
// afterwards takes the new value and waits again.
void LocalServer::release_stalls() {
    {
        std::lock_guard lock(stall_mutex_);
        ++stall_generation_;
    }
    stall_cv_.notify_all();
}

// Built from record(), so the echo omits the pseudo headers, keeps the query inside the target,
// and lists headers in RecordedRequest order. For example "POST /echo?a=1\r\nContent-Length:
// 2\r\n\r\nhi".
void LocalServer::serve_echo(const std::string& path) {
    on({}, path, [](const httplib::Request& req, httplib::Response& res) {
        const RecordedRequest r = record(req);
        std::string out = r.method + " " + r.target + "\r\n";
        for (const auto& [name, value] : r.headers) {
            out += name + ": " + value + "\r\n";
        }
        out += "\r\n";
        out += r.body;
        res.set_content(out, "text/plain");
    });
}

// Status, body, headers and content type are captured by value. The headers are applied with
// set_header in the given order before the body.
void LocalServer::serve_text(const std::string& path, int status, std::string body,
                             std::vector<std::pair<std::string, std::string>> headers,
                             std::string content_type) {
    on({}, path,
       [status, body = std::move(body), headers = std::move(headers),
        content_type = std::move(content_type)](const httplib::Request&, httplib::Response& res) {
           res.status = status;
           for (const auto& [name, value] : headers) {
               res.set_header(name, value);
           }
           res.set_content(body, content_type);
       });
}

// Each value becomes its own Set-Cookie pair, in the given order, and serve_text sets them in that
// order.
void LocalServer::serve_set_cookies(const std::string& path, std::vector<std::string> values) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (auto& v : values) {
        headers.emplace_back("Set-Cookie", std::move(v));
    }
    serve_text(path, 200, "cookies", std::move(headers));
}

void LocalServer::serve_redirect(const std::string& path, int status, std::string location) {
    serve_text(path, status, "moved", {{"Location", std::move(location)}});
}

// The result of stall is ignored, so `body` is sent whether the stall was released, the server is
// ending, or max_wait ran out.
void LocalServer::serve_stall(const std::string& path, std::chrono::milliseconds max_wait,
                              std::string body) {
    on({}, path,
       [this, max_wait, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
           stall(max_wait);
           res.set_content(body, "text/plain");
       });
}

void LocalServer::serve_stall_mid_body(const std::string& path, std::size_t first_bytes,
                                       std::chrono::milliseconds max_wait) {
    // Example with first_bytes 100: total is 116. The provider's first call (offset 0) writes
    // bytes 0–99; the next call (offset 100) stalls, then writes the last 16. With first_bytes 0
    // the very first call stalls.
    on({}, path, [this, first_bytes, max_wait](const httplib::Request&, httplib::Response& res) {
        const std::size_t total = first_bytes + 16;
        // A release after the request arrived counts, also one before the stall began.
        const unsigned long generation = stall_generation();
        res.set_content_provider(total, "application/octet-stream",
                                 [this, first_bytes, total, max_wait, generation](
                                     std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // Rebuilt on each call; byte positions match
                                     // generated_body(total) whatever the offset.
                                     const std::string body = generated_body(total);
                                     if (offset < first_bytes) {
                                         return sink.write(body.data() + offset,
                                                           first_bytes - offset);
                                     }
                                     stall(max_wait, generation);
                                     return sink.write(body.data() + offset, total - offset);
                                 });
    });
}

// The piece is kPiece + 26 bytes long, so a slice that starts at offset % 26 (at most 25) and runs
// for up to kPiece bytes always fits.
void LocalServer::serve_generated(const std::string& path, std::size_t size, bool chunked) {
    on({}, path, [size, chunked](const httplib::Request&, httplib::Response& res) {
        // One piece, reused: byte i depends on i % 26 only and pieces start at multiples of
        // kPiece, so each piece starts at a known phase.
        auto piece = std::make_shared<std::string>(generated_body(kPiece + 26));
        auto slice = [piece](std::size_t offset, std::size_t n) {
            return std::string_view(*piece).substr(offset % 26, n);
        };
        if (chunked) {
            res.set_chunked_content_provider(
                "application/octet-stream",
                [size, slice](std::size_t offset, httplib::DataSink& sink) {
                    // offset counts the bytes already sent. For size 100000 the calls write 65536
                    // bytes, then 34464, then call done().
                    if (offset >= size) {
                        sink.done();
                        return true;
                    }
                    const auto part = slice(offset, std::min(kPiece, size - offset));
                    return sink.write(part.data(), part.size());
                });
        } else {
            // `length` is what is still owed; each call sends at most kPiece of it, and the
            // provider is asked again for the rest.
            res.set_content_provider(
                size, "application/octet-stream",
                [slice](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    const auto part = slice(offset, std::min(kPiece, length));
                    return sink.write(part.data(), part.size());
                });
        }
    });
}

// For size 28 the result is "abcdefghijklmnopqrstuvwxyzab".
std::string LocalServer::generated_body(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        s[i] = static_cast<char>('a' + i % 26);
    }
    return s;
}

// Content-Length announces `announced`. The first provider call writes all `sent` bytes; the next
// call sees offset >= sent and returns false, which ends the reply short of the announced length.
// With sent 0 the first call already returns false.
LocalServer::Handler LocalServer::cut_short(std::size_t announced, std::size_t sent,
                                            std::string content_type) {
    return [announced, sent, content_type = std::move(content_type)](const httplib::Request&,
                                                                     httplib::Response& res) {
        res.set_content_provider(announced, content_type,
                                 [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= sent) {
                                         return false;
                                     }
                                     const std::string piece = generated_body(sent);
                                     return sink.write(piece.data(), piece.size());
                                 });
    };
}

// Returns a copy taken under the lock, so the caller can read it while new requests arrive.
std::vector<RecordedRequest> LocalServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// nullopt when nothing arrived since construction or the last clear_requests().
std::optional<RecordedRequest> LocalServer::last_request() const {
    std::lock_guard lock(mutex_);
    if (requests_.empty()) {
        return std::nullopt;
    }
    return requests_.back();
}

std::size_t LocalServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void LocalServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

} // namespace zorvik::test
