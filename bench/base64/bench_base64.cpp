// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput of the Base64 codec against coreutils base64 and memcpy, on the same 64 MiB of
// random bytes in the same run. Goal: at least twice the throughput of coreutils.
//
// Usage: bench_base64 [MiB] [runs]

#include "common/bench_report.h"
#include "common/child_process.h"

#include "cipher/base64.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

// Declared here for the spawn calls of this program, as child_process.h also does; a repeated
// extern declaration of the same variable is allowed.
extern char** environ;

namespace {

using zorvik::bench::run_timed;
using zorvik::bench::TempFile;
using Clock = std::chrono::steady_clock;
// A row that has a goal reads "met" when our MB/s divided by the coreutils MB/s reaches this
// ratio.
constexpr double kGoal = 2.0;

// Uses the steady clock, so a change of the wall clock during a run cannot distort a timing.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of `runs`: the figure least disturbed by other work on a shared machine.
double best_time(int runs, const std::function<void()>& work) {
    // Starts far above any real time, so the first run always becomes the best; main keeps runs at
    // least 1, so this start value is never returned.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

// The same for a call that returns its result; releasing the result is not timed.
template <typename Result, typename Call>
double best_call_time(int runs, Result& result, const Call& call) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        // Frees the previous run's result before the clock starts, so its release is not timed.
        result = Result();
        const auto start = Clock::now();
        // Each run builds a new result in memory of its own, which is the cost of a by-value
        // return.
        Result fresh = call();
        best = std::min(best, seconds_since(start));
        // Hands the last result to the caller, which still needs it: the encoded text feeds the
        // decode timing and the coreutils input file.
        result = std::move(fresh);
    }
    return best;
}

// Gives nothing as soon as any one run of the child fails, so a partial set of timings is never
// reported.
std::optional<double> best_child_time(int runs, const std::vector<std::string>& args,
                                      const std::string& in_path, const std::string& out_path) {
    std::optional<double> best;
    for (int i = 0; i < runs; ++i) {
        const auto t = run_timed(args, in_path, out_path);
        if (!t) {
            return std::nullopt;
        }
        // On the first run `best` is empty, so value_or supplies a start that any real time
        // undercuts.
        best = std::min(best.value_or(1e30), *t);
    }
    return best;
}

bool file_equals(const std::string& path, const std::string& expected) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    // Reads one byte more than expected so that a longer file is caught: for 4 expected bytes, a
    // 5-byte file gives got = 5, which fails the size test.
    std::string content(expected.size() + 1, '\0');
    const std::size_t got = std::fread(content.data(), 1, content.size(), f);
    std::fclose(f);
    return got == expected.size() && std::memcmp(content.data(), expected.data(), got) == 0;
}

void print_row(const char* measure, double ours_mbs, const char* baseline,
               std::optional<double> base_mbs, bool has_goal) {
    // Without a coreutils timing the row prints n/a and no BENCH line is reported, so the gathered
    // table has no row for that measure.
    if (!base_mbs) {
        std::printf("%-8s %12.0f  %-22s %12s %8s %10s\n", measure, ours_mbs, baseline, "n/a", "n/a",
                    has_goal ? ">= 2.00x ?" : "-");
        return;
    }
    // Both figures are MB/s, so a ratio above 1 means ours is faster than the baseline.
    const double ratio = ours_mbs / *base_mbs;
    char goal[32];
    if (has_goal) {
        std::snprintf(goal, sizeof goal, ">= %.2fx %s", kGoal, ratio >= kGoal ? "met" : "MISSED");
    } else {
        std::snprintf(goal, sizeof goal, "-");
    }
    std::printf("%-8s %12.0f  %-22s %12.0f %7.2fx %10s\n", measure, ours_mbs, baseline, *base_mbs,
                ratio, goal);
    zorvik::bench::report(
        std::string("base64 ") + measure, zorvik::bench::format("%.0f MB/s", ours_mbs), baseline,
        zorvik::bench::format("%.0f MB/s", *base_mbs), ratio, has_goal ? ">= 2.00x" : "-",
        has_goal ? zorvik::bench::verdict(ratio >= kGoal) : "-");
}

} // namespace

int main(int argc, char** argv) {
    // A size that does not parse gives 0 and is rejected just below; a runs argument that does not
    // parse becomes 1.
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (mib == 0 || mib > 4096) {
        std::fprintf(stderr, "size must be 1..4096 MiB\n");
        return 2;
    }
    // For example, 64 MiB gives 64 << 20 = 67108864 bytes.
    const std::size_t size = mib << 20;

    zorvik::Bytes data(size);
    // A fixed seed gives the same bytes in every run of the program.
    std::mt19937_64 rng(20240601);
    // Fills 8 bytes per step; the size is a whole number of MiB and so a multiple of 8, which
    // means every byte is written.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(data.data() + i, &v, 8);
    }

    // Ours. Throughput counts the raw bytes in both directions.
    zorvik::Text encoded;
    const double t_encode =
        best_call_time(runs, encoded, [&] { return zorvik::base64_encode(data); });
    zorvik::Bytes decoded;
    const double t_decode =
        best_call_time(runs, decoded, [&] { return zorvik::base64_decode(encoded); });
    if (decoded != data) {
        std::fprintf(stderr, "round trip failed\n");
        return 1;
    }

    // The same bytes in blocks, as coreutils reads them: the output buffers are reused by the
    // allocator, so no fresh pages are touched and the figure is the codec's own.
    constexpr std::size_t kEncodeBlock = 3 * 16384;
    // 3 * 16384 = 49152 raw bytes encode to exactly 65536 characters with no padding, and 4 *
    // 16384 characters decode as whole quads. Splitting at these sizes therefore gives pieces that
    // join to the whole-input result.
    constexpr std::size_t kDecodeBlock = 4 * 16384;
    // Accumulates across every run of both loops, so the check below multiplies by runs.
    std::size_t streamed_check = 0;
    const double t_encode_blocks = best_time(runs, [&] {
        for (std::size_t at = 0; at < size; at += kEncodeBlock) {
            const std::size_t len = std::min(kEncodeBlock, size - at);
            const zorvik::Text piece = zorvik::base64_encode(
                std::string_view(reinterpret_cast<const char*>(data.data()) + at, len));
            streamed_check += piece.size();
        }
    });
    const double t_decode_blocks = best_time(runs, [&] {
        for (std::size_t at = 0; at < encoded.size(); at += kDecodeBlock) {
            const std::size_t len = std::min(kDecodeBlock, encoded.size() - at);
            const zorvik::Bytes piece =
                zorvik::base64_decode(std::string_view(encoded).substr(at, len));
            streamed_check += piece.size();
        }
    });
    // For 64 MiB and 5 runs: encoded.size() = 4 * ceil(67108864 / 3) = 89478488, so the total must
    // be 5 * (89478488 + 67108864).
    if (streamed_check != static_cast<std::size_t>(runs) * (encoded.size() + size)) {
        std::fprintf(stderr, "block-wise sizes differ\n");
        return 1;
    }

    // memcpy of the same size into memory already touched.
    std::vector<unsigned char> copy(size, 1);
    // `copy` was filled with 1 when it was made, so its pages are already mapped and only the copy
    // itself is timed.
    const double t_memcpy = best_time(runs, [&] {
        std::memcpy(copy.data(), data.data(), size);
        // The empty asm that takes the pointer and clobbers memory keeps the compiler from
        // dropping a memcpy whose result is never read.
        asm volatile("" : : "r"(copy.data()) : "memory");
    });

    // The floor of any one-call codec: writing a result of the same size into fresh memory,
    // in pieces, as a by-value result must be written. No coding at all.
    constexpr std::size_t kPiece = 65536;
    zorvik::Text fresh_text;
    // Reserves once and then appends 64 KiB pieces. This pays for the fresh pages a result needs
    // without doing any coding.
    const double t_fresh_text = best_call_time(runs, fresh_text, [&] {
        zorvik::Text out;
        out.reserve(encoded.size());
        for (std::size_t at = 0; at < encoded.size(); at += kPiece) {
            out.append(encoded, at, std::min(kPiece, encoded.size() - at));
        }
        return out;
    });
    zorvik::Bytes fresh_bytes;
    const double t_fresh_bytes = best_call_time(runs, fresh_bytes, [&] {
        zorvik::Bytes out;
        out.reserve(size);
        for (std::size_t at = 0; at < size; at += kPiece) {
            const auto* from = data.data() + at;
            out.insert(out.end(), from, from + std::min(kPiece, size - at));
        }
        return out;
    });

    // coreutils, reading files that are in the page cache and writing to /dev/null.
    std::optional<double> t_cu_encode;
    std::optional<double> t_cu_decode;
    // Each file is created by mkstemp and removed when main returns. If any creation or write
    // fails, both coreutils times stay empty and their rows print n/a.
    const TempFile raw_file("zorvik_bench_raw_");
    const TempFile text_file("zorvik_bench_b64_");
    const TempFile check_file("zorvik_bench_check_");
    if (raw_file.ok() && text_file.ok() && check_file.ok() && raw_file.write(data.data(), size) &&
        text_file.write(encoded.data(), encoded.size())) {
        // Same bytes as ours first, or the comparison means nothing.
        if (run_timed({"base64", "-w0"}, raw_file.path(), check_file.path()) &&
            file_equals(check_file.path(), encoded)) {
            // Writing to /dev/null leaves out the cost of storing the output. The check run before
            // this one has already read the input file into the page cache.
            t_cu_encode = best_child_time(runs, {"base64", "-w0"}, raw_file.path(), "/dev/null");
            // Decodes our encoded text, which the check above showed is byte for byte what
            // coreutils produces.
            t_cu_decode = best_child_time(runs, {"base64", "-d"}, text_file.path(), "/dev/null");
        } else {
            std::fprintf(stderr, "coreutils base64 missing or gave other bytes\n");
        }
    }

    // The rates use decimal megabytes: 64 MiB is 67.108864 MB.
    const double mb = static_cast<double>(size) / 1e6;
    std::printf("Base64 on %zu MiB of random bytes, best of %d runs (MB/s of raw bytes)\n\n", mib,
                runs);
    std::printf("%-8s %12s  %-22s %12s %8s %10s\n", "measure", "ours MB/s", "baseline",
                "baseline MB/s", "ratio", "goal");
    // Turns a time into MB/s of raw bytes; a missing time stays missing, so that row prints n/a.
    auto rate = [&](std::optional<double> t) -> std::optional<double> {
        return t ? std::optional<double>(mb / *t) : std::nullopt;
    };
    print_row("encode", mb / t_encode, "coreutils base64 -w0", rate(t_cu_encode), true);
    print_row("decode", mb / t_decode, "coreutils base64 -d", rate(t_cu_decode), true);
    print_row("encode/b", mb / t_encode_blocks, "coreutils base64 -w0", rate(t_cu_encode), true);
    print_row("decode/b", mb / t_decode_blocks, "coreutils base64 -d", rate(t_cu_decode), true);
    // The memcpy and floor rows compare against the whole-input figures only and carry no goal.
    print_row("encode", mb / t_encode, "memcpy", rate(t_memcpy), false);
    print_row("decode", mb / t_decode, "memcpy", rate(t_memcpy), false);
    print_row("encode", mb / t_encode, "fresh-output floor", rate(t_fresh_text), false);
    print_row("decode", mb / t_decode, "fresh-output floor", rate(t_fresh_bytes), false);
    // The note prints the size of the encoded output, about 4/3 of the input, in MB.
    std::printf(
        "\nencode, decode: one call on the whole input, returning a new result\n"
        "encode/b, decode/b: the same bytes in 48 KiB / 64 KiB blocks, as coreutils reads them\n"
        "memcpy: copying the raw bytes into memory already touched\n"
        "fresh-output floor: only writing a result of the same size into new memory "
        "(%.0f MB for encode), which every one-call codec pays before any coding\n",
        static_cast<double>(encoded.size()) / 1e6);
    return 0;
}
