// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The result list 超级列表框1: a report view of songs in three columns ("音乐名称", "演唱者",
// "音乐ID"), each row holding its own song, so that sorting and more pages never mix up which
// address belongs to which row. A click on a column's header sorts by it (again: the other
// way round; "音乐ID" as a number); a new search shows the service's order again. The title
// column takes the width the other two leave, and a cell whose text is cut shows it whole as
// a tooltip. A line under the rows, never a row itself, says how the paging stands.

#include "music/download_state.h"

#include <QString>
#include <QTreeWidget>

#include <vector>

class QLabel;

namespace zorvik {

class ResultList final : public QTreeWidget {
    Q_OBJECT
public:
    explicit ResultList(QWidget* parent = nullptr);

    // No rows, no footer, and the service's order again.
    void clear_songs();
    // Rows for `songs`, after the others (where they belong while the list is sorted).
    void append_songs(const std::vector<SongHandle>& songs);
    int song_count() const { return topLevelItemCount(); }

    // The song a row holds; null for anything else.
    static SongHandle song_of(const QTreeWidgetItem* item);
    // The selected rows' songs from the top down.
    std::vector<SongHandle> selected_songs() const;
    // The song of the topmost selected row; null when none is selected.
    SongHandle first_selected_song() const;
    // The row holding `song`; null when none does.
    QTreeWidgetItem* item_of(const SongHandle& song) const;

    // The line under the rows; empty hides it.
    void set_footer(const QString& text);
    QString footer() const;

    // The last row can be seen (or there is none).
    bool end_in_view() const;
    // The whole text of the cell at `point` (the viewport's coordinates) when the cell cuts it;
    // empty otherwise. Shown as the cell's tooltip.
    QString tooltip_at(const QPoint& point) const;
    // The sorted column, -1 while the list is in the service's order.
    int sort_column() const { return sort_column_; }
    void sort_by(int column, Qt::SortOrder order);

Q_SIGNALS:
    // The last row came into view, or the user went on to the end although it was there
    // already (End, Page Down, the arrow keys, the wheel at the bottom, the scroll bar): told
    // once the event that did it has been handled, from the event loop.
    void end_reached(bool by_user);

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;

private:
    void header_clicked(int column);
    void place_footer();
    void tell_if_end_in_view(bool by_user);

    QLabel* footer_;
    int footer_height_ = 0;
    bool end_check_queued_ = false;
    bool end_by_user_ = false;
    int sort_column_ = -1;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
    // Rows in the service's order are numbered, so the order can come back.
    int next_order_ = 0;
};

} // namespace zorvik
