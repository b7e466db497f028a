// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Temporary files and timed runs of outside programs (the baselines some benchmarks measure).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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

} // namespace zorvik::bench
