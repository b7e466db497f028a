// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/result_list.h"

#include "codepage/codepage.h"
#include "platform/ui/widgets.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QList>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidgetItem>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace zorvik {

namespace {

constexpr int kTitleColumn = 0;
constexpr int kIdColumn = 2;

class SongItem final : public QTreeWidgetItem {
public:
    SongItem(SongHandle song, int order)
        : QTreeWidgetItem(QStringList{to_qstring(song->title), to_qstring(song->author),
                                      to_qstring(song->songid)},
                          UserType),
          song_(std::move(song)), order_(order), id_(text(kIdColumn).toLongLong()),
          // Folded once here rather than in every comparison of a sort.
          keys_{text(0).toCaseFolded(), text(1).toCaseFolded()} {}

    const SongHandle& song() const { return song_; }

    // The order of `column`; ties keep the service's order, so every sort is the same.
    bool less(const SongItem& other, int column) const {
        if (column == kIdColumn) {
            if (id_ != other.id_) {
                return id_ < other.id_;
            }
        } else if (column >= 0 && column < kIdColumn) {
            const int by_text = keys_[column].compare(other.keys_[column]);
            if (by_text != 0) {
                return by_text < 0;
            }
        }
        return order_ < other.order_;
    }

    bool operator<(const QTreeWidgetItem& other) const override {
        const QTreeWidget* list = treeWidget();
        if (other.type() != UserType || list == nullptr) {
            return QTreeWidgetItem::operator<(other);
        }
        return less(static_cast<const SongItem&>(other), list->sortColumn());
    }

private:
    SongHandle song_;
    int order_;
    qlonglong id_;
    QString keys_[2];
};

const SongItem* as_song_item(const QTreeWidgetItem* item) {
    return item != nullptr && item->type() == QTreeWidgetItem::UserType
               ? static_cast<const SongItem*>(item)
               : nullptr;
}

} // namespace

ResultList::ResultList(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(3);
    setHeaderLabels(
        {QStringLiteral("音乐名称"), QStringLiteral("演唱者"), QStringLiteral("音乐ID")});
    // A report view: flat rows, whole-row selection, nothing editable; Ctrl and Shift pick
    // several rows, Ctrl+A all of them.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The title takes whatever the other two leave; those keep their widths until dragged.
    QHeaderView* columns = header();
    columns->setStretchLastSection(false);
    columns->setSectionsMovable(false);
    columns->setSectionResizeMode(kTitleColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(1, QHeaderView::Interactive);
    columns->setSectionResizeMode(kIdColumn, QHeaderView::Interactive);
    setColumnWidth(1, 100);
    setColumnWidth(kIdColumn, 80);
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(false);
    connect(columns, &QHeaderView::sectionClicked, this, &ResultList::header_clicked);

    footer_ = new QLabel(this);
    footer_->setObjectName(QStringLiteral("结果列表状态"));
    footer_->setAlignment(Qt::AlignCenter);
    footer_->setAutoFillBackground(true);
    footer_->setBackgroundRole(QPalette::AlternateBase);
    footer_->setForegroundRole(QPalette::PlaceholderText);
    footer_->hide();

    // The user moving the scroll bar goes to the end; anything else moving it merely shows it.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { QTimer::singleShot(0, this, [this] { tell_if_end_in_view(true); }); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { tell_if_end_in_view(false); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { tell_if_end_in_view(false); });
}

void ResultList::clear_songs() {
    clear();
    next_order_ = 0;
    sort_column_ = -1;
    header()->setSortIndicatorShown(false);
    set_footer(QString());
}

void ResultList::append_songs(const std::vector<SongHandle>& songs) {
    if (songs.empty()) {
        return;
    }
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(songs.size()));
    for (const SongHandle& song : songs) {
        items.append(new SongItem(song, next_order_++));
    }
    if (sort_column_ < 0) {
        // All at once: one layout pass instead of one per row. The list owns the items.
        addTopLevelItems(items);
    } else {
        const int column = sort_column_;
        const bool ascending = sort_order_ == Qt::AscendingOrder;
        for (QTreeWidgetItem* item : items) {
            const auto* song = static_cast<const SongItem*>(item);
            // The rows are in order: the new one goes before the first that should follow it.
            int low = 0;
            int high = topLevelItemCount();
            while (low < high) {
                const int middle = low + (high - low) / 2;
                const auto* there = as_song_item(topLevelItem(middle));
                const bool before = there != nullptr && (ascending ? there->less(*song, column)
                                                                   : song->less(*there, column));
                if (before) {
                    low = middle + 1;
                } else {
                    high = middle;
                }
            }
            insertTopLevelItem(low, item);
        }
    }
    tell_if_end_in_view(false);
}

SongHandle ResultList::song_of(const QTreeWidgetItem* item) {
    const SongItem* song = as_song_item(item);
    return song != nullptr ? song->song() : SongHandle();
}

std::vector<SongHandle> ResultList::selected_songs() const {
    std::vector<SongHandle> songs;
    const int rows = topLevelItemCount();
    for (int row = 0; row < rows; ++row) {
        const QTreeWidgetItem* item = topLevelItem(row);
        if (item->isSelected()) {
            if (SongHandle song = song_of(item)) {
                songs.push_back(std::move(song));
            }
        }
    }
    return songs;
}

SongHandle ResultList::first_selected_song() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    const QTreeWidgetItem* first = nullptr;
    int first_row = -1;
    for (const QTreeWidgetItem* item : selected) {
        const int row = indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
        if (row >= 0 && (first_row < 0 || row < first_row)) {
            first_row = row;
            first = item;
        }
    }
    return song_of(first);
}

QTreeWidgetItem* ResultList::item_of(const SongHandle& song) const {
    const int rows = topLevelItemCount();
    for (int row = 0; row < rows; ++row) {
        QTreeWidgetItem* item = topLevelItem(row);
        if (song != nullptr && song_of(item) == song) {
            return item;
        }
    }
    return nullptr;
}

void ResultList::set_footer(const QString& text) {
    // A footer that takes room from a list scrolled to its end keeps it there, so the last
    // row stays in sight. (Only then: the rows' own range is updated late, and following it
    // otherwise would scroll past rows just added.)
    QScrollBar* rows = verticalScrollBar();
    const int old_height = footer_height_;
    const bool at_end = rows->maximum() > 0 && rows->value() == rows->maximum();
    footer_->setText(text);
    footer_height_ = text.isEmpty() ? 0 : footer_->sizeHint().height() + 4;
    footer_->setVisible(!text.isEmpty());
    updateGeometries();
    if (at_end && footer_height_ > old_height) {
        rows->setValue(rows->maximum());
    }
}

void ResultList::updateGeometries() {
    // The tree view keeps its header in the top margin; the footer takes the bottom one.
    QTreeWidget::updateGeometries();
    QMargins margins = viewportMargins();
    if (margins.bottom() != footer_height_) {
        margins.setBottom(footer_height_);
        setViewportMargins(margins);
    }
    place_footer();
}

QString ResultList::footer() const {
    return footer_->isVisible() ? footer_->text() : QString();
}

void ResultList::place_footer() {
    if (!footer_->isVisible()) {
        return;
    }
    const QRect view = viewport()->geometry();
    footer_->setGeometry(view.left(), view.bottom() + 1, view.width(), footer_height_);
}

bool ResultList::end_in_view() const {
    const int rows = topLevelItemCount();
    if (rows == 0) {
        return true;
    }
    const QRect last = visualItemRect(topLevelItem(rows - 1));
    return last.isValid() && last.top() < viewport()->height();
}

void ResultList::sort_by(int column, Qt::SortOrder order) {
    sort_column_ = column;
    sort_order_ = order;
    header()->setSortIndicatorShown(true);
    sortItems(column, order);
    tell_if_end_in_view(false);
}

void ResultList::header_clicked(int column) {
    const Qt::SortOrder order = column == sort_column_ && sort_order_ == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    // What the user had in sight stays selected and in sight.
    QTreeWidgetItem* current = currentItem();
    sort_by(column, order);
    if (current != nullptr) {
        scrollToItem(current);
    }
}

void ResultList::tell_if_end_in_view(bool by_user) {
    // One key press moves the scroll bar too: whatever brought the end into view in one turn
    // of the event loop is told once, after the view has settled.
    end_by_user_ = end_by_user_ || by_user;
    if (end_check_queued_) {
        return;
    }
    end_check_queued_ = true;
    QTimer::singleShot(0, this, [this] {
        end_check_queued_ = false;
        const bool user = end_by_user_;
        end_by_user_ = false;
        if (topLevelItemCount() > 0 && end_in_view()) {
            Q_EMIT end_reached(user);
        }
    });
}

QString ResultList::tooltip_at(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    const QString text = index.data(Qt::DisplayRole).toString();
    // The delegate leaves this much room beside the text on each side.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int needed = QFontMetrics(font()).horizontalAdvance(text) + 2 * margin;
    return index.isValid() && needed > visualRect(index).width() ? text : QString();
}

bool ResultList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = tooltip_at(help->pos());
        if (!text.isEmpty()) {
            QToolTip::showText(help->globalPos(), text, viewport(),
                               visualRect(indexAt(help->pos())));
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

void ResultList::keyPressEvent(QKeyEvent* event) {
    QTreeWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_End:
    case Qt::Key_PageDown:
    case Qt::Key_Down:
        tell_if_end_in_view(true);
        break;
    default:
        break;
    }
}

void ResultList::wheelEvent(QWheelEvent* event) {
    QTreeWidget::wheelEvent(event);
    if (event->angleDelta().y() < 0) {
        tell_if_end_in_view(true);
    }
}

void ResultList::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    place_footer();
    tell_if_end_in_view(false);
}

} // namespace zorvik
