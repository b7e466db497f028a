// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// PartialDownload: the bytes of a download that broke, kept so that the next try continues
// where it stopped instead of starting again.
//
// The caller owns it and hands the same object to every try of one song, through
// DownloadOptions::resume (download.h):
//
//     PartialDownload partial_;   // e.g. a member of the download window: kept while it is
//                                 // open, removed when it closes; a batch keeps one per row
//     ...
//     DownloadOptions options;
//     options.resume = &partial_;
//     const DownloadResult got = download_to_file(address, target, options);
//     // got.ok: saved, and partial_ is empty again. Otherwise partial_.kept_bytes() may say
//     // what arrived, and the next try ("下载" again, "重试失败的") continues from there.
//
// What is kept. A try that breaks after some bytes arrived (a connection reset or closed,
// the body ending short, a stall time-out, a cancel) keeps them when the reply announced
// "Accept-Ranges: bytes" and carried a validator: a strong ETag, else Last-Modified. A try
// that changes nothing on disk (no answer, an error status such as 403 for an expired
// address, a refused redirect) leaves what was kept as it was. Kept bytes go when the
// download succeeds, when a reply that restarts the file offers no ranges or no validator,
// when the file would pass max_body_bytes, when a write fails (a full disk should not stay
// full), when before_commit stops, on discard(), and when the object ends.
//
// The next try, for the same target (its absolute path), sends "Range: bytes=N-" and
// "If-Range: <validator>". A 206 whose Content-Range starts at N and runs to the end of the
// same complete length, without a changed validator, continues the file. A 200, which is also
// the answer to an If-Range that no longer matches, starts the file again from zero in the
// same reply. A 416, a 206 that does not fit or one with a changed validator gets one new
// request for the whole file, in the same call. The saved file is byte for byte what a whole
// download gives; before_commit and the rename follow as always. A try for another target
// drops the kept bytes and starts from zero.
//
// A new address for the same target continues too: an expired signed address asked again
// from the service names the same song somewhere else, and If-Range (with the complete
// length) is what tells whether the server's file is still the one the bytes came from.
//
// Lifetime. Kept bytes live in a part file beside the target, open and locked (so each object
// that keeps bytes holds one open file). They are removed when the object ends or on
// discard(); if the process dies, by the next download into that folder (part_files.h).
// download_to_file takes its own share when it starts, so the object may be moved or
// destroyed while the call pumps events (a window closed mid-download): the call ends as it
// would, and whatever it kept is removed with its share. A download_to_file nested inside
// another that uses the same object downloads as if it had been given none.
//
// Moves only; a moved-from object is empty and can be used again.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace zorvik {

struct KeptDownload;

class PartialDownload final {
public:
    PartialDownload();
    ~PartialDownload();
    PartialDownload(PartialDownload&& other) noexcept;
    PartialDownload& operator=(PartialDownload&& other) noexcept;
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

    // Bytes kept for the next try; 0 when none.
    std::uint64_t kept_bytes() const;
    // The whole file's size as the server announced it, when bytes are kept and it did.
    std::optional<std::uint64_t> total_bytes() const;
    // The target the kept bytes are for; empty when none are kept.
    QString target() const;
    // A download_to_file call is using the object right now.
    bool busy() const;
    // Removes the kept bytes now. A call using the object meanwhile keeps nothing in it: what
    // it has is removed when it ends.
    void discard();

private:
    friend struct KeptDownloadAccess;
    std::shared_ptr<KeptDownload> kept_;
};

} // namespace zorvik
