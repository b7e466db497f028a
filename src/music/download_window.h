// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The download window: shows a song's address, proposes where to save it, and downloads it.
// Opened modally from the result list's menu item "下载".

#include "music/download_state.h"
#include "platform/download.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QFileDialog;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace zorvik {

class HandlerGuard;

class DownloadWindow final : public QDialog {
    Q_OBJECT
public:
    // Filled in from the pending values of `state` as it is created; `save_folder` is where the
    // song goes unless the user picks another place (song_file_name's default_save_folder()).
    DownloadWindow(const DownloadState& state, QString save_folder, QWidget* parent = nullptr);

    // "退出", Escape and the window's close button. While a download runs, it is stopped and
    // the window closes once the handler that runs it has returned.
    void reject() override;

private:
    // Click of 按钮1 "打开文件夹": the save dialog 通用对话框1 picks the save place.
    // Pumps events (the dialog is modal): the window may be gone when this returns.
    void choose_save_place();
    // Click of 按钮2 "下载": fetches the address in 编辑框1 to the file in 编辑框2. Closes the
    // window only when the song was saved. A file already at a place the save dialog did not
    // confirm is replaced only after the user says yes. At the proposed place the name's
    // extension follows what arrived (".mp3", ".flac", ...); the song gets its tags, cover and
    // lyrics file unless the settings turn them off. An address that answers 403, 404 or 410
    // is asked for again from the search that listed the song, and tried once more. After a
    // broken try, "下载" again continues where it broke when the server allows. Pumps events:
    // the window may be gone when this returns.
    void download();
    // The helpers below run inside download() and take its guard. Each pumps events: the
    // window may be gone when it returns.
    // False when the user would not have an existing file replaced, asked to close the window
    // meanwhile, or the window went.
    [[nodiscard]] bool may_write_to(const QString& path, const HandlerGuard& guard);
    // Asks whether the files at `paths`, which exist, may be replaced; false when the window
    // went meanwhile.
    [[nodiscard]] bool ask_to_replace(const QStringList& paths, const HandlerGuard& guard);
    void show_progress(std::uint64_t received, std::optional<std::uint64_t> total);
    // Runs the close that reject() put off while a handler ran.
    void close_if_asked();

    QPlainTextEdit* address_box_;
    QLineEdit* save_place_box_;
    QPushButton* choose_button_;
    QPushButton* download_button_;
    QPushButton* exit_button_;
    QFileDialog* save_dialog_;
    QProgressBar* progress_bar_;

    QString save_folder_;
    // The place first proposed; a download there names the file after what arrived.
    QString proposed_place_;
    // The path the save dialog holds: empty until the user first chooses one.
    QString chosen_path_;
    // The song's own tags, from the row it was opened for.
    Text title_;
    Text author_;
    SongExtras extras_;
    // The row's song: its address is asked for again when it has expired.
    SongHandle song_;
    // What a broken download left: "下载" again continues from it; gone with the window.
    PartialDownload partial_;
    bool write_tags_ = true;
    // reject() came while a handler ran: the window closes when it ends, and a download in
    // progress stops.
    bool close_asked_ = false;
};

} // namespace zorvik
