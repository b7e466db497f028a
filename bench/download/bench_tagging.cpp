// SPDX-License-Identifier: GPL-3.0-or-later
// What writing a song's tags costs: a 10 MB MP3 saved through the download window from a
// loopback server, with tags, cover and lyrics, against the same download with tags off
// (write_tags=false), alternating in the same run. Once as fast as loopback goes, once with
// the server sending at 20 MB/s, nearer what a real network gives.
// Goal: tags with a cover add at most 5% to the download's time.
//
// Usage: bench_tagging [runs]      (default: 15 runs of each)

#include "common/bench_report.h"
#include "common/silent_mp3.h"
#include "music/download_window.h"
#include "music/song_file_name.h"
#include "platform/ui/timed_notice.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kGoal = 1.05;
constexpr std::size_t kSongBytes = 10u << 20;
constexpr std::size_t kPacedStep = 256u << 10;

std::string cover_png() {
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Noise only ever adds time, and on loopback it comes in lumps (a run takes either about 30
// or about 100 ms, tags or not), so the fastest run of each is the fair figure.
double fastest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    const std::string song = zorvik::bench::silent_mp3(kSongBytes);
    const std::string cover = cover_png();
    httplib::Server server;
    server.Get("/song.mp3", [&song](const httplib::Request&, httplib::Response& res) {
        res.set_content(song, "audio/mpeg");
    });
    // 256 KiB every 12.5 ms: 20 MiB/s.
    server.Get("/paced.mp3", [&song](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(song.size(), "audio/mpeg",
                                 [&song](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(std::chrono::microseconds(12500));
                                     const std::size_t n =
                                         std::min(kPacedStep, song.size() - offset);
                                     return sink.write(song.data() + offset, n);
                                 });
    });
    server.Get("/cover.png", [&cover](const httplib::Request&, httplib::Response& res) {
        res.set_content(cover, "image/png");
    });
    // Without it a reply waits on a delayed ACK now and then (~40 ms), which swamps the measure.
    server.set_tcp_nodelay(true);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    QTemporaryDir folder;
    const zorvik::ScopedNoticeRecorder answers(zorvik::kNoticeYes);
    zorvik::DownloadState state;
    state.pending_download_url = base + "/song.mp3";
    state.pending_title = "Title";
    state.pending_author = "Artist";
    state.pending_file_name = zorvik::song_file_name("Title", "Artist");
    state.pending_extras = {base + "/cover.png", "[00:00.00]la la la\n[00:01.00]la la\n"};

    // Seconds from the click to the saved song, in a fresh folder. The disk is settled before
    // each run, so no run pays for writing back or freeing what the one before it left.
    const auto save = [&](bool tags) {
        ::sync();
        QTemporaryDir into(folder.filePath(QStringLiteral("run-XXXXXX")));
        state.write_tags = tags;
        zorvik::DownloadWindow window(state, into.path());
        const auto start = Clock::now();
        window.findChild<QPushButton*>(QStringLiteral("按钮2"))->click();
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        if (window.isVisible()) {
            std::fprintf(stderr, "the download failed\n");
            std::exit(1);
        }
        return took;
    };
    save(true); // warm-up: connections, fonts, TagLib
    struct Source final {
        const char* path;
        const char* measure;
    };
    const Source sources[] = {{"/song.mp3", "10 MB download (loopback) with tags and cover"},
                              {"/paced.mp3", "10 MB download (20 MB/s) with tags and cover"}};
    std::printf("10 MB MP3 saved through the download window, fastest of %d runs\n", runs);
    for (const Source& source : sources) {
        state.pending_download_url = base + source.path;
        std::vector<double> with_tags;
        std::vector<double> without;
        // Each goes first every other time, so neither pays for the other's leftovers.
        for (int r = 0; r < runs; ++r) {
            const bool tags_first = r % 2 == 0;
            (tags_first ? with_tags : without).push_back(save(tags_first));
            (tags_first ? without : with_tags).push_back(save(!tags_first));
        }
        const double on = fastest(with_tags) * 1000.0;
        const double off = fastest(without) * 1000.0;
        const double ratio = on / off;
        std::printf("%s\n  tags, cover and lyrics: %8.2f ms\n  tags off:               %8.2f ms\n"
                    "  ratio: %.3fx (goal <= %.2fx)\n",
                    source.path, on, off, ratio, kGoal);
        zorvik::bench::report(source.measure, zorvik::bench::format("%.2f ms", on),
                              "same download, tags off", zorvik::bench::format("%.2f ms", off),
                              ratio, "<= 1.05x", zorvik::bench::verdict(ratio <= kGoal));
    }
    server.stop();
    serving.join();
    return 0;
}
