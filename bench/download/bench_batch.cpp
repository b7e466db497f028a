// SPDX-License-Identifier: GPL-3.0-or-later
// A batch of 50 songs of 1 MiB from a loopback server, saved through the real batch window
// (offscreen), against one curl process fetching the same 50 addresses one after another into
// files over one connection (`curl -o file url -o file url ...`), alternating in the same run.
// The songs are MP3 frames, so with tags on (the setting's default) each gets its title and
// artist as the batch window saves it; tags off saves the served bytes as they are.
// Goals: at most 1.2x curl's time; resident memory during the batch at most idle + 32 MiB.
//
// Usage: bench_batch [runs]      (default: 5 runs of each)

#include "common/bench_report.h"
#include "common/child_process.h"
#include "common/process_memory.h"
#include "common/silent_mp3.h"
#include "music/batch_window.h"
#include "platform/ui/timed_notice.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kTimeGoal = 1.2;
constexpr double kMemoryGoalMiB = 32.0;
constexpr int kSongs = 50;
constexpr std::size_t kSongBytes = 1u << 20;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Serves GET /song/<n>.mp3 until killed; reports its port through `port_pipe`.
[[noreturn]] void run_server(int port_pipe) {
    const std::string song = zorvik::bench::silent_mp3(kSongBytes, true);
    httplib::Server server;
    server.Get(R"(/song/(\d+)\.mp3)", [&song](const httplib::Request&, httplib::Response& res) {
        res.set_content(song, "audio/mpeg");
    });
    // Without it a reply waits on a delayed ACK now and then (~40 ms), which swamps the measure.
    server.set_tcp_nodelay(true);
    const int port = server.bind_to_any_port("127.0.0.1");
    if (write(port_pipe, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) {
        _exit(1);
    }
    close(port_pipe);
    server.listen_after_bind();
    _exit(0);
}

struct Run final {
    double seconds = 0;
    double peak_mib = 0;
    bool ok = false;
};

std::string song_url(const std::string& base, int n) {
    return base + "/song/" + std::to_string(n) + ".mp3";
}

std::vector<zorvik::SongHandle> batch_songs(const std::string& base) {
    std::vector<zorvik::SongHandle> songs;
    for (int n = 0; n < kSongs; ++n) {
        auto song = std::make_shared<zorvik::SongRecord>();
        song->title = "Song " + std::to_string(n);
        song->author = "Bench";
        song->songid = std::to_string(1000 + n);
        song->url = song_url(base, n);
        songs.push_back(std::move(song));
    }
    return songs;
}

// From the click on "开始下载" to the batch's end, in a fresh folder.
Run ours(const std::string& base, const QString& folder, bool tags) {
    Run run;
    zorvik::BatchWindow window(batch_songs(base), folder, tags);
    window.show();
    QApplication::processEvents();
    const bool peak_reset = zorvik::bench::reset_peak();
    const auto start = Clock::now();
    window.findChild<QPushButton*>(QStringLiteral("按钮2"))->click();
    run.seconds = seconds_since(start);
    run.peak_mib = peak_reset ? zorvik::bench::status_mib("VmHWM").value_or(0) : 0;
    const QTreeWidget* list = window.findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));
    run.ok = list->topLevelItemCount() == kSongs;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        run.ok = run.ok && list->topLevelItem(i)->text(2).startsWith(QStringLiteral("已完成"));
    }
    return run;
}

Run curl_batch(const std::string& base, const std::string& folder) {
    Run run;
    std::vector<std::string> args = {"curl", "-s", "-f"};
    for (int n = 0; n < kSongs; ++n) {
        args.insert(args.end(), {"-o", folder + "/Song " + std::to_string(n) + "-Bench.mp3",
                                 song_url(base, n)});
    }
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        return run;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return run;
    }
    run.seconds = seconds_since(start);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// What the disk alone asks of a batch that keeps every song safe: 50 files of 1 MiB, each
// written, flushed to the disk (fdatasync) and renamed into place, as every saved song is.
// curl does none of the flushing.
std::optional<double> durable_writes(const std::string& folder) {
    const std::string song = zorvik::bench::silent_mp3(kSongBytes, true);
    const auto start = Clock::now();
    for (int n = 0; n < kSongs; ++n) {
        const std::string part = folder + "/.part";
        const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            return std::nullopt;
        }
        const bool ok =
            ::write(fd, song.data(), song.size()) == static_cast<ssize_t>(song.size()) &&
            ::fdatasync(fd) == 0;
        ::close(fd);
        if (!ok || std::rename(part.c_str(), (folder + "/" + std::to_string(n)).c_str()) != 0) {
            return std::nullopt;
        }
    }
    return seconds_since(start);
}

// Every song in `folder` holds at least the served audio (tags on: a tag in front of it).
bool all_saved(const std::string& folder, bool tags) {
    const std::string song = zorvik::bench::silent_mp3(kSongBytes, true);
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const bool whole =
            tags ? bytes.size() > song.size() &&
                       bytes.compare(bytes.size() - song.size(), song.size(), song) == 0 &&
                       bytes.rfind("ID3", 0) == 0
                 : bytes == song;
        found += whole ? 1 : 0;
    }
    return found == kSongs;
}

double fastest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    // Its memory is not ours.
    zorvik::bench::ForkedServer server([](int port_pipe) { run_server(port_pipe); });
    const int port = server.port();
    const bool got_port = port > 0;
    if (!got_port) {
        std::fprintf(stderr, "the loopback server did not start\n");
        server.stop();
        return 1;
    }

    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    // The summary at each batch's end answers itself at once.
    const zorvik::ScopedNoticeRecorder answers;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/zorvik-bench-batch-XXXXXX"));
    if (!root.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        server.stop();
        return 1;
    }

    // The program idle with the window open, before any song was saved.
    double idle_mib = 0;
    {
        zorvik::BatchWindow window(batch_songs(base), root.path(), true);
        window.show();
        QApplication::processEvents();
        idle_mib = zorvik::bench::status_mib("VmRSS").value_or(0);
    }

    std::printf("%d songs of %zu MiB from a loopback server, fastest of %d runs; goals: <= %.1fx "
                "one curl process, peak RSS <= idle + %.0f MiB\n",
                kSongs, kSongBytes >> 20, runs, kTimeGoal, kMemoryGoalMiB);
    std::printf("idle program RSS: %.1f MiB\n\n", idle_mib);
    std::printf("%-10s %10s %10s %8s %8s | %10s %10s %8s\n", "tags", "ours ms", "curl ms", "ratio",
                "goal", "ours peak", "over idle", "goal");

    bool all_met = true;
    for (const bool tags : {true, false}) {
        std::vector<double> ours_s;
        std::vector<double> curl_s;
        std::vector<double> flush_s;
        double peak = 0;
        bool ok = true;
        // One untimed round each first; then alternately, so a noisy moment hurts both alike.
        for (int r = 0; r <= runs && ok; ++r) {
            const QString into = root.filePath(QStringLiteral("ours"));
            const std::string curl_into = root.filePath(QStringLiteral("curl")).toStdString();
            QDir(into).removeRecursively();
            std::filesystem::remove_all(curl_into);
            QDir().mkpath(into);
            std::filesystem::create_directories(curl_into);
            ::sync();
            const Run o = ours(base, into, tags);
            ok = ok && o.ok && (r > 0 || all_saved(into.toStdString(), tags));
            ::sync();
            const Run c = curl_batch(base, curl_into);
            ok = ok && c.ok && (r > 0 || all_saved(curl_into, false));
            std::filesystem::remove_all(curl_into);
            std::filesystem::create_directories(curl_into);
            ::sync();
            const std::optional<double> f = durable_writes(curl_into);
            ok = ok && f.has_value();
            if (r > 0 && ok) {
                ours_s.push_back(o.seconds);
                curl_s.push_back(c.seconds);
                flush_s.push_back(*f);
            }
            peak = std::max(peak, o.peak_mib);
        }
        const char* label = tags ? "on" : "off";
        if (!ok) {
            std::printf("%-10s failed\n", label);
            all_met = false;
            continue;
        }
        const double ours_ms = fastest(ours_s) * 1000.0;
        const double curl_ms = fastest(curl_s) * 1000.0;
        const double ratio = ours_ms / curl_ms;
        const double growth = peak - idle_mib;
        const bool time_met = ratio <= kTimeGoal;
        const bool memory_met = growth <= kMemoryGoalMiB;
        all_met = all_met && time_met && memory_met;
        std::printf("%-10s %10.1f %10.1f %7.2fx %8s | %10.1f %10.1f %8s\n", label, ours_ms, curl_ms,
                    ratio, zorvik::bench::verdict(time_met), peak, growth,
                    zorvik::bench::verdict(memory_met));
        // Not a goal: how much of our time the disk's flushes alone take on this machine.
        const double flush_ms = fastest(flush_s) * 1000.0;
        std::printf("%-10s 50 x (write 1 MiB, fdatasync, rename) alone: %.1f ms\n", "", flush_ms);
        const std::string measure =
            std::string("batch of 50 x 1 MiB songs, tags ") + label + " (loopback)";
        zorvik::bench::report(measure + ", time", zorvik::bench::format("%.1f ms", ours_ms),
                              "one curl process, 50 -o", zorvik::bench::format("%.1f ms", curl_ms),
                              ratio, zorvik::bench::format("<= %.1fx", kTimeGoal),
                              zorvik::bench::verdict(time_met));
        zorvik::bench::report(measure + ", of which the disk's flushes alone",
                              zorvik::bench::format("%.1f ms", flush_ms), "one curl process, 50 -o",
                              zorvik::bench::format("%.1f ms", curl_ms), flush_ms / curl_ms, "-",
                              "-");
        zorvik::bench::report(measure + ", peak RSS", zorvik::bench::format("%.1f MiB", peak),
                              "idle program", zorvik::bench::format("%.1f MiB", idle_mib),
                              peak / idle_mib,
                              zorvik::bench::format("<= idle + %.0f MiB", kMemoryGoalMiB),
                              zorvik::bench::verdict(memory_met));
    }

    server.stop();
    return all_met ? 0 : 1;
}
