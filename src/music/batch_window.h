// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The batch window "批量下载": saves several songs of the result list into one folder, one
// after another in the list's order, each as the download window saves one. Opened modally
// from the result list's menu item "下载选中的歌曲（N 首）…".

#include "music/download_state.h"
#include "platform/download.h"

#include <QDialog>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class QFileDialog;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace zorvik {

class HandlerGuard;

class BatchWindow final : public QDialog {
    Q_OBJECT
public:
    // `songs` in the list's order (null ones are left out); `folder` is where single downloads
    // go (default_save_folder()), the folder box's first text; `write_tags` as the settings
    // file says (false: saved exactly as served, no cover or lyrics file).
    BatchWindow(std::vector<SongHandle> songs, QString folder, bool write_tags,
                QWidget* parent = nullptr);

    // "关闭", Escape and the window's close button. While songs are being saved the user is
    // asked first; yes stops the batch as "取消" does, and the window closes once it has
    // stopped. Pumps events (the question): the window may be gone when this returns.
    void reject() override;

private:
    // What became of each song; "Waiting" also for a song that a stop left unsaved.
    enum class SongState { Waiting, Running, Saved, Failed, Skipped };

    struct Row final {
        SongHandle song;
        SongState state = SongState::Waiting;
        // What a broken try left, for "重试失败的"; gone with the window.
        PartialDownload partial;
    };

    // Click of 按钮1 "选择文件夹…": the folder dialog 通用对话框1 picks the folder.
    // Pumps events (the dialog is modal): the window may be gone when this returns.
    void choose_folder();
    // Clicks of 按钮2 "开始下载" (the waiting songs) and 按钮4 "重试失败的" (the failed ones).
    // Pumps events: the window may be gone when this returns.
    void run(SongState which);
    // Click of 按钮3 "取消": the song being saved stops at its next poll, and no other starts.
    void cancel();

    // The helpers below run inside run() and take its guard; each pumps events.
    // The folder the songs go to, or nothing after telling the user why it cannot be used (the
    // caller checks its guard).
    [[nodiscard]] std::optional<QString> usable_folder(const HandlerGuard& guard);
    // Saves one song; false when the window went meanwhile.
    [[nodiscard]] bool save_row(std::size_t row, const QString& folder, const HandlerGuard& guard);
    // Whether the files at `paths` may be replaced: a 全部… answer given earlier in this run,
    // or the user's answer to 替换 / 跳过 / 全部替换 / 全部跳过.
    [[nodiscard]] bool may_replace(const QStringList& paths, const HandlerGuard& guard);

    void set_state(std::size_t row, SongState state, const QString& detail = QString());
    void show_song_progress(std::size_t row, std::uint64_t received,
                            std::optional<std::uint64_t> total);
    // The overall bar: run_done_ songs of this run finished, the current one `fraction` through.
    void show_overall(double fraction);
    void update_controls();
    // Runs the close that reject() put off while a handler ran.
    void close_if_asked();

    QLineEdit* folder_box_;
    QPushButton* choose_button_;
    QTreeWidget* song_list_;
    QProgressBar* overall_bar_;
    QPushButton* start_button_;
    QPushButton* cancel_button_;
    QPushButton* retry_button_;
    QPushButton* close_button_;
    QFileDialog* folder_dialog_;

    std::vector<Row> rows_;
    bool write_tags_ = true;

    // A batch is being saved.
    bool running_ = false;
    // "取消", or yes to closing: the current song stops and no other starts.
    bool stop_asked_ = false;
    // The window closes once the handler that runs ends.
    bool close_asked_ = false;
    // The question about closing is on screen.
    bool asking_to_close_ = false;
    // Songs of the current run, and how many of them are finished.
    std::size_t run_total_ = 0;
    std::size_t run_done_ = 0;
    // The 全部替换 / 全部跳过 answer given in this run.
    std::optional<bool> replace_all_;
    // Files this window saved: a later song of the same name never replaces one unasked.
    QSet<QString> saved_here_;
};

} // namespace zorvik
