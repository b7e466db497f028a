// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// ForwardProxy: a proxy on 127.0.0.1 for tests, which forwards for real and records what
// passed through it.
//
//   Http    plain requests by absolute address ("GET http://host:port/path") are sent on to
//           the service and its answer relayed back; CONNECT host:port opens a tunnel, so an
//           https service's own certificate reaches the client. A service the proxy cannot
//           reach gets 502.
//   Socks5  SOCKS 5 CONNECT by name (socks5h) or by IPv4 address; a service it cannot reach
//           gets "connection refused".
//
// Every service host name is taken to mean 127.0.0.1: tests may use names no resolver knows
// (music.zorvik.test), which only the proxy can reach, and nothing leaves the machine. The
// port is the one asked for. With require_credentials() a request without those Basic
// credentials gets 407 and Proxy-Authenticate (SOCKS: user/password negotiation, refused).
// Connections are served on threads of their own, stopped and joined when the proxy ends.
//
// RefusingPort: a port on 127.0.0.1 with nothing listening, so a connection is refused: a
// proxy that is not running.

#include "support/server/loopback_socket.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::test {

struct ProxiedRequest final {
    std::string method; // "GET", "POST", "CONNECT"; "SOCKS" for a SOCKS 5 connection
    // The absolute address of a plain request; host:port of a tunnel or SOCKS connection.
    std::string target;
    std::string proxy_authorization; // as sent; empty when none
};

class ForwardProxy final {
public:
    enum class Kind { Http, Socks5 };

    explicit ForwardProxy(Kind kind = Kind::Http);
    ~ForwardProxy();
    ForwardProxy(const ForwardProxy&) = delete;
    ForwardProxy& operator=(const ForwardProxy&) = delete;

    bool ok() const { return socket_.port() > 0; }
    int port() const { return socket_.port(); }
    // "127.0.0.1:<port>".
    std::string address() const;
    // "http://127.0.0.1:<port>" or "socks5h://127.0.0.1:<port>".
    std::string url() const;

    // From now on only requests with these Basic credentials pass.
    void require_credentials(const std::string& user, const std::string& password);

    std::vector<ProxiedRequest> requests() const;
    std::size_t request_count() const;
    // The recorded targets, in order ("http://host:port/path", "host:port").
    std::vector<std::string> targets() const;
    void clear();

private:
    void serve(int fd);
    void serve_http(int fd);
    void serve_socks(int fd);
    void record(ProxiedRequest request);
    bool credentials_pass(const std::string& proxy_authorization) const;

    Kind kind_;
    LoopbackSocket socket_;
    std::thread acceptor_;

    mutable std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::vector<ProxiedRequest> requests_;
    std::string user_;
    std::string password_;
};

class RefusingPort final {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>".
    std::string address() const;

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace zorvik::test
