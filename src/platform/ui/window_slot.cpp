// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/window_slot.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace zorvik {

WindowSlot::WindowSlot(const QString& folder) {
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
            return;
        }
    }
}

WindowSlot::~WindowSlot() = default;

} // namespace zorvik
