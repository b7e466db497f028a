// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// For tests that open a modal window: what to do once it is up.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace zorvik::test {

// Runs `inside` once the modal `Window` is up (the handler that opens it waits in its exec()),
// then whatever `inside` left it to do.
template <typename Window> void when_modal_opens(const std::function<void(Window&)>& inside) {
    QTimer::singleShot(0, [inside] {
        auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr) << "no modal window of the kind expected";
        inside(*window);
    });
}

} // namespace zorvik::test
