// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/music_page.h"

#include "codepage/codepage.h"
#include "music/batch_window.h"
#include "music/busy_cursor.h"
#include "music/download_window.h"
#include "music/result_list.h"
#include "music/search_results.h"
#include "music/song_file_name.h"
#include "music/song_services.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/anchors.h"
#include "platform/ui/timed_notice.h"
#include "platform/ui/widgets.h"
#include "web/web_services.h"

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
#include <QShowEvent>
#include <QTimer>

#include <memory>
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
    QLabel* source_note = add_label(this, QStringLiteral("透明标签5"),
                                    QStringLiteral("目前仅支持网易云"), QRect(23, 41, 312, 32), 19);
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

    result_list_ = new ResultList(this);
    result_list_->setObjectName(QStringLiteral("超级列表框1"));
    result_list_->setAccessibleName(QStringLiteral("搜索结果"));
    result_list_->setFont(ui_font(16));
    result_list_->setGeometry(31, 186, 296, 223);
    // As the window grows the list takes the room, the keyword box the width, and "搜索" stays
    // at the box's right.
    anchor(source_note, {.grow_x = 1});
    anchor(keyword_box_, {.grow_x = 1});
    anchor(search_button_, {.move_x = 1});
    anchor(result_list_, {.grow_x = 1, .grow_y = 1});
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
    // Named for the selection each time the menu opens; hidden while it holds one row.
    batch_action_ = list_menu_->addAction(QStringLiteral("下载选中的歌曲…"));
    batch_action_->setVisible(false);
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
    connect(batch_action_, &QAction::triggered, this, &MusicPage::download_selected);
    // Told from the event loop, once what brought the end into view is over.
    connect(result_list_, &ResultList::end_reached, this, &MusicPage::next_page);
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

    stop_paging();
    ScopedDisable no_second_search(search_button_);
    const BusyCursor busy;
    // The old rows go now, so none of them can be picked while the new ones arrive.
    ++search_number_;
    result_list_->clear_songs();
    paging_.start({search_endpoint_, keyword, std::string(type)});
    page_failed_ = false;

    const std::unique_ptr<SongSearch> request =
        song_services().search({.endpoint = search_endpoint_,
                                .keyword = keyword,
                                .type = std::string(type),
                                .page = paging_.next_page()});
    const SearchOutcome outcome = request->run();
    if (!guard.alive()) {
        return;
    }
    if (!outcome.ok) {
        paging_.stop();
        timed_notice(outcome.failure);
        return;
    }
    result_list_->append_songs(paging_.take_page(outcome.parse.rows));
    if (paging_.capped()) {
        timed_notice(say("搜索结果过多，只列出前 " + std::to_string(paging_.listed()) + " 首"));
    }
}

void MusicPage::stop_paging() {
    if (page_request_ != nullptr) {
        page_request_->abort();
    }
}

void MusicPage::download_selected() {
    const HandlerGuard guard(this);
    if (!guard.entered()) {
        return;
    }
    std::vector<SongHandle> songs = result_list_->selected_songs();
    if (songs.empty()) {
        timed_notice(say("请选择一首歌进行下载"), std::nullopt, say("警告："), std::nullopt, 1000);
        return;
    }
    stop_paging();
    // Modal; it deletes itself once closed, after exec() has returned.
    auto* window =
        new BatchWindow(std::move(songs), default_save_folder(), state_.write_tags, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->exec();
    if (guard.alive()) {
        look_at_the_end_later();
    }
}

void MusicPage::look_at_the_end_later() {
    QTimer::singleShot(0, this, [this] {
        if (result_list_->song_count() > 0 && result_list_->end_in_view()) {
            next_page(false);
        }
    });
}

void MusicPage::next_page(bool by_user) {
    // Another handler of the page runs (it looks again when it is over), a page is on its
    // way, or a failed page waits for the user.
    if (!paging_.active() || paging_.ended() || HandlerGuard::running(this) ||
        HandlerGuard::running(result_list_) || (page_failed_ && !by_user) || !isVisible()) {
        return;
    }
    // Keyed on the list, not the page: a new search may start while a page is on its way.
    const HandlerGuard guard(result_list_);
    const unsigned search = search_number_;
    const int page = paging_.next_page();
    result_list_->set_footer(QStringLiteral("正在获取第 %1 页…").arg(page));
    const std::unique_ptr<SongSearch> request =
        song_services().search({.endpoint = paging_.origin()->endpoint,
                                .keyword = paging_.origin()->keyword,
                                .type = paging_.origin()->type,
                                .page = page});
    page_request_ = request.get();
    const SearchOutcome outcome = request->run();
    if (!guard.alive()) {
        return;
    }
    page_request_ = nullptr;
    if (search != search_number_) {
        return; // a new search took the list meanwhile
    }
    if (outcome.aborted) {
        result_list_->set_footer(QString());
        look_at_the_end_later();
        return;
    }
    if (!outcome.ok) {
        page_failed_ = true;
        result_list_->set_footer(
            QStringLiteral("第 %1 页获取失败，滚动到列表末尾可重试").arg(page));
        timed_notice(outcome.failure);
        return;
    }
    page_failed_ = false;
    result_list_->append_songs(paging_.take_page(outcome.parse.rows));
    if (paging_.ended()) {
        result_list_->set_footer(
            paging_.capped() ? QStringLiteral("只列出前 %1 首").arg(paging_.listed())
                             : QStringLiteral("没有更多结果（共 %1 首）").arg(paging_.listed()));
    } else {
        result_list_->set_footer(QString());
    }
    if (paging_.capped()) {
        timed_notice(say("搜索结果过多，只列出前 " + std::to_string(paging_.listed()) + " 首"));
    }
}

void MusicPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The user is about to search: the network part loads while the keyword is typed.
    preload_network_part();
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
    const std::size_t selected_songs = result_list_->selected_songs().size();
    batch_action_->setVisible(selected_songs > 1);
    batch_action_->setText(QStringLiteral("下载选中的歌曲（%1 首）…").arg(selected_songs));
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
    const SongHandle song = result_list_->first_selected_song();
    if (song == nullptr) {
        timed_notice(say("请选择一首歌进行下载"), std::nullopt, say("警告："), std::nullopt, 1000);
        return;
    }
    state_.pending_title = song->title;
    state_.pending_author = song->author;
    state_.pending_file_name = song_file_name(state_.pending_title, state_.pending_author);
    state_.pending_download_url = song->url;
    state_.pending_extras = song->extras;
    state_.pending_song = song;
    if (state_.pending_download_url.empty()) {
        timed_notice(say("下载链接获取失败，请换一首歌尝试"));
        return;
    }

    // A page on its way would wait behind the modal window and time out.
    stop_paging();
    // Modal; it deletes itself once closed, after exec() has returned.
    auto* window = new DownloadWindow(state_, default_save_folder(), this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->exec();
    if (guard.alive()) {
        look_at_the_end_later();
    }
}

} // namespace zorvik
