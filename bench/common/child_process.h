// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Temporary files and timed runs of outside programs (the baselines some benchmarks measure).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace zorvik::bench {

// A file in the temporary folder, removed when the object goes.
class TempFile final {
public:
    explicit TempFile(const std::string& stem) {
        std::string pattern = (std::filesystem::temp_directory_path() / (stem + "XXXXXX")).string();
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            path_ = pattern;
            close(fd);
        }
    }
    ~TempFile() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    bool write(const void* data, std::size_t size) const {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr) {
            return false;
        }
        const bool written = std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && written;
    }

private:
    std::string path_;
};

// Runs `args` with stdin from `in_path` and stdout to `out_path`; the wall time of the child in
// seconds, or nothing when it could not run or failed.
inline std::optional<double> run_timed(const std::vector<std::string>& args,
                                       const std::string& in_path, const std::string& out_path) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return std::nullopt;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A loopback server in a process of its own, forked before Qt starts any thread, so that its
// work and memory are not the benchmark's. `serve` runs in the child: it binds, writes the port
// (an int) into the descriptor it is given, serves until killed and never returns. The server
// is stopped with the object.
class ForkedServer final {
public:
    explicit ForkedServer(const std::function<void(int port_pipe)>& serve) {
        int ends[2];
        if (pipe(ends) != 0) {
            std::perror("pipe");
            return;
        }
        pid_ = fork();
        if (pid_ < 0) {
            std::perror("fork");
            close(ends[0]);
            close(ends[1]);
            return;
        }
        if (pid_ == 0) {
            close(ends[0]);
            serve(ends[1]);
            _exit(1);
        }
        close(ends[1]);
        if (read(ends[0], &port_, sizeof port_) != static_cast<ssize_t>(sizeof port_)) {
            port_ = 0;
        }
        close(ends[0]);
    }
    ~ForkedServer() { stop(); }
    ForkedServer(const ForkedServer&) = delete;
    ForkedServer& operator=(const ForkedServer&) = delete;

    // The port it listens on; 0 when it did not start.
    int port() const { return port_ > 0 ? port_ : 0; }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace zorvik::bench
