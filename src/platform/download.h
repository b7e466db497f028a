// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The whole-resource download: one GET, streamed straight to disk.
//
// The body goes to a temporary file beside the target (a locked part file, part_files.h) and
// replaces the target only after it arrived complete and reached the disk, so a failure of
// any kind never destroys an existing file nor leaves a partial one behind; part files of a
// crashed or killed run are removed by the next download into the same folder. A caller that
// passes a PartialDownload keeps the bytes of a broken try and continues from them on the
// next (partial_download.h). Memory use does not grow with the size of the body.

#include "platform/partial_download.h"
#include "text/text.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zorvik {

struct DownloadResult final {
    bool ok = false;
    // Why it failed, for the user (Text, ready for timed_notice); empty on success.
    Text message;
    // The final HTTP status after redirects; 0 when no response arrived.
    long status = 0;
    // Bytes of the body in the temporary file: the whole file, kept bytes a resumed download
    // continued from included.
    std::uint64_t bytes_written = 0;
    // Bytes of body this call received over the network (every request it made).
    std::uint64_t bytes_fetched = 0;
    // Kept bytes the saved or kept file continues from; 0 when it started from zero.
    std::uint64_t resumed_from = 0;
    // Where the file went on success: the target, or the place before_commit chose.
    QString saved_path;
};

// What before_commit decided for a finished body.
struct CommitPlan final {
    bool go_on = true;
    // Where the file goes when going on; empty keeps the target. Must stay in the target's
    // folder.
    QString target_path;
    // When stopping: why, for the user; empty when the user chose to stop (nothing to say).
    Text message;
};

// Called with the finished temporary file and the target, before the file replaces anything.
using BeforeCommit = std::function<CommitPlan(const QString& temp_path, const QString& target)>;

// Bytes received so far, and the announced size when the server gave one. A resumed download
// counts the kept bytes as received, so a progress bar shows them done at once.
using DownloadProgress =
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

struct DownloadOptions final {
    // Called at most about every 50 ms while the body arrives, and once at the end.
    DownloadProgress progress;
    // Asked between polls; true stops the download, which then fails as cancelled.
    std::function<bool()> cancelled;
    long max_redirects = 10;
    long connect_timeout_seconds = 15;
    // A server that sends nothing for this long is given up on.
    long stall_timeout_seconds = 60;
    // False for a file that is read back at once and thrown away: it need not reach the disk
    // before it is put in place.
    bool durable = true;
    // A body longer than this (the whole file, kept bytes included) fails the download as too
    // large; 0 for no limit.
    std::uint64_t max_body_bytes = 0;
    // Runs once the whole body is in the temporary file: it may change the file's bytes (the
    // file stays where it is), choose another place in the same folder, or stop the download,
    // which then fails and leaves any existing file untouched. May pump events.
    BeforeCommit before_commit;
    // Where the bytes of a broken try are kept and the next try continues from; owned by the
    // caller, read when the call starts (partial_download.h). Null: nothing is kept.
    PartialDownload* resume = nullptr;
};

// Fetches `url` (http or https only) to the file at `target_path`, creating or replacing it.
// A read-only file is never replaced; a replaced file keeps its permission bits (0777), not
// its set-user-ID, set-group-ID or sticky bit. Redirects are followed by the rules of
// perform_following (never from https to plain http); caches are asked not to answer. Runs
// on the calling thread, pumping events, so the window keeps painting. A file-size limit
// (ulimit -f) makes the download fail instead of ending the process. The request goes
// through the proxy the program's policy gives (platform/proxy.h); when that proxy is what
// failed, the message says so ("下载失败：代理服务器…").
DownloadResult download_to_file(const std::string& url, const QString& target_path,
                                const DownloadOptions& options = {});

// An existing file that this process may not, or its owner would not, have written over: no
// write permission for us, or none for anybody (which root would ignore).
bool is_read_only_file(const QString& path);

} // namespace zorvik
