// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostile/fetch_paths.h"

#include "codepage/codepage.h"
#include "platform/download.h"
#include "support/server/test_certs.h"
#include "support/test_files.h"
#include "web/web_fetch_api.h"
#include "web/web_fetch_object.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Calls web_fetch_object with the status preset to -1, so a status left unset can be told apart
// from 0. The call counts as failed only when the body is empty and the status is 0; for example,
// an empty 404 reply is not a failure here.
FetchOutcome through_object(const std::string& url, const FetchLimits& limits) {
    int status = -1;
    Text headers = "untouched";
    const Bytes body = web_fetch_object({.url = url,
                                         .response_headers = &headers,
                                         .status_code = &status,
                                         .timeout_seconds = limits.timeout_seconds});
    FetchOutcome out;
    out.failed = body.empty() && status == 0;
    out.detail = "status " + std::to_string(status);
    out.body_bytes = body.size();
    return out;
}

// Only the url, the time-out, the status text and the bytes output are given; every other argument
// is left empty.
FetchOutcome through_api(const std::string& url, const FetchLimits& limits) {
    Text status_text = "untouched";
    Bytes bytes;
    const Text text =
        web_fetch_api(url, 0, std::nullopt, nullptr, nullptr, std::nullopt, nullptr, std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      limits.timeout_seconds, nullptr, &status_text, &bytes);
    FetchOutcome out;
    // The numbered step texts start with '7', so an empty status text never counts as a failure.
    out.failed = !status_text.empty() && status_text[0] == '7';
    out.detail = ansi_to_utf8(status_text);
    // Counts whichever of the two outputs holds more, so the number does not depend on which one
    // the call filled.
    out.body_bytes = std::max(text.size(), bytes.size());
    return out;
}

FetchOutcome through_download(const std::string& url, const FetchLimits& limits) {
    FetchOutcome out;
    TempDir folder("zorvik-hostile-");
    const fs::path target = folder.path() / "歌曲-歌手.mp3";
    // The user's song is put at the target first, so the outcome can show whether a download
    // leaves it alone.
    write_file(target, kUsersSong);
    std::uint64_t received = 0;
    DownloadOptions options;
    options.connect_timeout_seconds = limits.timeout_seconds;
    options.stall_timeout_seconds = limits.timeout_seconds;
    // The progress callback keeps the latest byte count, and the cancel check reads it.
    options.progress = [&received](std::uint64_t bytes, std::optional<std::uint64_t>) {
        received = bytes;
    };
    const auto start = Clock::now();
    // Cancels past the byte cap, or after download_cancel_after when given. With the default cap
    // of 64u << 20, a count of 67108865 cancels.
    options.cancelled = [&received, &limits, start] {
        return received > limits.download_cancel_bytes ||
               (limits.download_cancel_after &&
                Clock::now() - start > *limits.download_cancel_after);
    };
    const DownloadResult result =
        download_to_file(url, QString::fromStdString(target.string()), options);
    out.failed = !result.ok;
    out.detail = ansi_to_utf8(result.message);
    out.body_bytes = result.bytes_written;
    out.download_message_consistent = result.ok == result.message.empty();
    std::error_code unlisted;
    // Any name besides the target in the folder makes this false.
    const bool only_target =
        names_in(folder.path(), unlisted) == std::set<std::string>{"歌曲-歌手.mp3"};
    // On success the target holds the new song, so only the folder listing counts. On failure, its
    // bytes must still equal kUsersSong.
    out.user_file_intact = only_target && (result.ok || read_file(target) == kUsersSong);
    return out;
}

} // namespace

// The label names the path in SCOPED_TRACE. "?" is returned only for a value outside the enum.
const char* path_name(FetchPath path) {
    switch (path) {
    case FetchPath::Object:
        return "web_fetch_object";
    case FetchPath::Api:
        return "web_fetch_api";
    case FetchPath::Download:
        return "download_to_file";
    }
    return "?";
}

// A QTimer fires only while the Qt event loop runs. If the call blocks without running events,
// timer_ticks stays 0; a one-second call that keeps events running gives about 20 ticks.
FetchOutcome fetch_through(FetchPath path, const std::string& url, const FetchLimits& limits) {
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(50);
    const auto start = Clock::now();
    FetchOutcome out;
    switch (path) {
    case FetchPath::Object:
        out = through_object(url, limits);
        break;
    case FetchPath::Api:
        out = through_api(url, limits);
        break;
    case FetchPath::Download:
        out = through_download(url, limits);
        break;
    }
    // The time covers the path call alone, measured after the timer was started.
    out.took = Clock::now() - start;
    out.timer_ticks = ticks;
    return out;
}

} // namespace zorvik::test
