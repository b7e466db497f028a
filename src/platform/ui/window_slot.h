// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Copies of the program running at the same time each hold a numbered slot (a lock file in the
// user's runtime folder, freed when the copy ends, even by a crash). The first copy opens where
// its window's place says; each later one opens a step down and to the right of it
// (place_window, window_placement.h), so no copy opens exactly on top of another.

#include <QString>

#include <memory>

class QLockFile;

namespace zorvik {

class WindowSlot final {
public:
    // Takes the first free slot in `folder` (the runtime folder when empty).
    explicit WindowSlot(const QString& folder = QString());
    ~WindowSlot();
    WindowSlot(const WindowSlot&) = delete;
    WindowSlot& operator=(const WindowSlot&) = delete;

    // 0 for the first copy; -1 when no slot could be taken (the window then opens as the
    // first copy's would).
    int index() const { return index_; }

    static constexpr int kSlots = 16;
    // How far each later copy opens from the first, down and to the right.
    static constexpr int kStep = 32;

private:
    std::unique_ptr<QLockFile> lock_;
    int index_ = -1;
};

} // namespace zorvik
