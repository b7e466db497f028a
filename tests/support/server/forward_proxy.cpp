// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/server/forward_proxy.h"

#include "support/server/raw_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace zorvik::test {

namespace {

// A connection is given up when silent this long; tests end long before.
constexpr int kIdleMs = 30000;

// Owns one descriptor and closes it when destroyed; -1 means none. Copying is deleted so a
// descriptor is closed once.
class Fd final {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// Loops because send may take only part of the data. MSG_NOSIGNAL makes a write to a peer that has
// gone fail with an error instead of raising SIGPIPE in the test process.
bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Exactly `count` bytes, or false when the peer went, fell silent or the proxy ends.
bool read_exact(int fd, int wake_fd, std::size_t count, std::string& out) {
    out.clear();
    // Each recv asks for no more than is still missing, so no byte of the next SOCKS message is
    // taken; nothing is kept between calls for leftovers.
    while (out.size() < count) {
        if (!wait_for(fd, POLLIN, wake_fd, kIdleMs)) {
            return false;
        }
        char buf[512];
        const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, count - out.size()), 0);
        if (n <= 0) {
            return false;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// Every service host is 127.0.0.1 here; only the port counts.
int connect_local(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Copies bytes both ways until either side closes or the proxy ends.
void relay(int a, int b, int wake_fd) {
    // Ends on a poll error, on 30 s with neither side sending, or when the wake pipe is readable.
    for (;;) {
        pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        const int n = ::poll(fds, 3, kIdleMs);
        if (n <= 0 || fds[2].revents != 0) {
            return;
        }
        // Data read from one side goes to the other. A recv of 0 means that side closed, and that
        // ends the whole relay, both directions.
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            char buf[16384];
            const ssize_t got = ::recv(fds[i].fd, buf, sizeof buf, 0);
            if (got <= 0 ||
                !send_all(fds[1 - i].fd, std::string_view(buf, static_cast<std::size_t>(got)))) {
                return;
            }
        }
    }
}

// "host:port" (IPv6 in brackets) -> port; 0 when there is none.
int port_of(std::string_view authority) {
    // The last colon is taken, and if a ']' follows it, the colon sits inside an IPv6 literal.
    // "music.zorvik.test:8080" gives 8080, "[::1]" gives 0 and "[::1]:443" gives 443; a
    // non-numeric port also gives 0 through atoi.
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos || authority.find(']', colon) != std::string_view::npos) {
        return 0;
    }
    return std::atoi(std::string(authority.substr(colon + 1)).c_str());
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char keeps tolower away from negative values for bytes above 0x7f.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Base64 takes 4 characters for every started group of 3 bytes, plus one for the terminating NUL
// EVP_EncodeBlock writes; the resize to the returned length drops it. "u:p" (3 bytes) gets a
// buffer of 5 and 4 encoded characters.
std::string basic(const std::string& user, const std::string& password) {
    const std::string plain = user + ":" + password;
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                  reinterpret_cast<const unsigned char*>(plain.data()),
                                  static_cast<int>(plain.size()));
    encoded.resize(static_cast<std::size_t>(std::max(n, 0)));
    return "Basic " + encoded;
}

// Both canned replies close the connection, since each connection carries one request and then
// ends.
constexpr std::string_view kAuthRequired = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                           "Proxy-Authenticate: Basic realm=\"zorvik-test\"\r\n"
                                           "Content-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kBadGateway =
    "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

} // namespace

ForwardProxy::ForwardProxy(Kind kind) : kind_(kind) {
    if (!ok()) {
        return;
    }
    // The accept loop runs on its own thread, and each accepted connection gets a further thread.
    // The list is guarded by the mutex because the destructor swaps it out.
    acceptor_ = std::thread([this] {
        socket_.accept_until_woken([this](int fd) {
            const std::lock_guard lock(mutex_);
            connections_.emplace_back([this, fd] { serve(fd); });
        });
    });
}

// Waking first makes the accept loop return and every connection thread's poll see the pipe;
// joining the acceptor before taking the list means no thread can be added after the swap. All
// threads use this, so they must finish before the members go.
ForwardProxy::~ForwardProxy() {
    socket_.wake();
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    std::vector<std::thread> connections;
    {
        const std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (std::thread& t : connections) {
        t.join();
    }
}

std::string ForwardProxy::address() const {
    return "127.0.0.1:" + std::to_string(port());
}

std::string ForwardProxy::url() const {
    return (kind_ == Kind::Http ? "http://" : "socks5h://") + address();
}

// Read under the mutex by each connection as it is served, so it applies to connections and
// requests that arrive afterwards.
void ForwardProxy::require_credentials(const std::string& user, const std::string& password) {
    const std::lock_guard lock(mutex_);
    user_ = user;
    password_ = password;
}

std::vector<ProxiedRequest> ForwardProxy::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ForwardProxy::request_count() const {
    const std::lock_guard lock(mutex_);
    return requests_.size();
}

std::vector<std::string> ForwardProxy::targets() const {
    std::vector<std::string> out;
    for (const ProxiedRequest& r : requests()) {
        out.push_back(r.target);
    }
    return out;
}

void ForwardProxy::clear() {
    const std::lock_guard lock(mutex_);
    requests_.clear();
}

void ForwardProxy::record(ProxiedRequest request) {
    const std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

// An empty user means nothing is required. Otherwise the header must equal "Basic " plus the exact
// encoding, so any other spelling fails.
bool ForwardProxy::credentials_pass(const std::string& proxy_authorization) const {
    const std::lock_guard lock(mutex_);
    return user_.empty() || proxy_authorization == basic(user_, password_);
}

void ForwardProxy::serve(int fd) {
    // The client socket is closed here when serve_* returns, so the handlers never close it
    // themselves.
    const Fd client(fd);
    if (kind_ == Kind::Http) {
        serve_http(fd);
    } else {
        serve_socks(fd);
    }
}

void ForwardProxy::serve_http(int fd) {
    RequestReader reader(fd, socket_.wake_fd());
    RawRequest request;
    if (!reader.read_head(request)) {
        return;
    }
    // A body shorter than its Content-Length is forwarded as far as it arrived; anything over 64
    // MiB (64 << 20) is cut off.
    reader.read_body(request, 64u << 20);
    const std::string line = request.request_line();
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first + 1);
    // A request line without two spaces ends the connection with no reply and no record.
    if (first == std::string::npos || second == std::string::npos) {
        return;
    }
    ProxiedRequest seen{line.substr(0, first), line.substr(first + 1, second - first - 1),
                        request.header("Proxy-Authorization")};
    // Recorded before the credential check, so refused requests appear in requests() too.
    record(seen);
    if (!credentials_pass(seen.proxy_authorization)) {
        send_all(fd, kAuthRequired);
        return;
    }
    if (seen.method == "CONNECT") {
        // Only the port of the target is used. After the 200 the bytes are relayed untouched, so
        // TLS runs end to end between client and service.
        const Fd service(connect_local(port_of(seen.target)));
        if (!service.valid()) {
            send_all(fd, kBadGateway);
            return;
        }
        if (send_all(fd, "HTTP/1.1 200 Connection established\r\n\r\n")) {
            relay(fd, service.get(), socket_.wake_fd());
        }
        return;
    }
    // "http://host:port/path" -> the service at that port, asked for "/path".
    const std::size_t scheme_end = seen.target.find("://");
    if (scheme_end == std::string::npos) {
        send_all(fd, kBadGateway);
        return;
    }
    const std::size_t path_start = seen.target.find('/', scheme_end + 3);
    const std::string authority = seen.target.substr(scheme_end + 3, path_start - scheme_end - 3);
    const std::string path = path_start == std::string::npos ? "/" : seen.target.substr(path_start);
    const int port = port_of(authority) > 0 ? port_of(authority) : 80;
    const Fd service(connect_local(port));
    if (!service.valid()) {
        send_all(fd, kBadGateway);
        return;
    }
    // The request line is rebuilt in origin form, keeping " HTTP/1.1" from the original line.
    std::string head = seen.method + " " + path + line.substr(second) + "\r\n";
    for (const std::string& header : request.header_lines()) {
        const std::string name = lower(header.substr(0, header.find(':')));
        // Proxy headers are dropped and the service is told to close, so its close ends the relay;
        // Host and all other headers pass on.
        if (name != "proxy-authorization" && name != "proxy-connection" && name != "connection") {
            head += header + "\r\n";
        }
    }
    head += "Connection: close\r\n\r\n";
    if (send_all(service.get(), head) && send_all(service.get(), request.body)) {
        relay(fd, service.get(), socket_.wake_fd());
    }
}

void ForwardProxy::serve_socks(int fd) {
    const int wake = socket_.wake_fd();
    std::string bytes;
    // Greeting: version 5, the methods offered.
    if (!read_exact(fd, wake, 2, bytes) || bytes[0] != 5) {
        return;
    }
    std::string methods;
    // The second greeting byte is the count of methods offered, 0 to 255.
    if (!read_exact(fd, wake, static_cast<unsigned char>(bytes[1]), methods)) {
        return;
    }
    std::string authorization;
    bool needs_password = false;
    {
        const std::lock_guard lock(mutex_);
        needs_password = !user_.empty();
    }
    if (needs_password) {
        // 0x02 is the SOCKS 5 user/password method. A client that does not offer it is refused and
        // recorded with an empty target.
        if (methods.find('\x02') == std::string::npos) {
            send_all(fd, std::string("\x05\xFF", 2));
            record({"SOCKS", "", ""});
            return;
        }
        send_all(fd, std::string("\x05\x02", 2));
        // RFC 1929: version 1, the user, the password.
        std::string user;
        std::string password;
        // The version byte is read but not checked; then user length, user, password length,
        // password.
        if (!read_exact(fd, wake, 2, bytes) ||
            !read_exact(fd, wake, static_cast<unsigned char>(bytes[1]), user) ||
            !read_exact(fd, wake, 1, bytes) ||
            !read_exact(fd, wake, static_cast<unsigned char>(bytes[0]), password)) {
            return;
        }
        // Put into Basic form so one comparison and one recorded field serve both proxy kinds.
        authorization = basic(user, password);
        if (!credentials_pass(authorization)) {
            send_all(fd, std::string("\x01\x01", 2));
            record({"SOCKS", "", authorization});
            return;
        }
        send_all(fd, std::string("\x01\x00", 2));
    } else {
        send_all(fd, std::string("\x05\x00", 2));
    }
    // Request: version, CONNECT, reserved, address type, address, port.
    if (!read_exact(fd, wake, 4, bytes) || bytes[1] != 1) {
        return;
    }
    std::string host;
    // Type 1 is an IPv4 address printed in dotted form and type 3 a name with a length byte; any
    // other type, IPv6 among them, gets reply code 8, address type not supported.
    if (bytes[3] == 1) {
        std::string raw;
        if (!read_exact(fd, wake, 4, raw)) {
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, raw.data(), text, sizeof text);
        host = text;
    } else if (bytes[3] == 3) {
        if (!read_exact(fd, wake, 1, bytes) ||
            !read_exact(fd, wake, static_cast<unsigned char>(bytes[0]), host)) {
            return;
        }
    } else {
        send_all(fd, std::string("\x05\x08\x00\x01\0\0\0\0\0\0", 10));
        return;
    }
    std::string port_bytes;
    if (!read_exact(fd, wake, 2, port_bytes)) {
        return;
    }
    // Big-endian: bytes 0x1F 0x90 give 8080.
    const int port = (static_cast<unsigned char>(port_bytes[0]) << 8) |
                     static_cast<unsigned char>(port_bytes[1]);
    // The target keeps the name as the client sent it, though the connection always goes to
    // 127.0.0.1.
    record({"SOCKS", host + ":" + std::to_string(port), authorization});
    const Fd service(connect_local(port));
    if (!service.valid()) {
        send_all(fd, std::string("\x05\x05\x00\x01\0\0\0\0\0\0", 10));
        return;
    }
    if (send_all(fd, std::string("\x05\x00\x00\x01\x7F\0\0\x01\0\0", 10))) {
        relay(fd, service.get(), wake);
    }
}

RefusingPort::RefusingPort() {
    // Bound but never listening: the port stays ours, and every connection is refused.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 lets the OS choose; getsockname reads back which. port_ stays 0 when either call
    // fails.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port_ = ntohs(addr.sin_port);
    }
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string RefusingPort::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

} // namespace zorvik::test
