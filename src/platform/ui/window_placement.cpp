// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/window_placement.h"

#include "platform/ui/window_slot.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace zorvik {

namespace {

// How much of the title bar strip lies on `screen`: its width, or 0 when the strip is not
// there whole from top to bottom.
int grip_on(const QRect& strip, const QRect& screen) {
    const QRect shared = strip & screen;
    return shared.height() == strip.height() ? shared.width() : 0;
}

QRect title_strip(const QPoint& position, int width) {
    return QRect(position, QSize(std::max(width, 1), kTitleBarHeight));
}

// The screen that holds the most of the title bar; the primary when none holds any.
QRect home_screen(const QPoint& position, int width, const QList<QRect>& screens) {
    const QRect strip = title_strip(position, width);
    QRect best = screens.first();
    int best_grip = 0;
    for (const QRect& screen : screens) {
        const int grip = grip_on(strip, screen);
        if (grip > best_grip) {
            best = screen;
            best_grip = grip;
        }
    }
    return best;
}

QPoint centred(const QSize& size, const QRect& screen) {
    // A window larger than the screen keeps its title bar on it.
    return QPoint(screen.x() + std::max((screen.width() - size.width()) / 2, 0),
                  screen.y() + std::max((screen.height() - size.height()) / 2, 0));
}

QSize bounded(const QSize& size, const QSize& minimum, const QRect& screen) {
    return size.boundedTo(screen.size()).expandedTo(minimum);
}

// A later copy's steps from `geometry`; steps that would push it off its screen start again
// from there.
QPoint stepped(const WindowGeometry& geometry, const QRect& screen, int copy_index) {
    const int fit_x =
        (screen.right() - geometry.position.x() - geometry.size.width()) / WindowSlot::kStep;
    const int fit_y =
        (screen.bottom() - geometry.position.y() - geometry.size.height()) / WindowSlot::kStep;
    const int fit = std::max(1, std::min(fit_x, fit_y) + 1);
    const int steps = copy_index % fit;
    return geometry.position + QPoint(steps, steps) * WindowSlot::kStep;
}

} // namespace

bool title_bar_reachable(const QPoint& position, int width, const QList<QRect>& screens) {
    const QRect strip = title_strip(position, width);
    const int needed = std::min(kTitleBarGrip, strip.width());
    return std::any_of(screens.begin(), screens.end(),
                       [&](const QRect& screen) { return grip_on(strip, screen) >= needed; });
}

WindowGeometry place_window(const std::optional<WindowGeometry>& saved, const QList<QRect>& screens,
                            const WindowDefaults& defaults, int copy_index) {
    WindowGeometry placed{defaults.position, defaults.size, false};
    if (saved && saved->size.isValid()) {
        placed = *saved;
        placed.size = placed.size.expandedTo(defaults.minimum);
    }
    if (!screens.isEmpty()) {
        if (title_bar_reachable(placed.position, placed.size.width(), screens)) {
            placed.size = bounded(placed.size, defaults.minimum,
                                  home_screen(placed.position, placed.size.width(), screens));
        } else {
            placed.size = bounded(defaults.size, defaults.minimum, screens.first());
            placed.position = centred(placed.size, screens.first());
        }
    }
    if (copy_index > 0) {
        placed.position =
            screens.isEmpty()
                ? placed.position + QPoint(copy_index, copy_index) * WindowSlot::kStep
                : stepped(placed, home_screen(placed.position, placed.size.width(), screens),
                          copy_index);
        placed.maximized = false;
    }
    return placed;
}

QList<QRect> screen_areas() {
    QList<QRect> areas;
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        areas << primary->availableGeometry();
    }
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen()) {
            areas << screen->availableGeometry();
        }
    }
    return areas;
}

void show_window_at(QWidget& window, const WindowGeometry& geometry) {
    // The frame goes to the position (move() places frames), the client area gets the size.
    window.move(geometry.position);
    window.resize(geometry.size);
    if (geometry.maximized) {
        window.showMaximized();
    } else {
        window.show();
    }
}

WindowGeometryWatch::WindowGeometryWatch(QWidget& window, const WindowGeometry& start)
    : window_(window), normal_(start) {
    normal_.maximized = false;
    previous_ = normal_;
    window.installEventFilter(this);
}

WindowGeometry WindowGeometryWatch::geometry() const {
    WindowGeometry now = normal_;
    now.maximized = window_.windowState().testFlag(Qt::WindowMaximized);
    return now;
}

bool WindowGeometryWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_) {
        return QObject::eventFilter(watched, event);
    }
    // Maximised, full-screen and minimised places are the window manager's; the place to
    // remember is the one the window returns to.
    const Qt::WindowStates special =
        Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;
    const bool normal = (window_.windowState() & special) == 0;
    const bool moved = event->type() == QEvent::Move || event->type() == QEvent::Resize;
    if (moved && normal && window_.isVisible()) {
        const WindowGeometry now{window_.pos(), window_.size(), false};
        if (now != normal_) {
            previous_ = normal_;
            normal_ = now;
        }
    } else if (event->type() == QEvent::WindowStateChange && !normal) {
        // Some window managers send the maximised size before they tell the window it is
        // maximised: a "normal" place that fills the whole screen was that, not the user's.
        const QScreen* screen = window_.screen();
        const QSize frame = normal_.size + (window_.frameGeometry().size() - window_.size());
        if (screen != nullptr && frame.width() >= screen->availableSize().width() &&
            frame.height() >= screen->availableSize().height()) {
            normal_ = previous_;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zorvik
