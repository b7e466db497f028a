// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Inside the platform library only: what a PartialDownload shares with the download that
// uses it.

#include "platform/byte_ranges.h"
#include "platform/part_files.h"
#include "platform/partial_download.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zorvik {

// What is known of the whole file that a download's bytes belong to.
struct FileFacts final {
    Validator validator;
    // The server takes byte ranges.
    bool ranges = false;
    std::optional<std::uint64_t> total;

    bool resumable() const { return ranges && validator.kind != Validator::Kind::None; }
};

struct KeptDownload final {
    bool busy = false;
    // Open and locked; null when nothing is kept.
    std::unique_ptr<PartFile> file;
    // Absolute, as the file system names it; and as the caller named it.
    std::string target;
    QString target_path;
    FileFacts facts;

    void clear() {
        file.reset();
        target.clear();
        target_path.clear();
        facts = FileFacts();
    }
};

struct KeptDownloadAccess final {
    // The object's state, made when it has none yet.
    static std::shared_ptr<KeptDownload> share(PartialDownload& partial);
};

} // namespace zorvik
