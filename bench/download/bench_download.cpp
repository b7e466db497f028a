// SPDX-License-Identifier: GPL-3.0-or-later
// The song download against `curl -o` of the same loopback address, in the same run: wall
// throughput and peak resident memory of both, for growing file sizes.
// Goals: at least 0.9x curl's throughput; peak memory within 32 MiB of the idle program,
// whatever the size.
//
// The server runs in a child process and makes its bytes on the fly, so neither side's
// memory holds the file. Both clients write to the same folder.
//
// Usage: bench_download [runs] [MiB ...]      (default: 3 runs of 64, 256 and 1024 MiB)

#include "common/bench_report.h"
#include "common/child_process.h"
#include "common/process_memory.h"
#include "platform/download.h"

#include <QCoreApplication>
#include <QString>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Measures our song download against a spawned `curl -o` for each requested size, both fetching
// from a forked loopback server into the same target file. The child serves /blob/<bytes> by
// streaming slices of one small pattern buffer. For each size, main alternates one run of ours()
// and one of curl_o(), keeping each side's fastest time and largest peak. Only our first file is
// checked byte by byte. Throughput ratio and memory growth over the idle RSS are then judged
// against the goals and reported. The exit status is 0 only if every size met both goals.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Our MiB/s divided by curl's must reach this: 900 against 1000 MiB/s gives 0.90, just met.
constexpr double kThroughputGoal = 0.9;
// Our peak VmHWM minus the idle VmRSS must stay at or below this, so an idle 20 MiB allows a peak
// of 52 MiB.
constexpr double kMemoryGoalMiB = 32.0;

// Timed on the monotonic clock, so a wall-clock change during a run cannot skew a throughput.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The served bytes: byte i is 'a' + i % 26. One buffer, sliced at the right phase.
constexpr std::size_t kPiece = 1 << 20;

// Serves GET /blob/<bytes> until killed; reports its port through `port_pipe`.
[[noreturn]] void run_server(int port_pipe) {
    // The 26 extra bytes let a slice start at any phase 0..25 and still hold kPiece bytes; offset
    // 27 starts at pattern[1].
    std::string pattern(kPiece + 26, '\0');
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<char>('a' + i % 26);
    }
    httplib::Server server;
    server.Get(R"(/blob/(\d+))", [&pattern](const httplib::Request& req, httplib::Response& res) {
        const std::size_t size = std::stoull(req.matches[1].str());
        // The provider hands out the body piece by piece as the sink takes it, so the child never
        // holds the whole file and its memory is the same for 1024 MiB as for 64.
        res.set_content_provider(
            size, "audio/mpeg",
            [&pattern](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Each call sends at most kPiece bytes, starting at the phase of `offset`, so byte
                // i of the body keeps the value 'a' + i % 26 whatever the piece boundaries.
                return sink.write(pattern.data() + offset % 26, std::min(kPiece, length));
            });
    });
    // The parent learns the port through the pipe; a failed or short write ends the child with
    // status 1.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (write(port_pipe, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) {
        _exit(1);
    }
    close(port_pipe);
    server.listen_after_bind();
    _exit(0);
}

// One client's result: seconds is wall time, peak_mib stays 0 when no peak could be read, ok stays
// false unless the client reports success.
struct Run final {
    double seconds = 0;
    double peak_mib = 0;
    bool ok = false;
};

Run ours(const std::string& url, const std::string& target) {
    Run run;
    // Resetting VmHWM first makes the peak cover only this download, not an earlier larger size;
    // if the reset fails, the peak is left at 0.
    const bool peak_reset = zorvik::bench::reset_peak();
    const auto start = Clock::now();
    const zorvik::DownloadResult result =
        zorvik::download_to_file(url, QString::fromStdString(target));
    run.seconds = seconds_since(start);
    run.ok = result.ok;
    // VmHWM is the whole process's peak since the reset, idle memory included, which is why main
    // compares it with the idle RSS.
    run.peak_mib = peak_reset ? zorvik::bench::status_mib("VmHWM").value_or(0) : 0;
    return run;
}

Run curl_o(const std::string& url, const std::string& target) {
    Run run;
    // -f turns an HTTP error into a nonzero exit and -s drops the progress meter.
    std::vector<std::string> args = {"curl", "-s", "-f", "-o", target, url};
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
    rusage usage{};
    // wait4 also returns curl's rusage; on Linux ru_maxrss is in KiB, hence the division into MiB.
    if (wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.seconds = seconds_since(start);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

// Reads in kPiece blocks and checks every byte against the phase of its absolute offset; true only
// when all match and the count equals `size`, so a short or long file fails.
bool file_is_pattern(const std::string& path, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(kPiece);
    std::size_t offset = 0;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        for (std::streamsize i = 0; i < in.gcount(); ++i, ++offset) {
            if (block[i] != static_cast<char>('a' + offset % 26)) {
                return false;
            }
        }
    }
    return offset == size;
}

} // namespace

int main(int argc, char** argv) {
    // A missing, zero or non-numeric run count becomes at least 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<std::size_t> sizes_mib;
    for (int i = 2; i < argc; ++i) {
        // Each further argument is a size in MiB; a non-numeric one parses as 0.
        sizes_mib.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    if (sizes_mib.empty()) {
        sizes_mib = {64, 256, 1024};
    }

    // The server is forked before the Qt application exists, so its buffers never count in our
    // RSS.
    zorvik::bench::ForkedServer server([](int port_pipe) { run_server(port_pipe); });
    const int port = server.port();
    const bool got_port = port > 0;
    if (!got_port) {
        std::fprintf(stderr, "the loopback server did not start\n");
        server.stop();
        return 1;
    }

    QCoreApplication app(argc, argv);
    char folder_template[] = "/tmp/zorvik-bench-download-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) {
        std::perror("mkdtemp");
        server.stop();
        return 1;
    }
    const std::string folder = folder_template;
    // Taken before any download, this is the baseline that every peak's growth is measured from.
    const double idle_mib = zorvik::bench::status_mib("VmRSS").value_or(0);

    std::printf("download of a loopback file, best of %d; goals: >= %.2fx curl -o throughput, "
                "peak RSS <= idle + %.0f MiB\n",
                runs, kThroughputGoal, kMemoryGoalMiB);
    std::printf("idle program RSS: %.1f MiB\n\n", idle_mib);
    std::printf("%8s %12s %12s %8s %10s | %10s %10s %12s %8s\n", "MiB", "ours MiB/s", "curl MiB/s",
                "ratio", "goal", "ours peak", "curl peak", "ours-idle", "goal");

    bool all_met = true;
    for (const std::size_t mib : sizes_mib) {
        // MiB to bytes: 64 becomes 67108864.
        const std::size_t size = mib << 20;
        const std::string url =
            "http://127.0.0.1:" + std::to_string(port) + "/blob/" + std::to_string(size);
        const std::string target = folder + "/song.mp3";
        // Seconds start huge so the first run's time replaces them through min; ok starts true and
        // is and-ed with each run.
        Run best_ours{1e30, 0, true};
        Run best_curl{1e30, 0, true};
        bool verified = true;
        for (int r = 0; r < runs; ++r) {
            // Alternate, so a noisy moment on the shared machine hurts both sides alike.
            std::filesystem::remove(target);
            const Run o = ours(url, target);
            // Only the first round's file is read back; later rounds rely on the client's own ok.
            verified = verified && o.ok && (r > 0 || file_is_pattern(target, size));
            std::filesystem::remove(target);
            const Run c = curl_o(url, target);
            best_ours.ok = best_ours.ok && o.ok;
            best_curl.ok = best_curl.ok && c.ok;
            best_ours.seconds = std::min(best_ours.seconds, o.seconds);
            best_curl.seconds = std::min(best_curl.seconds, c.seconds);
            // Time keeps the best run, but peak keeps the worst, so the memory goal holds for
            // every run.
            best_ours.peak_mib = std::max(best_ours.peak_mib, o.peak_mib);
            best_curl.peak_mib = std::max(best_curl.peak_mib, c.peak_mib);
        }
        std::filesystem::remove(target);
        if (!verified || !best_ours.ok || !best_curl.ok) {
            std::printf("%8zu  failed (ours %s, curl %s)\n", mib, verified ? "ok" : "FAILED",
                        best_curl.ok ? "ok" : "FAILED");
            all_met = false;
            continue;
        }
        // Sizes in MiB over seconds: 256 MiB in 0.5 s gives 512 MiB/s.
        const double ours_rate = static_cast<double>(mib) / best_ours.seconds;
        const double curl_rate = static_cast<double>(mib) / best_curl.seconds;
        const double ratio = ours_rate / curl_rate;
        const double growth = best_ours.peak_mib - idle_mib;
        const bool rate_met = ratio >= kThroughputGoal;
        const bool memory_met = growth <= kMemoryGoalMiB;
        all_met = all_met && rate_met && memory_met;
        std::printf("%8zu %12.0f %12.0f %7.2fx %10s | %10.1f %10.1f %12.1f %8s\n", mib, ours_rate,
                    curl_rate, ratio, rate_met ? "met" : "MISSED", best_ours.peak_mib,
                    best_curl.peak_mib, growth, memory_met ? "met" : "MISSED");
        const std::string measure = "song download, " + std::to_string(mib) + " MiB";
        zorvik::bench::report(
            measure + ", throughput", zorvik::bench::format("%.0f MiB/s", ours_rate), "curl -o",
            zorvik::bench::format("%.0f MiB/s", curl_rate), ratio,
            zorvik::bench::format(">= %.2fx", kThroughputGoal), zorvik::bench::verdict(rate_met));
        // The ratio column here is ours over curl's peak, while the verdict is judged against idle
        // + 32 MiB.
        zorvik::bench::report(measure + ", peak RSS",
                              zorvik::bench::format("%.1f MiB", best_ours.peak_mib), "curl -o",
                              zorvik::bench::format("%.1f MiB", best_curl.peak_mib),
                              best_ours.peak_mib / best_curl.peak_mib,
                              zorvik::bench::format("<= idle + %.0f MiB", kMemoryGoalMiB),
                              zorvik::bench::verdict(memory_met));
    }

    // Removes the folder and whatever file is left in it before stopping the server.
    std::filesystem::remove_all(folder);
    server.stop();
    return all_met ? 0 : 1;
}
