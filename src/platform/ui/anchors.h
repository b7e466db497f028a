// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Controls that follow their parent's edges, one rule per control, the way a dialog editor
// anchors them. Every control keeps the fixed place it was made at; that place belongs to the
// parent's base size. When the parent is larger than its base size, each anchored control
// moves and grows by fractions of the growth, axis by axis:
//
//     follow the right edge            {.move_x = 1}
//     take the extra width             {.grow_x = 1}
//     share the extra height with a    {.grow_y = 0.5} for the upper one,
//       sibling below it               {.move_y = 0.5, .grow_y = 0.5} for the lower one
//     stay centred                     {.move_x = 0.5}
//
// At the base size every control is exactly at the place it was made at, and back there after
// any growth. A parent smaller than its base size leaves its controls at their places (it cuts
// them off rather than squeezing them).
//
// Edges, not sizes, are rounded, each by its own fraction of the growth (the left edge by move,
// the right edge by move + grow), so an edge that one control's rule shares with another's
// lands on the same pixel for both: two controls that share the extra room never overlap nor
// drift apart, whatever the growth.
//
// Use: make the controls at their places, anchor them, and tell the parent its base size
// (before or after anchoring; nothing moves until it is known):
//
//     anchor(list, {.grow_x = 1, .grow_y = 1});
//     anchor(button, {.move_x = 1});
//     set_anchor_base(page, QSize(359, 433));
//
// The parent then places its anchored controls whenever it is resized. A control that goes
// away drops out by itself.

#include <QRect>
#include <QSize>

class QWidget;

namespace zorvik {

struct AnchorRule {
    double move_x = 0;
    double grow_x = 0;
    double move_y = 0;
    double grow_y = 0;

    friend bool operator==(const AnchorRule&, const AnchorRule&) = default;
};

// Anchors `control` to its parent by `rule`; its geometry now is its place at the parent's base
// size. Anchoring a control again replaces its rule and its base place. Does nothing to a
// control without a parent.
void anchor(QWidget* control, const AnchorRule& rule);

// The size at which `parent`'s anchored controls are at their base places; places them for the
// parent's size now. An invalid size (or none given) leaves every control where it is.
void set_anchor_base(QWidget* parent, const QSize& base);

// Where a control whose place at the base size is `base_place` goes when its parent has grown
// by `growth` (clamped at zero on each axis). Width and height never drop below zero.
QRect anchored_place(const QRect& base_place, const AnchorRule& rule, const QSize& growth);

} // namespace zorvik
