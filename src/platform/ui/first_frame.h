// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Work a window puts off until it is on the screen, so that it appears as soon as a bare Qt
// window would: what its first frame shows is made as that frame is about to be painted, and
// what it does not show (pages behind other tabs, the window's icon) right after the frame
// has gone to the screen, before any other event is handled.
//
// Both run within the handling of the window's first expose, so whoever waits for the window
// to be exposed (QTest::qWaitForWindowExposed, a script waiting for it to be visible) finds
// everything made. Works given for one window run in the order given; a work given once its
// moment has passed runs at once. A window never shown runs none of them.

#include <functional>

class QWidget;

namespace zorvik {

// Runs `work` when `window` (a top-level widget) is first exposed, before it paints.
void before_first_frame(QWidget* window, std::function<void()> work);

// Runs `work` once `window`'s first frame has been painted and handed to the screen.
void after_first_frame(QWidget* window, std::function<void()> work);

} // namespace zorvik
