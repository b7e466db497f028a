// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/event_pump.h"

#include <QCoreApplication>

namespace zorvik {

// The clock starts at construction, so a call within the first interval processes nothing.
EventPump::EventPump(std::chrono::milliseconds interval)
    : interval_(interval), last_(std::chrono::steady_clock::now()) {}

void EventPump::pump_if_due() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < interval_) {
        return;
    }
    process_pending_events();
    // Taken after processing, so a slow batch of events still leaves a full interval before the
    // next one.
    last_ = std::chrono::steady_clock::now();
}

void process_pending_events() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace zorvik
