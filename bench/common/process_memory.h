// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// This process's memory as Linux counts it, for the benchmarks that hold a goal on it.

#include <fstream>
#include <optional>
#include <string>

namespace zorvik::bench {

// A field of /proc/self/status ("VmRSS", "VmHWM", ...) in MiB; nothing when it is not there.
inline std::optional<double> status_mib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stod(line.substr(prefix.size())) / 1024.0;
        }
    }
    return std::nullopt;
}

// Starts the peak-memory count afresh (Linux: "5" into clear_refs resets VmHWM).
inline bool reset_peak() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return static_cast<bool>(refs);
}

} // namespace zorvik::bench
