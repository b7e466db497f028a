// SPDX-License-Identifier: GPL-3.0-or-later
// What loading the network part on first use costs: the first search, quote and download after
// start against the second of each, in one process per action linked as the program is (the
// first opens libzorvik_network.so, with libcurl, Qt Qml, libproxy and TagLib), against a
// loopback service in this process. The actions alternate; medians of N runs each.
// Goal: each first action costs at most 15 ms more than the second. Beside them, opening the
// part alone, with no action, says how much of the difference is the loading itself. The
// pages start loading the part as they are shown: the first search and quote are measured
// both clicked at once and 300 ms after their page appeared, as a user who types a keyword or
// picks a category first. A download always follows a search, which has loaded the part.
//
// Usage: bench_first_action [runs]      (default 15)
#include "common/bench_report.h"
#include "common/bench_timing.h"
#include "common/silent_mp3.h"

#include <httplib.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using zorvik::bench::median;

constexpr double kGoalMs = 15.0;

// What the service answers a search: ten songs, each at /songs/<n>.mp3 of this server.
std::string search_reply(const std::string& base) {
    std::string body = R"({"code":200,"data":[)";
    for (int i = 1; i <= 10; ++i) {
        const std::string n = std::to_string(i);
        body += (i == 1 ? "{" : ",{");
        body += R"("title":"晴天 )" + n + R"(","author":"周杰伦","songid":)" + n + R"(,"url":")" +
                base + "/songs/" + n + R"(.mp3","pic":"","lrc":"[00:00.00]晴天"})";
    }
    return body + R"(],"error":""})";
}

struct Times final {
    double first;
    double second;
};

// One child run: the action twice; nothing when it failed.
std::optional<Times> run_child(const std::string& action, const std::string& base, int pause_ms) {
    int ends[2];
    if (pipe(ends) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    const std::string child = ZORVIK_BENCH_FIRST_ACTION_CHILD;
    const std::string pause = std::to_string(pause_ms);
    char* const argv[] = {const_cast<char*>(child.c_str()), const_cast<char*>(action.c_str()),
                          const_cast<char*>(base.c_str()), const_cast<char*>(pause.c_str()),
                          nullptr};
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, child.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string out;
    char buffer[256];
    ssize_t n = 0;
    while (spawned && (n = read(ends[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    int status = 0;
    if (!spawned || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    Times times{};
    if (std::sscanf(out.c_str(), "%lf %lf", &times.first, &times.second) != 2) {
        return std::nullopt;
    }
    return times;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    if (setenv("QT_QPA_PLATFORM", "offscreen", 1) != 0) {
        std::perror("setenv");
        return 1;
    }
    const std::string song = zorvik::bench::silent_mp3(256u * 1024u);
    httplib::Server server;
    server.set_tcp_nodelay(true);
    const int port = server.bind_to_any_port("127.0.0.1");
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const std::string reply = search_reply(base);
    server.Post("/music", [&reply](const httplib::Request&, httplib::Response& res) {
        res.set_content(reply, "application/json; charset=utf-8");
    });
    server.Get(R"(/songs/\d+\.mp3)", [&song](const httplib::Request&, httplib::Response& res) {
        res.set_content(song, "audio/mpeg");
    });
    server.Get("/quote", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("人生若只如初见。", "text/plain; charset=utf-8");
    });
    std::thread serving([&server] { server.listen_after_bind(); });

    struct Action final {
        const char* name;
        const char* label;
        int pause_ms;
        const char* measure;
        std::vector<double> first;
        std::vector<double> second;
    };
    constexpr int kUserPauseMs = 300;
    std::vector<Action> actions = {
        {"search", "search", 0, "first search after start", {}, {}},
        {"search",
         "search/300",
         kUserPauseMs,
         "first search 300 ms after its page is shown",
         {},
         {}},
        {"quote", "quote", 0, "first quote after start", {}, {}},
        {"quote", "quote/300", kUserPauseMs, "first quote 300 ms after its page is shown", {}, {}},
        {"download", "download", 0, "first download after start", {}, {}},
        {"open", "open", 0, nullptr, {}, {}}};
    const std::string load_before = zorvik::bench::load_average();
    bool ok = true;
    // One untimed round first, so every run starts from a warm file cache.
    for (int r = -1; r < runs && ok; ++r) {
        for (Action& action : actions) {
            const auto times = run_child(action.name, base, action.pause_ms);
            if (!times) {
                std::fprintf(stderr, "the %s failed\n", action.label);
                ok = false;
                break;
            }
            if (r >= 0) {
                action.first.push_back(times->first);
                action.second.push_back(times->second);
            }
        }
    }
    server.stop();
    serving.join();
    if (!ok) {
        return 1;
    }

    std::printf("First and second action in a fresh process, median of %d runs each; load "
                "average %s before, %s after\n",
                runs, load_before.c_str(), zorvik::bench::load_average().c_str());
    std::printf("  %-10s %12s %12s %12s %14s\n", "", "first", "second", "difference", "goal");
    for (const Action& action : actions) {
        if (action.measure == nullptr) {
            std::printf("  %-10s %9.1f ms   (libzorvik_network.so and what it needs, opened with "
                        "no action)\n",
                        action.label, median(action.first));
            continue;
        }
        const double first = median(action.first);
        const double second = median(action.second);
        const double more = first - second;
        std::printf("  %-10s %9.1f ms %9.1f ms %9.1f ms %11s %s\n", action.label, first, second,
                    more, "<= 15 ms", zorvik::bench::verdict(more <= kGoalMs));
        zorvik::bench::report(action.measure, zorvik::bench::format("%.1f ms", first),
                              std::string("the second ") + action.name,
                              zorvik::bench::format("%.1f ms", second), first / second,
                              "<= second + 15 ms", zorvik::bench::verdict(more <= kGoalMs));
    }
    return 0;
}
