// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostile/hostile_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zorvik::test {
namespace {

// The request body read before the script runs is capped at 16 MiB.
constexpr std::size_t kMaxRequestBody = 16 * 1024 * 1024;

} // namespace

// The connection never closes fd; serve() closes it once the script returns.
HostileConnection::HostileConnection(int fd, int wake_fd, RawRequest request)
    : fd_(fd), wake_fd_(wake_fd), request_(std::move(request)) {}

// Loops until every byte has been sent, waiting for the socket to become writable or for the wake
// fd first. MSG_NOSIGNAL turns a vanished client into an error instead of SIGPIPE. EAGAIN and
// EINTR try again; a return of 0 or any other error gives false.
bool HostileConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (reset_ || !wait_for(fd_, POLLOUT, wake_fd_, -1)) {
            return false;
        }
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        // Counts the bytes the kernel accepted; bytes_sent() reports this total.
        sent_ += static_cast<std::size_t>(n);
    }
    return true;
}

// Polls only the wake fd and works out the time left on each round. A poll that returns early with
// -1 then waits for what remains: a 200 ms pause interrupted at 80 ms polls again for about 120
// ms. Any readiness on the wake fd returns false.
bool HostileConnection::pause(std::chrono::milliseconds how_long) {
    pollfd wake = {wake_fd_, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + how_long;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // duration_cast truncates, so less than 1 ms left counts as done.
        if (left.count() <= 0) {
            return true;
        }
        const int n = ::poll(&wake, 1, static_cast<int>(left.count()));
        if (n > 0) {
            return false;
        }
    }
}

// The reset itself happens at the close() in serve(). reset_ makes later sends fail and makes
// serve() skip shutdown(), which would send a FIN first.
void HostileConnection::reset() {
    // A zero linger time makes close() send RST.
    const linger hard = {1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    reset_ = true;
}

// The acceptor starts only when the socket got a port. Each accepted fd gets its own thread, and
// the mutex guards the list and the count against readers on other threads.
HostileServer::HostileServer(Script script) : script_(std::move(script)) {
    if (ok()) {
        acceptor_ = std::thread([this] {
            socket_.accept_until_woken([this](int conn) {
                std::lock_guard lock(mutex_);
                ++connection_count_;
                connections_.emplace_back([this, conn] { serve(conn); });
            });
        });
    }
}

// The wake comes first, so the accept loop and any script blocked in send() or pause() return
// before the joins.
HostileServer::~HostileServer() {
    socket_.wake();
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    // The acceptor has ended, so the list no longer grows.
    for (std::thread& t : connections_) {
        t.join();
    }
}

std::string HostileServer::url(std::string_view path_and_query) const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path_and_query);
}

void HostileServer::set_script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

std::size_t HostileServer::connection_count() const {
    std::lock_guard lock(mutex_);
    return connection_count_;
}

// If the request head cannot be read, no script runs and the fd is only closed.
void HostileServer::serve(int fd) {
    RawRequest request;
    RequestReader reader(fd, socket_.wake_fd());
    if (reader.read_head(request)) {
        reader.read_body(request, kMaxRequestBody);
        Script script;
        {
            std::lock_guard lock(mutex_);
            // Copied under the lock, so a set_script() call during a running script leaves that
            // script unchanged.
            script = script_;
        }
        HostileConnection connection(fd, socket_.wake_fd(), std::move(request));
        script(connection);
        // An orderly shutdown sends FIN only when no reset was asked for.
        if (!connection.reset_) {
            ::shutdown(fd, SHUT_WR);
        }
    }
    ::close(fd);
}

// Pauses after every byte, including the last. For example, 3 bytes every 100 ms take about 300
// ms, and the script stops as soon as send or pause fails.
HostileServer::Script trickle(std::string bytes, std::chrono::milliseconds every) {
    return [bytes = std::move(bytes), every](HostileConnection& c) {
        for (const char byte : bytes) {
            if (!c.send(std::string_view(&byte, 1)) || !c.pause(every)) {
                return;
            }
        }
    };
}

HostileServer::Script endless(std::string head, std::string piece) {
    return [head = std::move(head), piece = std::move(piece)](HostileConnection& c) {
        if (!c.send(head)) {
            return;
        }
        // Ends only when send fails: the client went away or the server is stopping.
        while (c.send(piece)) {
        }
    };
}

HostileServer::Script reply(std::string bytes) {
    return [bytes = std::move(bytes)](HostileConnection& c) { c.send(bytes); };
}

// reset() runs even when the send failed.
HostileServer::Script reply_then_reset(std::string bytes) {
    return [bytes = std::move(bytes)](HostileConnection& c) {
        if (c.send(bytes)) {
            // Lets the bytes reach the client before the reset throws away what is unsent.
            c.pause(std::chrono::milliseconds(200));
        }
        c.reset();
    };
}

// Reserving once avoids growing the string piece by piece; a times of 0 gives an empty string.
std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// The length is counted in bytes: a body of "{}" gives "Content-Length: 2".
std::string ok_reply(std::string_view content_type, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(content_type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace zorvik::test
