// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/tab_control.h"

#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>

#include <algorithm>
#include <utility>

namespace zorvik {

namespace {

// Tabs as high as the strip, so the strip never grows into the pages' controls. Tells
// whether a change of tab comes from the keyboard on the strip.
class StripTabBar final : public QTabBar {
public:
    // keys_on_strip refers to the TabControl's member; the bar is that control's child and goes
    // with it.
    StripTabBar(int height, bool& keys_on_strip, QWidget* parent)
        : QTabBar(parent), height_(height), keys_on_strip_(keys_on_strip) {}

protected:
    QSize tabSizeHint(int index) const override {
        QSize size = QTabBar::tabSizeHint(index);
        // The style's height is overridden, so every tab is exactly as high as the strip.
        size.setHeight(height_);
        return size;
    }
    QSize minimumTabSizeHint(int index) const override {
        QSize size = QTabBar::minimumTabSizeHint(index);
        size.setHeight(height_);
        return size;
    }

    void keyPressEvent(QKeyEvent* event) override {
        // The flag is true only for this key press; a tab change the press causes reaches
        // show_current() through the direct connection while it is set, and the flag then returns
        // to its previous value.
        const QScopedValueRollback<bool> keys(keys_on_strip_, true);
        QTabBar::keyPressEvent(event);
    }

private:
    int height_;
    bool& keys_on_strip_;
};

} // namespace

TabControl::TabControl(int strip_height, QWidget* parent)
    : QWidget(parent), strip_height_(std::max(strip_height, 1)),
      tab_bar_(new StripTabBar(strip_height_, keys_on_strip_, this)) {
    // The bar draws no base line because paintEvent() draws the pane's frame beneath it.
    tab_bar_->setDrawBase(false);
    tab_bar_->setExpanding(false);
    tab_bar_->setUsesScrollButtons(true);
    connect(tab_bar_, &QTabBar::currentChanged, this, &TabControl::show_current);
}

int TabControl::add_page(QWidget* page, const QString& caption) {
    if (page == nullptr) {
        return -1;
    }
    // A ready page is wrapped as a maker and made at once, so both ways of adding go through
    // attach().
    const int index = add_page_later([page] { return page; }, caption);
    make_page(index);
    return index;
}

int TabControl::add_page_later(std::function<QWidget*()> make, const QString& caption) {
    if (!make) {
        return -1;
    }
    // pages_, makers_ and the bar's tabs grow together, so one index means the same page in all
    // three.
    pages_.append(nullptr);
    makers_.push_back(std::move(make));
    const int index = tab_bar_->addTab(caption);
    lay_out();
    // If the new tab is current, as the first one added is, its page is made now; calling this
    // again for a page already made does nothing new, since its maker has been used.
    show_current(tab_bar_->currentIndex());
    return index;
}

void TabControl::make_pages() {
    for (int i = 0; i < static_cast<int>(makers_.size()); ++i) {
        make_page(i);
    }
}

void TabControl::make_page(int index) {
    if (index < 0 || index >= static_cast<int>(makers_.size()) || !makers_[index]) {
        return;
    }
    // The maker is emptied before it runs, so it runs at most once: a null result leaves that page
    // null for good, and a maker that switches tabs cannot make its own page again.
    const std::function<QWidget*()> make = std::exchange(makers_[index], {});
    if (QWidget* page = make()) {
        attach(index, page);
    }
}

void TabControl::attach(int index, QWidget* page) {
    // setParent() hides the page, so its visibility is set explicitly afterwards.
    page->setParent(this);
    page->setGeometry(rect());
    page->setVisible(index == current_index());
    pages_[index] = page;
    // Pages cover the whole control, so the strip is raised again above the page just attached.
    tab_bar_->raise();
}

int TabControl::count() const {
    return tab_bar_->count();
}

int TabControl::current_index() const {
    return tab_bar_->currentIndex();
}

void TabControl::set_current_index(int index) {
    if (index >= 0 && index < count()) {
        tab_bar_->setCurrentIndex(index);
    }
}

QWidget* TabControl::page(int index) const {
    // A page not made yet, or since deleted, reads as nullptr through its QPointer.
    return index >= 0 && index < pages_.size() ? pages_.at(index).data() : nullptr;
}

QWidget* TabControl::current_page() const {
    return page(current_index());
}

QString TabControl::tab_text(int index) const {
    return tab_bar_->tabText(index);
}

QRect TabControl::pane_rect() const {
    // The pane starts under the strip, overlapping it by the style's base overlap: a strip of 24
    // with an overlap of 2 puts the frame's top at 22.
    const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
    return rect().adjusted(0, std::max(strip_height_ - overlap, 0), 0, 0);
}

void TabControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    lay_out();
}

void TabControl::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame option;
    option.initFrom(this);
    option.shape = QTabBar::RoundedNorth;
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    option.rect = pane_rect();
    option.tabBarSize = tab_bar_->size();
    option.tabBarRect = tab_bar_->geometry();
    const int current = current_index();
    if (current >= 0) {
        // tabRect() is in the bar's coordinates; moving it by the bar's position puts it in this
        // widget's.
        option.selectedTabRect = tab_bar_->tabRect(current).translated(tab_bar_->pos());
    }
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, option);
}

void TabControl::keyPressEvent(QKeyEvent* event) {
    const bool control = event->modifiers() & Qt::ControlModifier;
    const bool forward =
        (event->key() == Qt::Key_Tab && control) || (event->key() == Qt::Key_PageDown && control);
    const bool backward =
        (event->key() == Qt::Key_Backtab && control) || (event->key() == Qt::Key_PageUp && control);
    // With a single tab the key passes on to QWidget.
    if ((forward || backward) && count() > 1) {
        // Going backward adds count - 1 instead of subtracting 1, so the sum never goes negative:
        // from tab 0 of 3 it gives (0 + 2) % 3 = 2.
        set_current_index((current_index() + (forward ? 1 : count() - 1)) % count());
        return;
    }
    QWidget::keyPressEvent(event);
}

void TabControl::show_current(int index) {
    // A page added for later is made the first time it becomes current.
    make_page(index);
    for (int i = 0; i < pages_.size(); ++i) {
        if (QWidget* page = pages_.at(i).data()) {
            page->setVisible(i == index);
        }
    }
    // A user walking the tabs with the arrow keys keeps the focus on the tab strip.
    if (!keys_on_strip_) {
        // page() may be null here (a maker that returned null), and first_input() then returns
        // null too.
        if (QWidget* input = first_input(page(index))) {
            input->setFocus(Qt::TabFocusReason);
        }
    }
    update();
    Q_EMIT current_changed(index);
}

QWidget* TabControl::first_input(QWidget* page) {
    if (page == nullptr) {
        return nullptr;
    }
    // The focus chain runs through the whole window in Tab order.
    for (QWidget* w = page->nextInFocusChain(); w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && w->isVisibleTo(page) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
            return w;
        }
    }
    return nullptr;
}

void TabControl::lay_out() {
    // The strip is never wider than the control; tabs that do not fit are reached through the
    // scroll buttons.
    const int width = std::min(tab_bar_->sizeHint().width(), this->width());
    tab_bar_->setGeometry(0, 0, std::max(width, 0), strip_height_);
    for (const QPointer<QWidget>& page : pages_) {
        if (page != nullptr) {
            // Pages fill the whole control, the strip's rows included; pane_rect() affects only
            // the painted frame.
            page->setGeometry(rect());
        }
    }
}

} // namespace zorvik
