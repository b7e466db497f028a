// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/server/range_server.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace zorvik::test {
namespace {

// Owns one accepted socket and closes it on scope exit; serve() relies on that close coming after
// any SO_LINGER setting, so a reset cut turns into an RST when the Connection ends.
class Connection final {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Writes all of `bytes` unless the client goes or the server ends; what was written.
std::size_t send_some(int fd, int wake_fd, std::string_view bytes) {
    // Counts only bytes the kernel accepted, so a caller can tell a whole head from a partial one
    // by comparing with the size it asked to send.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!wait_for(fd, POLLOUT, wake_fd, -1)) {
            break;
        }
        // MSG_DONTWAIT keeps a send that would block from hanging past the wake pipe, and
        // MSG_NOSIGNAL keeps a client that already left from raising SIGPIPE.
        const ssize_t n =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        // Zero or any other error means the client is gone; the loop stops with the count so far.
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    return sent;
}

// Waits until the client has every byte written so far, so a reset that follows loses none
// of them; gives up when the server ends or after a generous while.
void wait_until_delivered(int fd, int wake_fd) {
    // SIOCOUTQ reports bytes still queued for the client, which includes bytes sent but not yet
    // acknowledged; the loop checks it about once a millisecond, using the 1 ms poll on the wake
    // pipe as its sleep.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int unsent = 0;
    while (::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0 &&
           std::chrono::steady_clock::now() < give_up) {
        pollfd wake = {wake_fd, POLLIN, 0};
        if (::poll(&wake, 1, 1) > 0) {
            return;
        }
    }
}

// Waits until the client goes away (or sends anything) or the server ends.
void wait_for_client_to_leave(int fd, int wake_fd) {
    // The result does not matter: any of readable data, hang-up, wake or error ends the stall the
    // same way.
    static_cast<void>(wait_for(fd, POLLIN | POLLRDHUP, wake_fd, -1));
}

// "bytes=N-" as N; nothing for any other form.
std::optional<std::size_t> open_range(const std::string& value) {
    constexpr std::string_view kUnit = "bytes=";
    // The prefix must match, there must be at least one character between "bytes=" and the final
    // '-', and the value must end in '-', so "bytes=-500" and "bytes=0-99" both give nothing.
    if (value.rfind(kUnit, 0) != 0 || value.size() < kUnit.size() + 2 || value.back() != '-') {
        return std::nullopt;
    }
    std::size_t n = 0;
    // Only the characters between the prefix and the trailing '-' are read; "bytes=40000-" yields
    // 40000.
    for (std::size_t i = kUnit.size(); i + 1 < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') {
            return std::nullopt;
        }
        n = n * 10 + static_cast<std::size_t>(value[i] - '0');
    }
    return n;
}

// The head to send, plus the slice of the file body the reply carries: `length` bytes from
// `start`.
struct Reply final {
    std::string head;
    std::size_t start = 0;
    std::size_t length = 0;
};

Reply reply_for(const RawRequest& request, const ServedFile& file,
                const RangeServer::Fault& fault) {
    const std::size_t size = file.body.size();
    std::optional<std::size_t> from = open_range(request.header("Range"));
    const std::string if_range = request.header("If-Range");
    // An entity tag compares with the ETag, a date with Last-Modified.
    const bool same_version =
        if_range.empty() ||
        if_range == (if_range.front() == '"' ? file.entity_tag : file.last_modified);
    // Dropping the range makes the request a plain 200 for the whole file; with a different
    // If-Range version this is the proper answer unless the fault asks for a 206 anyway.
    if (!file.accept_ranges || fault.whole_file || (!same_version && !fault.ignore_if_range)) {
        from.reset();
    }
    Reply reply;
    std::string status = "200 OK";
    std::string range_line;
    if (from && (fault.refuse_range || *from >= size)) {
        status = "416 Range Not Satisfiable";
        range_line = "Content-Range: bytes */" + std::to_string(size) + "\r\n";
    } else if (from) {
        status = "206 Partial Content";
        // The fault's offset replaces the asked one, clamped to the last byte; for 100000 bytes
        // and "bytes=40000-" the reply is "bytes 40000-99999/100000" with length 60000, or starts
        // at 50000 when range_from(50000) is set.
        reply.start = std::min(fault.start.value_or(*from), size - 1);
        reply.length = size - reply.start;
        range_line = "Content-Range: bytes " + std::to_string(reply.start) + "-" +
                     std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
    } else {
        reply.length = size;
    }
    reply.head = "HTTP/1.1 " + status + "\r\n";
    if (file.accept_ranges) {
        reply.head += "Accept-Ranges: bytes\r\n";
    }
    if (!file.entity_tag.empty()) {
        reply.head += "ETag: " + file.entity_tag + "\r\n";
    }
    if (!file.last_modified.empty()) {
        reply.head += "Last-Modified: " + file.last_modified + "\r\n";
    }
    reply.head += range_line +
                  "Content-Type: audio/mpeg\r\nContent-Length: " + std::to_string(reply.length) +
                  "\r\nConnection: close\r\n\r\n";
    return reply;
}

} // namespace

// Each factory starts from a default Fault and sets one field, so every other behaviour stays
// proper.
RangeServer::Fault RangeServer::Fault::cut_after(Cut how, std::size_t body_bytes) {
    Fault fault;
    fault.cut = how;
    fault.after = body_bytes;
    return fault;
}

RangeServer::Fault RangeServer::Fault::whole_file_instead() {
    Fault fault;
    fault.whole_file = true;
    return fault;
}

RangeServer::Fault RangeServer::Fault::range_refused() {
    Fault fault;
    fault.refuse_range = true;
    return fault;
}

RangeServer::Fault RangeServer::Fault::range_from(std::size_t start) {
    Fault fault;
    fault.start = start;
    return fault;
}

RangeServer::Fault RangeServer::Fault::if_range_ignored() {
    Fault fault;
    fault.ignore_if_range = true;
    return fault;
}

// The thread starts only when the socket was made; the destructor wakes and joins it before
// socket_ is destroyed, since accept_until_woken() must not outlive the socket.
RangeServer::RangeServer(ServedFile file) : file_(std::move(file)) {
    if (ok()) {
        thread_ =
            std::thread([this] { socket_.accept_until_woken([this](int conn) { serve(conn); }); });
    }
}

RangeServer::~RangeServer() {
    if (thread_.joinable()) {
        socket_.wake();
        thread_.join();
    }
}

std::string RangeServer::url(std::string_view path_and_query) const {
    return "http://127.0.0.1:" + std::to_string(socket_.port()) + std::string(path_and_query);
}

void RangeServer::set_file(ServedFile file) {
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
}

void RangeServer::add_faults(std::vector<Fault> faults) {
    std::lock_guard lock(mutex_);
    faults_.insert(faults_.end(), faults.begin(), faults.end());
}

void RangeServer::set_fault_maker(FaultMaker maker) {
    std::lock_guard lock(mutex_);
    maker_ = std::move(maker);
}

std::vector<RawRequest> RangeServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t RangeServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::uint64_t RangeServer::body_bytes_sent() const {
    std::lock_guard lock(mutex_);
    return body_bytes_sent_;
}

std::uint64_t RangeServer::bytes_sent() const {
    std::lock_guard lock(mutex_);
    return bytes_sent_;
}

// Leaves the file, the queued faults and the fault maker as they are.
void RangeServer::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    body_bytes_sent_ = 0;
    bytes_sent_ = 0;
}

void RangeServer::serve(int fd) {
    const Connection conn(fd);
    RawRequest request;
    RequestReader reader(conn.get(), socket_.wake_fd());
    if (!reader.read_head(request)) {
        return;
    }
    // The file is copied, so a new version set meanwhile never changes a reply under way.
    ServedFile file;
    Fault fault;
    {
        std::lock_guard lock(mutex_);
        // The request is recorded before any reply byte goes out, so a client that has just
        // returned may already find it in requests().
        requests_.push_back(request);
        file = file_;
        // Queued faults are used first, oldest first; the maker is consulted only when the queue
        // is empty, and with neither the default Fault serves the request properly.
        if (!faults_.empty()) {
            fault = faults_.front();
            faults_.pop_front();
        } else if (maker_) {
            // Asked with the length of the reply a proper answer would carry.
            const Reply proper = reply_for(request, file, Fault());
            fault = maker_(request, proper.length);
        }
    }
    const Reply reply = reply_for(request, file, fault);
    // A cut applies only when it would shorten the body: with length 60000 and after 40000, 40000
    // bytes go out; with after 60000 or more the reply is sent whole and closed normally.
    const bool cut = fault.cut != Cut::None && fault.after < reply.length;
    const std::string_view body =
        std::string_view(file.body).substr(reply.start, cut ? fault.after : reply.length);
    const std::size_t head_sent = send_some(conn.get(), socket_.wake_fd(), reply.head);
    // When the head could not be written whole, no body is sent, so the counters never hold body
    // bytes without their head.
    const std::size_t body_sent =
        head_sent == reply.head.size() ? send_some(conn.get(), socket_.wake_fd(), body) : 0;
    {
        std::lock_guard lock(mutex_);
        body_bytes_sent_ += body_sent;
        bytes_sent_ += head_sent + body_sent;
    }
    if (!cut) {
        ::shutdown(conn.get(), SHUT_WR);
        return;
    }
    // Every case ends with Connection closing the socket on return.
    switch (fault.cut) {
    case Cut::Reset: {
        wait_until_delivered(conn.get(), socket_.wake_fd());
        // A zero linger time makes close() send RST.
        const linger hard = {1, 0};
        ::setsockopt(conn.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        break;
    }
    case Cut::Stall:
        wait_for_client_to_leave(conn.get(), socket_.wake_fd());
        break;
    case Cut::Close:
    case Cut::None:
        ::shutdown(conn.get(), SHUT_WR);
        break;
    }
}

} // namespace zorvik::test
