// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/window_slot.h"

#include <QDir>
#include <QLockFile>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

namespace zorvik {

WindowSlot::WindowSlot(QWidget& window, const QString& folder) {
    const QString dir = folder.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                            : folder;
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        return;
    }
    for (int i = 0; i < kSlots; ++i) {
        auto lock = std::make_unique<QLockFile>(
            QDir(dir).filePath(QStringLiteral("zorvik-window-%1.lock").arg(i)));
        // Held for as long as the copy runs; only a dead owner makes a lock stale.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            lock_ = std::move(lock);
            index_ = i;
            break;
        }
    }
    if (index_ <= 0) {
        return;
    }
    // Steps that would push the window off its screen start again from the top left.
    int steps = index_;
    if (const QScreen* screen = window.screen()) {
        const QRect room = screen->availableGeometry();
        const QSize frame = window.frameGeometry().size();
        const int fit_x = (room.right() - window.x() - frame.width()) / kStep;
        const int fit_y = (room.bottom() - window.y() - frame.height()) / kStep;
        const int fit = std::max(1, std::min(fit_x, fit_y) + 1);
        steps = index_ % fit;
    }
    window.move(window.pos() + QPoint(steps, steps) * kStep);
}

WindowSlot::~WindowSlot() = default;

} // namespace zorvik
