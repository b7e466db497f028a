// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Copies of the program running at the same time each hold a numbered slot (a lock file in the
// user's runtime folder, freed when the copy ends, even by a crash). The first copy keeps its
// window where the layout puts it; each later one opens a step down and to the right, so no
// copy opens exactly on top of another.

#include <QPoint>
#include <QString>

#include <memory>

class QLockFile;
class QWidget;

namespace zorvik {

class WindowSlot final {
public:
    // Takes the first free slot in `folder` (the runtime folder when empty) and moves `window`
    // by the slot's offset, staying on its screen.
    explicit WindowSlot(QWidget& window, const QString& folder = QString());
    ~WindowSlot();
    WindowSlot(const WindowSlot&) = delete;
    WindowSlot& operator=(const WindowSlot&) = delete;

    // 0 for the first copy; -1 when no slot could be taken (the window then stays put).
    int index() const { return index_; }

    static constexpr int kSlots = 16;
    static constexpr int kStep = 32;

private:
    std::unique_ptr<QLockFile> lock_;
    int index_ = -1;
};

} // namespace zorvik
