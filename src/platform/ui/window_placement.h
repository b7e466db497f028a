// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a top-level window opens: at the place and size it had when it last closed, as long as
// that still suits the screens present; otherwise where it opens the first time. And a watch
// that remembers the window's place as the user moves, resizes and maximises it.
//
// A remembered place suits when the window's title bar can be reached with the mouse: a strip
// kTitleBarHeight high along the window's top edge lies whole on one screen's free area (the
// screen without its panels) over at least kTitleBarGrip pixels of its width, or over all of
// it for a narrower window. A remembered size is kept between the window's minimum size and
// that screen's free area. When the place does not suit (its screen is gone, the resolution
// shrank), the window opens centred on the primary screen at its first size; a window that
// was maximised stays so, on that screen.
//
// A later copy of the program (WindowSlot, window_slot.h) opens a step down and to the right
// of the place the first copy took, never maximised, so the copies do not cover each other
// exactly; steps that would take it off its screen start again from that place.

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace zorvik {

struct WindowGeometry {
    QPoint position; // the frame's top-left corner, in desktop coordinates
    QSize size;      // the client area, without the frame
    bool maximized = false;

    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

struct WindowDefaults {
    QPoint position; // where the window opens when nothing is remembered
    QSize size;      // its size then, and when the remembered place does not suit
    QSize minimum;   // no remembered size is smaller
};

inline constexpr int kTitleBarHeight = 24;
inline constexpr int kTitleBarGrip = 96;

// Whether the title bar of a window whose frame starts at `position` and which is `width` wide
// can be reached on one of `screens` (their free areas).
bool title_bar_reachable(const QPoint& position, int width, const QList<QRect>& screens);

// Where the window opens. `saved`: what was remembered, if anything; `screens`: each screen's
// free area, the primary first (none known: the remembered place is taken as it is);
// `copy_index`: the copy's window slot (0 for the first copy, -1 when none could be taken).
WindowGeometry place_window(const std::optional<WindowGeometry>& saved, const QList<QRect>& screens,
                            const WindowDefaults& defaults, int copy_index);

// Each screen's free area, the primary first.
QList<QRect> screen_areas();

// Moves and sizes `window` (not yet shown) to `geometry` and shows it, maximised if it says so.
void show_window_at(QWidget& window, const WindowGeometry& geometry);

// Follows a top-level window and remembers its normal place and size (the one it returns to
// from maximised), starting from `start`.
class WindowGeometryWatch final : public QObject {
public:
    WindowGeometryWatch(QWidget& window, const WindowGeometry& start);

    // The normal place and size, and whether the window is maximised now.
    WindowGeometry geometry() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    WindowGeometry normal_;
    WindowGeometry previous_; // the normal place before the last change
};

} // namespace zorvik
