// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/music_page.h"

#include "codepage/codepage.h"
#include "music/busy_cursor.h"
#include "music/download_window.h"
#include "music/search_request.h"
#include "music/search_results.h"
#include "music/song_file_name.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/timed_notice.h"
#include "platform/ui/widgets.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zorvik {

namespace {

// The pop-up opens just off the pointer, so the pointer does not rest on its first item.
constexpr QPoint kMenuOffset(3, 3);

} // namespace

MusicPage::MusicPage(DownloadState& state, QString search_endpoint,
                     SaveServiceEndpoint save_endpoint, QWidget* parent)
    : QWidget(parent), state_(state), search_endpoint_(std::move(search_endpoint)),
      save_endpoint_(std::move(save_endpoint)) {
    add_label(this, QStringLiteral("透明标签5"), QStringLiteral("目前仅支持网易云"),
              QRect(23, 41, 312, 32), 19);
    QLabel* keyword_label = add_label(this, QStringLiteral("透明标签6"), QStringLiteral("搜索："),
                                      QRect(31, 90, 56, 32), 20);
    keyword_box_ = add_line_edit(this, QStringLiteral("编辑框4"), QRect(87, 90, 232, 40), 20);
    name_from_label(keyword_box_, keyword_label);
    netease_button_ = add_radio_button(this, QStringLiteral("单选框1"), QStringLiteral("网易云"),
                                       QRect(31, 138, 72, 32), 16);
    netease_button_->setChecked(true);
    kugou_button_ = add_radio_button(this, QStringLiteral("单选框2"), QStringLiteral("酷我音乐"),
                                     QRect(107, 138, 92, 32), 16);
    kugou_button_->setEnabled(false);
    search_button_ = add_button(this, QStringLiteral("按钮5"), QStringLiteral("搜索"),
                                QRect(206, 138, 112, 40), 19);

    result_list_ = new QTreeWidget(this);
    result_list_->setObjectName(QStringLiteral("超级列表框1"));
    result_list_->setAccessibleName(QStringLiteral("搜索结果"));
    result_list_->setFont(ui_font(16));
    result_list_->setGeometry(31, 186, 296, 223);
    result_list_->setColumnCount(3);
    result_list_->setHeaderLabels(
        {QStringLiteral("音乐名称"), QStringLiteral("演唱者"), QStringLiteral("音乐ID")});
    // A report view: flat rows, whole-row selection, one row at a time, nothing editable.
    result_list_->setRootIsDecorated(false);
    result_list_->setItemsExpandable(false);
    result_list_->setUniformRowHeights(true);
    result_list_->setAllColumnsShowFocus(true);
    result_list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    result_list_->setSelectionMode(QAbstractItemView::SingleSelection);
    result_list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    result_list_->header()->setStretchLastSection(false);
    result_list_->header()->setSectionsMovable(false);
    result_list_->setColumnWidth(0, 100);
    result_list_->setColumnWidth(1, 100);
    result_list_->setColumnWidth(2, 80);
    read_rows_whole(result_list_);
    // The pop-up is shown by eventFilter, which tells the mouse from the keyboard.
    for (QObject* part :
         {static_cast<QObject*>(result_list_), static_cast<QObject*>(result_list_->viewport()),
          static_cast<QObject*>(result_list_->header()->viewport())}) {
        part->installEventFilter(this);
    }
    auto* menu_key = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), result_list_);
    menu_key->setContext(Qt::WidgetShortcut);

    // The hidden menu "选择": never a menu bar, only the list's pop-up.
    list_menu_ = new QMenu(QStringLiteral("选择"), this);
    list_menu_->setObjectName(QStringLiteral("选择"));
    list_menu_->setFont(ui_font(16));
    download_action_ = list_menu_->addAction(QStringLiteral("下载"));
    list_menu_->addSeparator();
    service_action_ = list_menu_->addAction(QStringLiteral("搜索服务设置…"));
    service_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // Also reachable by its shortcut while the page shows, without opening the menu.
    service_action_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(service_action_);

    connect(search_button_, &QPushButton::clicked, this, &MusicPage::search);
    connect(menu_key, &QShortcut::activated, this, [this] { show_list_menu(true); });
    connect(keyword_box_, &QLineEdit::returnPressed, this, &MusicPage::search);
    // A double click on a song (or Enter on it) is "下载" for that song.
    connect(result_list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        result_list_->setCurrentItem(item);
        download_chosen();
    });
    connect(download_action_, &QAction::triggered, this, &MusicPage::download_chosen);
    connect(service_action_, &QAction::triggered, this, &MusicPage::change_service);
}

void MusicPage::change_service() {
    const HandlerGuard guard(this);
    if (guard.entered()) {
        static_cast<void>(choose_service(guard)); // the dialog keeps or replaces the address
    }
}

bool MusicPage::choose_service(const HandlerGuard& guard) {
    // On the heap and owned by the page: should the page go while the dialog runs, the dialog
    // goes with it instead of being destroyed twice.
    const QPointer<ServiceDialog> dialog(new ServiceDialog(search_endpoint_, save_endpoint_, this));
    const int result = dialog->exec();
    if (!guard.alive() || dialog == nullptr) {
        return false;
    }
    const QString chosen = dialog->endpoint();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty()) {
        return false;
    }
    search_endpoint_ = chosen;
    return true;
}

void MusicPage::search() {
    // The button is off while a search runs, but Enter in the box would start another.
    const HandlerGuard guard(this);
    if (!guard.entered()) {
        return;
    }
    const Text keyword = line_text(*keyword_box_);
    if (keyword.empty()) {
        timed_notice(say("搜索内容不可为空"), std::nullopt, say("警告："), std::nullopt, 1000);
        return;
    }
    std::string_view type;
    if (netease_button_->isChecked()) {
        type = "netease";
    } else if (kugou_button_->isChecked()) {
        type = "kugou";
    } else {
        return;
    }
    // No keyword leaves the machine before the user has said where it goes.
    if (search_endpoint_.isEmpty() && !choose_service(guard)) {
        return;
    }

    ScopedDisable no_second_search(search_button_);
    const BusyCursor busy;
    // The old rows go now, so none of them can be picked while their addresses are replaced.
    result_list_->clear();
    state_.download_urls.clear();
    state_.song_extras.clear();

    const SearchOutcome outcome = request_search(
        {.endpoint = search_endpoint_, .keyword = keyword, .type = std::string(type)});
    if (!guard.alive()) {
        return;
    }
    if (!outcome.ok) {
        timed_notice(outcome.failure);
        return;
    }
    const SearchFill fill =
        fill_search_results(outcome.parse, *result_list_, state_.download_urls, state_.song_extras);
    if (fill.rows < fill.songs) {
        timed_notice(say("搜索结果过多，只列出前 " + std::to_string(fill.rows) + " 首"));
    }
}

bool MusicPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu) {
        const auto* request = static_cast<QContextMenuEvent*>(event);
        show_list_menu(request->reason() == QContextMenuEvent::Keyboard);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MusicPage::show_list_menu(bool from_keyboard) {
    if (!from_keyboard) {
        // At the pointer: a right click on the header or on empty space is a right click in
        // the list too.
        list_menu_->popup(QCursor::pos() + kMenuOffset);
        return;
    }
    // Below the selected row's start, where the eye already is; the list's top without one.
    QPoint at(0, 0);
    const QList<QTreeWidgetItem*> selected = result_list_->selectedItems();
    if (!selected.isEmpty()) {
        result_list_->scrollToItem(selected.constFirst());
        at = result_list_->visualItemRect(selected.constFirst()).bottomLeft();
    }
    list_menu_->popup(result_list_->viewport()->mapToGlobal(at) + kMenuOffset);
}

void MusicPage::download_chosen() {
    const HandlerGuard guard(this);
    if (!guard.entered()) {
        return;
    }
    int row = -1;
    for (QTreeWidgetItem* item : result_list_->selectedItems()) {
        const int index = result_list_->indexOfTopLevelItem(item);
        if (index >= 0 && (row < 0 || index < row)) {
            row = index;
        }
    }
    if (row < 0) {
        timed_notice(say("请选择一首歌进行下载"), std::nullopt, say("警告："), std::nullopt, 1000);
        return;
    }
    const QTreeWidgetItem* item = result_list_->topLevelItem(row);
    state_.pending_title = from_qstring(item->text(0));
    state_.pending_author = from_qstring(item->text(1));
    state_.pending_file_name = song_file_name(state_.pending_title, state_.pending_author);
    // A row without an address of its own is refused like one whose address is empty.
    const auto entry = static_cast<std::size_t>(row);
    state_.pending_download_url =
        entry < state_.download_urls.size() ? state_.download_urls[entry] : Text();
    state_.pending_extras =
        entry < state_.song_extras.size() ? state_.song_extras[entry] : SongExtras();
    if (state_.pending_download_url.empty()) {
        timed_notice(say("下载链接获取失败，请换一首歌尝试"));
        return;
    }

    // Modal; it deletes itself once closed, after exec() has returned.
    auto* window = new DownloadWindow(state_, default_save_folder(), this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->exec();
}

} // namespace zorvik
