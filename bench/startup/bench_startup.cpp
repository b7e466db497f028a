// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and idle memory: zorvik against two baselines, the minimal Qt Widgets window and
// one window with one label of Chinese text (the program's fonts, nothing else), started in
// one run, alternately program by program and platform by platform:
//   - in a private Xvfb: from just before the spawn to the window's MapNotify (the first
//     visible window), and to its first paint;
//   - on the offscreen platform: to the first paint;
//   - on both: the resident memory (VmRSS) once the program has been idle for a moment after
//     its first paint, and how many shared objects it has mapped then.
// Each program reports its own first paint and idle state (report_start_up.h); tearing down
// afterwards does not count. Medians of N runs each.
// Goals, against the label window: start-up at most 1.3x under Xvfb and offscreen, idle
// resident memory at most 1.15x.
//
// Usage: bench_startup [runs] [--maps]      (default 21 runs; --maps lists the shared objects
//                                            each program holds at idle)
#include "common/bench_report.h"
#include "common/bench_timing.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using zorvik::bench::median;

constexpr double kStartUpGoal = 1.3;
constexpr double kMemoryGoal = 1.15;
// A program that has not reported by then is taken as hung.
constexpr auto kRunLimit = std::chrono::seconds(60);

// Closes a descriptor when it goes out of scope.
class Fd final {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_;
};

// A folder removed with everything in it when the object goes.
class TempDir final {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-startup-XXXXXX");
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Starts `argv` with `env`, stdout into `out` (when given), stderr to /dev/null.
std::optional<pid_t> spawn(const std::vector<std::string>& args,
                           const std::vector<std::string>& env, int out, int close_in_child) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return std::nullopt;
    }
    bool ok =
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
    if (out >= 0) {
        ok = ok && posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO) == 0;
    }
    if (close_in_child >= 0) {
        ok = ok && posix_spawn_file_actions_addclose(&actions, close_in_child) == 0;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    ok = ok && posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!ok) {
        return std::nullopt;
    }
    return pid;
}

// This process's environment without the variables each run sets itself.
std::vector<std::string> base_environment() {
    static const char* const kOwn[] = {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY=",
                                       "XDG_CONFIG_HOME=", "ZORVIK_BENCH_MAPS="};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const bool own = std::any_of(std::begin(kOwn), std::end(kOwn), [e](const char* prefix) {
            return std::strncmp(*e, prefix, std::strlen(prefix)) == 0;
        });
        if (!own) {
            env.emplace_back(*e);
        }
    }
    return env;
}

// A private X server for the runs, and a connection to it that hears every window mapped.
class Xvfb final {
public:
    Xvfb() {
        int ends[2];
        if (pipe(ends) != 0) {
            return;
        }
        Fd read_end(ends[0]);
        Fd write_end(ends[1]);
        // -noreset: the programs come and go in one server, which would otherwise reset as each
        // leaves and could refuse the next meanwhile.
        const auto pid = spawn({"Xvfb", "-displayfd", std::to_string(write_end.get()), "-screen",
                                "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                               base_environment(), -1, read_end.get());
        if (!pid) {
            return;
        }
        pid_ = *pid;
        write_end.reset();
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        char c = 0;
        while (read(read_end.get(), &c, 1) == 1 && c != '\n') {
            number += c;
        }
        if (number.empty()) {
            return;
        }
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
        if (display_ != nullptr) {
            XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
            XSync(display_, True);
        }
    }
    ~Xvfb() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return display_ != nullptr; }
    const std::string& name() const { return name_; }
    int fd() const { return ConnectionNumber(display_); }
    // Drops whatever the server told before now.
    void forget_events() { XSync(display_, True); }
    // True when a window was mapped among the events that arrived.
    bool window_mapped() {
        bool mapped = false;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            mapped = mapped || event.type == MapNotify;
        }
        return mapped;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

struct Run final {
    std::optional<double> to_map_ms; // Xvfb only
    double to_paint_ms = 0;
    double rss_mib = 0;
    int objects = 0;
    std::vector<std::string> object_paths; // with --maps
};

// One start of `path`: under `xvfb` when given, else offscreen.
std::optional<Run> run_once(const std::string& path, Xvfb* xvfb, const std::string& config,
                            bool list_objects) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);
    std::vector<std::string> env = base_environment();
    env.push_back("XDG_CONFIG_HOME=" + config);
    if (xvfb != nullptr) {
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("DISPLAY=" + xvfb->name());
        xvfb->forget_events();
    } else {
        env.push_back("QT_QPA_PLATFORM=offscreen");
    }
    if (list_objects) {
        env.emplace_back("ZORVIK_BENCH_MAPS=1");
    }

    const auto start = Clock::now();
    const auto pid = spawn({path}, env, write_end.get(), read_end.get());
    if (!pid) {
        return std::nullopt;
    }
    write_end.reset();

    Run run;
    std::string out;
    bool ended = false;
    while (!ended && Clock::now() - start < kRunLimit) {
        if (xvfb != nullptr && !run.to_map_ms && xvfb->window_mapped()) {
            run.to_map_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        pollfd fds[2] = {{read_end.get(), POLLIN, 0},
                         {xvfb != nullptr ? xvfb->fd() : -1, POLLIN, 0}};
        if (poll(fds, 2, 1000) < 0) {
            break;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[4096];
            const ssize_t n = read(read_end.get(), buffer, sizeof buffer);
            if (n > 0) {
                out.append(buffer, static_cast<std::size_t>(n));
            } else {
                ended = true;
            }
        }
    }
    if (!ended) {
        kill(*pid, SIGKILL);
    }
    int status = 0;
    const bool exited =
        waitpid(*pid, &status, 0) == *pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!exited) {
        return std::nullopt;
    }

    std::istringstream lines(out);
    long long painted_ns = 0;
    long rss_kb = 0;
    if (!(lines >> painted_ns >> rss_kb >> run.objects)) {
        return std::nullopt;
    }
    for (std::string word, object; lines >> word >> object;) {
        run.object_paths.push_back(object);
    }
    const long long start_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    if (painted_ns <= start_ns || (xvfb != nullptr && !run.to_map_ms)) {
        return std::nullopt;
    }
    run.to_paint_ms = static_cast<double>(painted_ns - start_ns) / 1e6;
    run.rss_mib = static_cast<double>(rss_kb) / 1024.0;
    return run;
}

struct Program final {
    const char* label;
    std::string path;
    // Per platform: 0 Xvfb, 1 offscreen.
    std::vector<double> to_map;
    std::vector<double> to_paint[2];
    std::vector<double> rss[2];
    std::vector<double> objects[2];
};

} // namespace

int main(int argc, char** argv) {
    int runs = 21;
    bool list_objects = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--maps") == 0) {
            list_objects = true;
        } else {
            runs = std::max(1, std::atoi(argv[i]));
        }
    }
    const TempDir config;
    if (config.path().empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    Xvfb xvfb;
    if (!xvfb.ok()) {
        std::fprintf(stderr, "Xvfb did not start: only the offscreen platform is measured\n");
    }

    std::vector<Program> programs;
    programs.push_back({"minimal Qt Widgets window", ZORVIK_BENCH_MINIMAL, {}, {}, {}, {}});
    programs.push_back({"one label of Chinese text", ZORVIK_BENCH_LABEL, {}, {}, {}, {}});
    programs.push_back({"zorvik main window", ZORVIK_BENCH_ZORVIK, {}, {}, {}, {}});
    const std::string load_before = zorvik::bench::load_average();

    // One untimed round first, so all start from a warm file cache; then alternately.
    for (int i = -1; i < runs; ++i) {
        for (int platform = 0; platform < 2; ++platform) {
            if (platform == 0 && !xvfb.ok()) {
                continue;
            }
            for (Program& program : programs) {
                const auto run =
                    run_once(program.path, platform == 0 ? &xvfb : nullptr, config.path(), false);
                if (!run) {
                    std::fprintf(stderr, "%s failed to run\n", program.path.c_str());
                    return 1;
                }
                if (i < 0) {
                    continue;
                }
                if (run->to_map_ms) {
                    program.to_map.push_back(*run->to_map_ms);
                }
                program.to_paint[platform].push_back(run->to_paint_ms);
                program.rss[platform].push_back(run->rss_mib);
                program.objects[platform].push_back(run->objects);
            }
        }
    }
    const std::string load_after = zorvik::bench::load_average();

    std::printf("Start-up and idle memory, median of %d runs each, alternating; load average "
                "%s before, %s after\n",
                runs, load_before.c_str(), load_after.c_str());
    std::printf("  %-27s %12s %12s %12s %12s %12s %8s\n", "", "Xvfb: shown", "Xvfb: painted",
                "offscr.: paint", "VmRSS Xvfb", "VmRSS offscr.", "objects");
    const auto cell = [](const std::vector<double>& values, const char* unit) {
        return values.empty() ? std::string("-")
                              : zorvik::bench::format("%.1f", median(values)) + unit;
    };
    for (const Program& program : programs) {
        std::printf("  %-27s %12s %12s %12s %12s %12s %8s\n", program.label,
                    cell(program.to_map, " ms").c_str(), cell(program.to_paint[0], " ms").c_str(),
                    cell(program.to_paint[1], " ms").c_str(), cell(program.rss[0], " MiB").c_str(),
                    cell(program.rss[1], " MiB").c_str(),
                    cell(program.objects[xvfb.ok() ? 0 : 1], "").c_str());
    }
    const Program& minimal = programs[0];
    const Program& label = programs[1];
    const Program& zorvik = programs[2];
    const auto ratio = [](const std::vector<double>& ours, const std::vector<double>& base) {
        return ours.empty() || base.empty() ? 0.0 : median(ours) / median(base);
    };
    for (const Program* base : {&label, &minimal}) {
        std::printf("  %-27s %11.2fx %11.2fx %11.2fx %11.2fx %11.2fx\n",
                    (std::string("zorvik / ") + (base == &label ? "label" : "minimal")).c_str(),
                    ratio(zorvik.to_map, base->to_map),
                    ratio(zorvik.to_paint[0], base->to_paint[0]),
                    ratio(zorvik.to_paint[1], base->to_paint[1]),
                    ratio(zorvik.rss[0], base->rss[0]), ratio(zorvik.rss[1], base->rss[1]));
    }

    struct Measure final {
        const char* name;
        const std::vector<double>& ours;
        const std::vector<double>& baseline;
        const char* unit;
        double goal;
    };
    const int rss_platform = xvfb.ok() ? 0 : 1;
    std::vector<Measure> measures;
    if (xvfb.ok()) {
        measures.push_back({"start-up to first visible window (Xvfb)", zorvik.to_map, label.to_map,
                            "%.1f ms", kStartUpGoal});
        measures.push_back({"start-up to first paint (Xvfb)", zorvik.to_paint[0], label.to_paint[0],
                            "%.1f ms", 0});
    }
    measures.push_back({"start-up to first paint (offscreen)", zorvik.to_paint[1],
                        label.to_paint[1], "%.1f ms", kStartUpGoal});
    measures.push_back({xvfb.ok() ? "idle resident memory (VmRSS, Xvfb)"
                                  : "idle resident memory (VmRSS, offscreen)",
                        zorvik.rss[rss_platform], label.rss[rss_platform], "%.1f MiB",
                        kMemoryGoal});
    for (const Measure& m : measures) {
        const double r = ratio(m.ours, m.baseline);
        zorvik::bench::report(m.name, zorvik::bench::format(m.unit, median(m.ours)), label.label,
                              zorvik::bench::format(m.unit, median(m.baseline)), r,
                              m.goal > 0 ? zorvik::bench::format("<= %.2fx", m.goal) : "-",
                              m.goal > 0 ? zorvik::bench::verdict(r <= m.goal) : "-");
    }

    if (list_objects) {
        for (const Program& program : programs) {
            const auto run =
                run_once(program.path, xvfb.ok() ? &xvfb : nullptr, config.path(), true);
            if (!run) {
                std::fprintf(stderr, "%s failed to run\n", program.path.c_str());
                return 1;
            }
            std::printf("\n%s: %zu shared objects at idle\n", program.label,
                        run->object_paths.size());
            for (const std::string& object : run->object_paths) {
                std::printf("  %s\n", object.c_str());
            }
        }
    }
    return 0;
}
