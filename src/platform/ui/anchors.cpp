// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/anchors.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorvik {

namespace {

// How far an edge moves for `growth` pixels of growth. The same fraction always gives the same
// pixel, which is what keeps shared edges together.
int edge_offset(double fraction, int growth) {
    // Rounds half up: 0.5 of a growth of 5 is 2.5, which lands on 3.
    return static_cast<int>(std::floor(fraction * growth + 0.5));
}

// The anchored controls of one parent; a child of that parent, so it goes with it.
class AnchorSet final : public QObject {
public:
    explicit AnchorSet(QWidget* parent) : QObject(parent), parent_(parent) {
        parent->installEventFilter(this);
    }

    // One set per parent, found among its children and made on first use, so every anchor() on
    // that parent shares one filter and one base size.
    static AnchorSet* of(QWidget* parent) {
        for (QObject* child : parent->children()) {
            if (auto* set = dynamic_cast<AnchorSet*>(child)) {
                return set;
            }
        }
        return new AnchorSet(parent);
    }

    void add(QWidget* control, const AnchorRule& rule) {
        const auto same = [control](const Entry& e) { return e.control == control; };
        // Drops any earlier entry for the same control, so anchoring it again replaces its rule
        // and base place instead of placing it twice.
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(), same), entries_.end());
        entries_.push_back({control, control->geometry(), rule});
        // Placed at once with the growth now; before a base size is known that growth is zero, so
        // the control stays where it is.
        place(entries_.back(), growth());
    }

    void set_base(const QSize& base) {
        base_ = base;
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent_ && event->type() == QEvent::Resize) {
            apply();
        }
        // The resize is never consumed; the parent still handles it itself.
        return QObject::eventFilter(watched, event);
    }

private:
    struct Entry {
        QPointer<QWidget> control;
        QRect base_place;
        AnchorRule rule;
    };

    QSize growth() const {
        // A default QSize is invalid, so until set_base() is given a valid size every control sits
        // at its base place.
        if (!base_.isValid()) {
            return QSize(0, 0);
        }
        // This can be negative on a parent smaller than its base; anchored_place() clamps that to
        // zero.
        return parent_->size() - base_;
    }

    static void place(const Entry& entry, const QSize& growth) {
        entry.control->setGeometry(anchored_place(entry.base_place, entry.rule, growth));
    }

    void apply() {
        // Gone, or moved to another parent: no longer ours to place.
        const auto lost = [this](const Entry& e) {
            // The QPointer reads null once the control is deleted.
            return e.control == nullptr || e.control->parentWidget() != parent_;
        };
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(), lost), entries_.end());
        const QSize grown = growth();
        for (const Entry& entry : entries_) {
            place(entry, grown);
        }
    }

    QWidget* parent_;
    QSize base_;
    std::vector<Entry> entries_;
};

} // namespace

QRect anchored_place(const QRect& base_place, const AnchorRule& rule, const QSize& growth) {
    const int dx = std::max(growth.width(), 0);
    const int dy = std::max(growth.height(), 0);
    // With a growth of 5 and {.move_y = 0.5, .grow_y = 0.5}, the top edge moves floor(2.5 + 0.5) =
    // 3 and the bottom edge floor(5 + 0.5) = 5; the upper sibling's bottom edge, at fraction 0.5,
    // also moves 3, so the two still meet.
    const int left = base_place.x() + edge_offset(rule.move_x, dx);
    const int top = base_place.y() + edge_offset(rule.move_y, dy);
    const int right =
        base_place.x() + base_place.width() + edge_offset(rule.move_x + rule.grow_x, dx);
    const int bottom =
        base_place.y() + base_place.height() + edge_offset(rule.move_y + rule.grow_y, dy);
    // Negative fractions can put the right edge left of the left one; the size is then zero, never
    // negative.
    return QRect(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

void anchor(QWidget* control, const AnchorRule& rule) {
    // A control without a parent has no set to join.
    if (control == nullptr || control->parentWidget() == nullptr) {
        return;
    }
    AnchorSet::of(control->parentWidget())->add(control, rule);
}

void set_anchor_base(QWidget* parent, const QSize& base) {
    if (parent != nullptr) {
        AnchorSet::of(parent)->set_base(base);
    }
}

} // namespace zorvik
