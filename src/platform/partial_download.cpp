// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/partial_download.h"

#include "platform/kept_download.h"

#include <utility>

namespace zorvik {

PartialDownload::PartialDownload() = default;
PartialDownload::~PartialDownload() = default;
// A moved-from shared_ptr is empty, so the moved-from object reports nothing kept, and share()
// gives it fresh state on its next use.
PartialDownload::PartialDownload(PartialDownload&& other) noexcept = default;
PartialDownload& PartialDownload::operator=(PartialDownload&& other) noexcept = default;

std::uint64_t PartialDownload::kept_bytes() const {
    // The state may outlive clear() with no file in it, so these queries look at the file and not
    // only at kept_.
    return kept_ && kept_->file ? kept_->file->size() : 0;
}

std::optional<std::uint64_t> PartialDownload::total_bytes() const {
    return kept_ && kept_->file ? kept_->facts.total : std::nullopt;
}

QString PartialDownload::target() const {
    return kept_ && kept_->file ? kept_->target_path : QString();
}

bool PartialDownload::busy() const {
    return kept_ && kept_->busy;
}

void PartialDownload::discard() {
    if (kept_ && kept_->busy) {
        // The running call holds the old state and removes its bytes when it lets go.
        kept_.reset();
        return;
    }
    if (kept_) {
        kept_->clear();
    }
}

std::shared_ptr<KeptDownload> KeptDownloadAccess::share(PartialDownload& partial) {
    if (!partial.kept_) {
        partial.kept_ = std::make_shared<KeptDownload>();
    }
    return partial.kept_;
}

} // namespace zorvik
