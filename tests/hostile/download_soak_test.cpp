// SPDX-License-Identifier: GPL-3.0-or-later
// Long use: song after song from a server that breaks every reply at a random point, each
// song tried again with its PartialDownload until it is whole. Every file must come out equal
// to its source, no part file may stay, and memory must not grow with the number of songs.

#include "platform/download.h"
#include "support/server/range_server.h"
#include "support/server/test_certs.h"
#include "support/test_files.h"
#include "support/test_text.h"

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

constexpr int kSongs = 200;
// Memory is compared with what it was after this many songs, once the first allocations of
// libcurl, TLS-less sockets and the test's own buffers have settled.
constexpr int kSettledAfter = 20;
constexpr std::uint64_t kAllowedGrowth = 8u << 20;
constexpr int kMaxTriesPerSong = 1000;
// AddressSanitizer holds freed memory in quarantine (256 MiB by default): under it the
// resident size tells nothing, and its leak check takes over.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeTells = false;
#else
constexpr bool kResidentSizeTells = true;
#endif

std::uint64_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

// Kept bytes hold an open file each: a leak of them shows here first.
std::size_t open_files() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

std::string random_bytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

TEST(DownloadSoak, SongsBrokenAtRandomEndWholeWithNothingLeftAndNoGrowth) {
    TempDir folder;
    ASSERT_TRUE(folder.ok());
    ASSERT_GT(resident_bytes(), 0u) << "cannot read the resident size here";
    // Seeded, so a failure comes back the same. The server's generator is its own: it runs on
    // the server's thread.
    std::mt19937 random(20261213);
    std::mt19937 cuts(4242);
    RangeServer server(ServedFile{});
    ASSERT_TRUE(server.ok());
    // Each reply is cut after a random number of its body bytes, by a close or a reset; a cut
    // at the very end lets it through whole.
    server.set_fault_maker([&cuts](const RawRequest&, std::size_t body_length) {
        const std::size_t after = std::uniform_int_distribution<std::size_t>(0, body_length)(cuts);
        return RangeServer::Fault::cut_after(
            cuts() % 2 == 0 ? RangeServer::Cut::Close : RangeServer::Cut::Reset, after);
    });

    const auto start = std::chrono::steady_clock::now();
    std::uint64_t settled = 0;
    std::size_t settled_files = 0;
    int tries = 0;
    for (int song = 1; song <= kSongs; ++song) {
        SCOPED_TRACE("song " + std::to_string(song));
        const std::string body = random_bytes(
            random, std::uniform_int_distribution<std::size_t>(16u << 10, 256u << 10)(random));
        server.set_file(ServedFile{body, "\"song-" + std::to_string(song) + "\"", "", true});
        const fs::path target = folder.path() / ("歌曲" + std::to_string(song) + ".flac");
        PartialDownload partial;
        DownloadOptions options;
        options.resume = &partial;
        bool saved = false;
        std::uint64_t kept = 0;
        for (int attempt = 1; attempt <= kMaxTriesPerSong && !saved; ++attempt) {
            ++tries;
            // A fresh signed address every try, as the service would give.
            const DownloadResult result =
                download_to_file(server.url("/song?sig=" + std::to_string(attempt)),
                                 QString::fromStdString(target.string()), options);
            saved = result.ok;
            if (!saved) {
                // The file never changes, so what was kept only ever grows.
                ASSERT_GE(partial.kept_bytes(), kept) << utf8(result.message);
                kept = partial.kept_bytes();
            }
        }
        ASSERT_TRUE(saved) << "not whole after " << kMaxTriesPerSong << " tries";
        ASSERT_TRUE(read_file(target) == body) << "the saved file differs from its source";
        fs::remove(target);
        ASSERT_TRUE(names_in(folder.path()).empty()) << "something stayed behind";
        if (song == kSettledAfter) {
            settled = resident_bytes();
            settled_files = open_files();
        }
    }
    const std::uint64_t last = resident_bytes();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d songs in %d tries, %.1f s; VmRSS after song %d: %.1f MiB, after song %d: "
                "%.1f MiB (%+.2f MiB)\n",
                kSongs, tries, seconds, kSettledAfter, static_cast<double>(settled) / (1 << 20),
                kSongs, static_cast<double>(last) / (1 << 20),
                (static_cast<double>(last) - static_cast<double>(settled)) / (1 << 20));
    if (kResidentSizeTells) {
        EXPECT_LE(last, settled + kAllowedGrowth);
    }
    EXPECT_EQ(open_files(), settled_files);
}

} // namespace
} // namespace zorvik::test
