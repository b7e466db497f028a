// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window: a tab control with the pages "文本加密", "音乐下载", "获取一言" and
// "关于". It owns the program-wide values and hands them to the page that uses them. It opens
// at 378 × 482, its smallest size, and may grow: the tab control follows all four edges, and
// each page's controls follow it by their anchor rules (platform/ui/anchors.h).
//
// The window is on the screen before its controls are made (platform/ui/first_frame.h): the
// tab control and the first page are made as the first frame is about to be painted, the other
// pages and the program's icon right after it. Whoever waits for the window to be exposed finds
// them all; a page whose tab is chosen sooner is made then.

#include "music/download_state.h"
#include "music/service_dialog.h"
#include "platform/ui/window_placement.h"

#include <QString>
#include <QWidget>

class QApplication;
class QShowEvent;

namespace zorvik {

class TabControl;

struct Endpoints {
    // Empty while the user has not chosen a music-search service.
    QString music_search;
    QString quote_primary;
    QString quote_international;
};

// The endpoints the program ships with: the quote service's; no music-search service.
Endpoints default_endpoints();

// Qt's Fusion style and the program's font, for the whole application. Its icon comes with
// the main window's first frame.
void apply_application_look(QApplication& app);

class MainWindow final : public QWidget {
    Q_OBJECT
public:
    // `save_music_service` keeps a music-search service the user chose on the music page.
    explicit MainWindow(const Endpoints& endpoints, SaveServiceEndpoint save_music_service = {},
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    // Where the window opens the first time, its size then and its smallest size.
    static WindowDefaults defaults();

    // Whether saved songs get their tags, cover and lyrics file (the settings' write_tags).
    void set_write_tags(bool on) { download_state_.write_tags = on; }

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The tab control with its first page; the others are made later.
    void make_tabs();

    // Declared first: the pages hold references to it.
    DownloadState download_state_;
    Endpoints endpoints_;
    SaveServiceEndpoint save_music_service_;
    TabControl* tabs_ = nullptr;
    bool first_frame_planned_ = false;
};

} // namespace zorvik
