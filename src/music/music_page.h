// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The page "音乐下载": a keyword search on a music-search service, its result list and the
// pop-up menu that opens the download window.

#include "music/download_state.h"
#include "music/search_paging.h"
#include "music/service_dialog.h"

#include <QString>
#include <QWidget>

class QAction;
class QEvent;
class QLineEdit;
class QMenu;
class QPoint;
class QPushButton;
class QRadioButton;
class QShowEvent;

namespace zorvik {

class HandlerGuard;
class ResultList;
class SongSearch;

class MusicPage final : public QWidget {
    Q_OBJECT
public:
    // `state` outlives the page. `search_endpoint` is the service's address (an endpoint that
    // parse_service_address accepted), empty while the user has not chosen a service: the
    // first search asks for one then. `save_endpoint` keeps a newly chosen one for later runs.
    explicit MusicPage(DownloadState& state, QString search_endpoint,
                       SaveServiceEndpoint save_endpoint = {}, QWidget* parent = nullptr);

    QString search_endpoint() const { return search_endpoint_; }

protected:
    void showEvent(QShowEvent* event) override;
    // Right clicks in the list and on its header, and the keyboard's menu key in the list.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Click of 按钮5 "搜索": one POST to the service for the first page; its songs replace the
    // list's rows. A failed search says why and leaves the list empty. With no service chosen
    // yet it asks for one first, and sends nothing unless the user gives one. Ends the paging
    // of the search before. Pumps events: the page may be gone when this returns.
    void search();
    // The list's last row came into view: the next page of the search, with the same keyword
    // and source, is asked for and its new songs appended. One page request at a time; after
    // a page failed, only the user's going to the end again retries it. Pumps events: the
    // page may be gone when this returns.
    void next_page(bool by_user);
    // Ends a page request in progress, without a word; the page is asked for again when the
    // end comes into view.
    void stop_paging();
    // The menu item "搜索服务设置…": choose_service. Pumps events: the page may be gone when
    // this returns.
    void change_service();
    // The dialog "音乐搜索服务", inside a handler that holds `guard`: the first search or the
    // menu item. True when the user confirmed an address, which then serves the searches.
    // Pumps events: the page may be gone when it returns (then false).
    [[nodiscard]] bool choose_service(const HandlerGuard& guard);
    // Right click anywhere in 超级列表框1: the menu "选择" pops up beside the pointer. From
    // the keyboard (the menu key, Shift+F10) it pops up at the selected row instead.
    void show_list_menu(bool from_keyboard);
    // The menu item "下载": the topmost selected row's song and file name become the pending
    // values, and the download window opens for them. Pumps events (the window is modal):
    // the page may be gone when this returns.
    void download_chosen();
    // The menu item "下载选中的歌曲（N 首）…", offered while more than one row is selected: the
    // window "批量下载" for the selected rows' songs, in the list's order. Pumps events (the
    // window is modal): the page may be gone when this returns.
    void download_selected();
    // After a handler: the list's end may be in view with more pages to come.
    void look_at_the_end_later();

    DownloadState& state_;
    QString search_endpoint_;
    SaveServiceEndpoint save_endpoint_;
    QLineEdit* keyword_box_;
    QRadioButton* netease_button_;
    QRadioButton* kugou_button_;
    QPushButton* search_button_;
    ResultList* result_list_;
    SearchPaging paging_;
    // The page request in progress, for stop_paging.
    SongSearch* page_request_ = nullptr;
    // The last page request failed: only the user going to the end retries it.
    bool page_failed_ = false;
    // Counts searches, so a page that arrives for an earlier one is dropped.
    unsigned search_number_ = 0;
    QMenu* list_menu_;
    QAction* download_action_;
    QAction* batch_action_;
    QAction* service_action_;
};

} // namespace zorvik
