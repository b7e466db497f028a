// SPDX-License-Identifier: GPL-3.0-or-later
// A resumed download against `curl -C -` in the same run: a file whose first transfer breaks
// at 90 %, then the second try. Measured at the server: the bytes the second try made it send
// (head and body), against the bytes that were missing.
// Goal: at most 1.15x the missing bytes; curl's resume is the baseline (about 1.0x).
//
// The server runs in a child process, makes its bytes on the fly, announces Accept-Ranges, an
// ETag and a Last-Modified, answers "Range: bytes=N-" (with or without If-Range) with a 206,
// and closes every request for the whole file after 90 % of its body.
//
// Usage: bench_resume [MiB]      (default: 256)

#include "common/bench_report.h"
#include "common/child_process.h"
#include "platform/download.h"

#include <QCoreApplication>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

// Measures how many bytes a resumed download makes the server send, ours against `curl -C -`. A
// forked child runs a small hand-written HTTP server on loopback and adds every byte it sends,
// head included, to a Counter that lives in shared anonymous memory, so the parent can zero and
// read it. For each client, a first transfer breaks at 90 %. The bytes kept on disk are recorded,
// the counter is zeroed, and the second try is timed and its sent bytes read. Both files are then
// checked against a pseudo-random pattern. The exit status is 0 only if both files are whole and
// ours stays within the goal ratio.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// The second try may move at most this multiple of the missing bytes, reply head included.
constexpr double kGoal = 1.15;
// For 256 MiB, 268435456 × 0.9 truncates to 241591910 bytes sent, leaving 26843546 missing.
constexpr double kBreakAt = 0.9;

// Byte i of a file is kPattern[i % kPeriod]: a period no power of two divides, so bytes
// continued at a wrong offset show.
constexpr std::size_t kPeriod = 1000003;
// Sends and verification both work in 1 MiB pieces.
constexpr std::size_t kPiece = 1 << 20;

// Built once, on first use, from a fixed seed, so parent and child make the same bytes. The tail
// repeats the first kPiece bytes, so a slice of up to kPiece bytes starting at any offset %
// kPeriod stays inside the buffer.
const std::vector<char>& pattern() {
    static const std::vector<char> bytes = [] {
        std::vector<char> b(kPeriod + kPiece);
        std::mt19937 random(7);
        for (std::size_t i = 0; i < b.size(); ++i) {
            b[i] = i < kPeriod ? static_cast<char>(random() & 0xff) : b[i - kPeriod];
        }
        return b;
    }();
    return bytes;
}

// What the server sent since the parent last zeroed it; shared with the child.
struct Counter final {
    // Atomic because the child adds to it while the parent zeroes and reads it through the shared
    // mapping.
    std::atomic<std::uint64_t> bytes{0};
};

// Loops over partial sends and counts only the bytes send accepted. MSG_NOSIGNAL makes a client
// that hangs up give an error instead of a SIGPIPE in the server. Returns false on an error or a
// zero-byte send.
bool send_all(int fd, const char* data, std::size_t size, Counter& counter) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        counter.bytes += static_cast<std::uint64_t>(n);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Looks only at lines that follow a CRLF, so the request line never matches; the name compare is
// case-sensitive. Returns the text after the colon and any spaces up to the line end: "Range:
// bytes=241591910-" gives "bytes=241591910-". Empty when absent.
std::string header_value(const std::string& head, const std::string& name) {
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (head.compare(at, name.size(), name) == 0 &&
            head.compare(at + name.size(), 1, ":") == 0) {
            const std::size_t start = head.find_first_not_of(' ', at + name.size() + 1);
            return head.substr(start, head.find("\r\n", start) - start);
        }
    }
    return {};
}

void serve_one(int conn, Counter& counter) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
        // Gives up when the client closes or errors, or when the head grows past about 64 KiB
        // without a blank line.
        if (n <= 0 || head.size() > 65536) {
            return;
        }
        head.append(buf, static_cast<std::size_t>(n));
    }
    // "GET /blob/<bytes> HTTP/1.1"
    const std::size_t slash = head.find("/blob/");
    // A request without /blob/ is closed without any reply.
    if (slash == std::string::npos) {
        return;
    }
    // The 6 skips "/blob/"; the digits up to the next non-digit are the file size.
    const std::uint64_t size = std::strtoull(head.c_str() + slash + 6, nullptr, 10);
    // The ETag depends only on the size, so both tries of one URL see the same tag.
    const std::string tag = "\"blob-" + std::to_string(size) + "\"";
    const std::string range = header_value(head, "Range");
    const std::string if_range = header_value(head, "If-Range");
    std::uint64_t from = 0;
    // A range counts only with a "bytes=" prefix and an If-Range that is absent or equal to the
    // tag. An If-Range holding anything else, such as the Last-Modified date, gets the whole file.
    // "bytes=0-" also yields from 0, so it gets a full 200 that breaks like a first try.
    if (range.rfind("bytes=", 0) == 0 && (if_range.empty() || if_range == tag)) {
        from = std::strtoull(range.c_str() + 6, nullptr, 10);
    }
    // Resuming at 241591910 of 268435456 gives "Content-Range: bytes
    // 241591910-268435455/268435456".
    std::string reply_head = from > 0 ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                            std::to_string(from) + "-" + std::to_string(size - 1) +
                                            "/" + std::to_string(size) + "\r\n"
                                      : std::string("HTTP/1.1 200 OK\r\n");
    // Content-Length announces the whole remainder even when the body will stop at 90 %, so the
    // client sees a short body rather than a complete one.
    reply_head += "Accept-Ranges: bytes\r\nETag: " + tag +
                  "\r\nLast-Modified: Wed, 21 Oct 2015 07:28:00 GMT\r\n"
                  "Content-Type: audio/flac\r\nContent-Length: " +
                  std::to_string(size - from) + "\r\nConnection: close\r\n\r\n";
    // A request for the whole file breaks at 90 %.
    const std::uint64_t end =
        from == 0 ? static_cast<std::uint64_t>(static_cast<double>(size) * kBreakAt) : size;
    // The head goes through send_all too, which is why `sent` is more than the body alone.
    if (!send_all(conn, reply_head.data(), reply_head.size(), counter)) {
        return;
    }
    const std::vector<char>& bytes = pattern();
    // Each piece starts at at % kPeriod in the pattern; since n is at most kPiece, the slice never
    // passes the buffer's end.
    for (std::uint64_t at = from; at < end;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, end - at));
        if (!send_all(conn, bytes.data() + at % kPeriod, n, counter)) {
            return;
        }
        at += n;
    }
    ::shutdown(conn, SHUT_WR);
}

// Serves one connection after another until killed; reports its port through `port_pipe`.
[[noreturn]] void run_server(int port_pipe, Counter& counter) {
    // The address is zeroed, so the bind asks for port 0 and the kernel picks a free port, which
    // getsockname then reads back.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(listener, 8) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    // On failure port stays 0 and is still written, so the parent sees the failure before the
    // child exits.
    if (::write(port_pipe, &port, sizeof port) != static_cast<ssize_t>(sizeof port) || port == 0) {
        _exit(1);
    }
    ::close(port_pipe);
    // Builds the pattern before the first accept, so no request waits while it is generated.
    pattern();
    for (;;) {
        // Connections are served one at a time, and each is closed after its reply.
        const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn >= 0) {
            serve_one(conn, counter);
            ::close(conn);
        }
    }
}

// curl's exit status; nothing when it could not run.
std::optional<int> run_curl(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        return std::nullopt;
    }
    int status = 0;
    // A curl killed by a signal counts as not run, the same as a failed spawn or wait.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

// True only when every byte equals the pattern at its absolute offset and the length is exactly
// `size`.
bool file_is_pattern(const std::string& path, std::uint64_t size) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(kPiece);
    const std::vector<char>& bytes = pattern();
    std::uint64_t offset = 0;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        for (std::streamsize i = 0; i < in.gcount(); ++i, ++offset) {
            if (block[i] != bytes[offset % kPeriod]) {
                return false;
            }
        }
    }
    return offset == size;
}

// 0 when the file is missing or its size cannot be read.
std::uint64_t file_size(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// kept is the byte count after the break, sent is what the server sent for the second try alone,
// and seconds is that second try's time.
struct Resume final {
    bool ok = false;
    std::uint64_t kept = 0;
    std::uint64_t sent = 0;
    double seconds = 0;
};

Resume ours(const std::string& url, const std::string& target, Counter& counter) {
    Resume r;
    zorvik::PartialDownload partial;
    zorvik::DownloadOptions options;
    // The same PartialDownload goes to both calls, so the second try gets whatever the first one
    // recorded.
    options.resume = &partial;
    const QString place = QString::fromStdString(target);
    if (zorvik::download_to_file(url, place, options).ok) {
        return r; // it should have broken
    }
    // Whatever partial records as kept is the starting point, and `missing` is derived from it.
    r.kept = partial.kept_bytes();
    // Zeroed after the first try has returned, so the counter covers only the second.
    counter.bytes = 0;
    const auto start = Clock::now();
    r.ok = zorvik::download_to_file(url, place, options).ok;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.sent = counter.bytes;
    return r;
}

Resume curl_resume(const std::string& url, const std::string& target, Counter& counter) {
    Resume r;
    // 18: "Partial file", the break.
    if (run_curl({"curl", "-s", "-o", target, url}) != std::optional<int>(18)) {
        return r;
    }
    // For curl, kept is simply what is on disk after the break.
    r.kept = file_size(target);
    counter.bytes = 0;
    const auto start = Clock::now();
    // "-C -" makes curl take its resume offset from the existing file's size; -f makes an HTTP
    // error fail.
    r.ok = run_curl({"curl", "-s", "-f", "-C", "-", "-o", target, url}) == std::optional<int>(0);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.sent = counter.bytes;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    // The size in MiB is at least 1 and defaults to 256; it is shifted into bytes on the next
    // line.
    const std::uint64_t mib = argc > 1 ? std::max(1ull, std::strtoull(argv[1], nullptr, 10)) : 256;
    const std::uint64_t size = mib << 20;

    // The anonymous shared mapping is made before the fork, so the child's writes land in pages
    // the parent also sees; placement new then builds the Counter in them.
    void* shared =
        ::mmap(nullptr, sizeof(Counter), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    Counter& counter = *new (shared) Counter();
    zorvik::bench::ForkedServer server(
        [&counter](int port_pipe) { run_server(port_pipe, counter); });
    const int port = server.port();
    const bool got_port = port > 0;
    if (!got_port) {
        std::fprintf(stderr, "the loopback server did not start\n");
        server.stop();
        return 1;
    }

    QCoreApplication app(argc, argv);
    char folder_template[] = "/tmp/zorvik-bench-resume-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) {
        std::perror("mkdtemp");
        server.stop();
        return 1;
    }
    const std::string folder = folder_template;
    const std::string target = folder + "/song.flac";
    const std::string url =
        "http://127.0.0.1:" + std::to_string(port) + "/blob/" + std::to_string(size);

    // Each file is verified and removed before the next client runs, so curl starts with no file
    // in the way.
    const Resume o = ours(url, target, counter);
    const bool o_whole = o.ok && file_is_pattern(target, size);
    std::filesystem::remove(target);
    const Resume c = curl_resume(url, target, counter);
    const bool c_whole = c.ok && file_is_pattern(target, size);
    std::filesystem::remove_all(folder);
    server.stop();

    std::printf("resumed download of %llu MiB broken at %.0f %%; goal: the second try moves <= "
                "%.2fx the missing bytes\n\n",
                static_cast<unsigned long long>(mib), kBreakAt * 100, kGoal);
    std::printf("%-10s %14s %14s %14s %10s %8s %6s\n", "client", "kept", "missing", "sent",
                "sent/miss", "seconds", "whole");
    const std::tuple<const char*, Resume, bool> rows[] = {{"ours", o, o_whole},
                                                          {"curl -C -", c, c_whole}};
    for (const auto& [name, r, whole] : rows) {
        // Missing bytes are computed per row, and the ratio prints 0 when nothing was missing.
        const std::uint64_t missing = size - r.kept;
        std::printf("%-10s %14llu %14llu %14llu %9.4fx %8.2f %6s\n", name,
                    static_cast<unsigned long long>(r.kept),
                    static_cast<unsigned long long>(missing),
                    static_cast<unsigned long long>(r.sent),
                    missing > 0 ? static_cast<double>(r.sent) / static_cast<double>(missing) : 0.0,
                    r.seconds, whole ? "yes" : "NO");
    }
    // Fails unless both files are whole and each break kept some but not all bytes; this also
    // keeps both divisors below nonzero.
    if (!o_whole || !c_whole || o.kept == 0 || c.kept == 0 || o.kept >= size || c.kept >= size) {
        std::printf("\nfailed: a resume did not give the whole file\n");
        return 1;
    }
    // Keeping 241591910 of 268435456 leaves 26843546 missing; if the second try sends those plus a
    // reply head of a few hundred bytes, the ratio comes to about 1.0000x.
    const double ours_ratio = static_cast<double>(o.sent) / static_cast<double>(size - o.kept);
    const double curl_ratio = static_cast<double>(c.sent) / static_cast<double>(size - c.kept);
    // Only our ratio is judged; curl's ratio is reported beside it as the baseline.
    const bool met = ours_ratio <= kGoal;
    zorvik::bench::report("resumed download, " + std::to_string(mib) +
                              " MiB broken at 90 %, bytes moved / bytes missing",
                          zorvik::bench::format("%.4fx", ours_ratio), "curl -C -",
                          zorvik::bench::format("%.4fx", curl_ratio), ours_ratio / curl_ratio,
                          zorvik::bench::format("<= %.2fx missing", kGoal),
                          zorvik::bench::verdict(met));
    return met ? 0 : 1;
}
