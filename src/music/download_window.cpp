// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/download_window.h"

#include "codepage/codepage.h"
#include "music/busy_cursor.h"
#include "music/save_song.h"
#include "music/song_file_name.h"
#include "music/song_services.h"
#include "platform/download.h"
#include "platform/ui/anchors.h"
#include "platform/ui/timed_notice.h"
#include "platform/ui/widgets.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <string>
#include <utility>

namespace zorvik {

namespace {

QString size_text(std::uint64_t bytes) {
    if (bytes < 1024) {
        return QStringLiteral("%1 B").arg(bytes);
    }
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    value /= 1024.0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

// "下载完毕", or "下载完毕（封面未能加入）" when something could not be added.
QString saved_message(const SavedSong& saved) {
    return saved.shortfalls.isEmpty()
               ? QStringLiteral("下载完毕")
               : QStringLiteral("下载完毕（%1）").arg(saved.shortfalls.join(u'；'));
}

} // namespace

DownloadWindow::DownloadWindow(const DownloadState& state, QString save_folder, QWidget* parent)
    : QDialog(parent), save_folder_(std::move(save_folder)), title_(state.pending_title),
      author_(state.pending_author), extras_(state.pending_extras), song_(state.pending_song),
      write_tags_(state.write_tags) {
    setWindowTitle(QString());
    setAccessibleName(QStringLiteral("下载歌曲"));
    setModal(true);
    // It grows in width only: the address and the save place take it.
    setMinimumSize(380, 250);
    setMaximumHeight(250);
    resize(380, 250);
    move(50, 50);

    QLabel* address_label = add_label(this, QStringLiteral("标签1"), QStringLiteral("下载地址："),
                                      QRect(4, 0, 92, 40), 20);
    address_box_ = add_text_box(this, QStringLiteral("编辑框1"), QRect(6, 38, 360, 34), 20);
    name_from_label(address_box_, address_label);
    // Shows the address only: it can be neither edited nor given the focus.
    address_box_->setReadOnly(true);
    address_box_->setFocusPolicy(Qt::NoFocus);
    address_box_->setEnabled(false);
    QLabel* place_label = add_label(this, QStringLiteral("标签2"), QStringLiteral("保存位置："),
                                    QRect(8, 80, 88, 32), 20);
    save_place_box_ = add_line_edit(this, QStringLiteral("编辑框2"), QRect(8, 110, 256, 40), 19);
    name_from_label(save_place_box_, place_label);
    choose_button_ = add_button(this, QStringLiteral("按钮1"), QStringLiteral("打开文件夹"),
                                QRect(280, 110, 88, 40), 16);
    download_button_ = add_button(this, QStringLiteral("按钮2"), QStringLiteral("下载"),
                                  QRect(23, 167, 150, 40), 20);
    exit_button_ = add_button(this, QStringLiteral("按钮3"), QStringLiteral("退出"),
                              QRect(202, 167, 150, 40), 20);
    // Enter downloads, wherever the focus is but on another button.
    download_button_->setDefault(true);

    // Qt's own dialog, so it looks the same everywhere and tests can drive it.
    save_dialog_ = new QFileDialog(this);
    save_dialog_->setObjectName(QStringLiteral("通用对话框1"));
    save_dialog_->setOption(QFileDialog::DontUseNativeDialog, true);
    save_dialog_->setOption(QFileDialog::DontConfirmOverwrite, false);
    save_dialog_->setAcceptMode(QFileDialog::AcceptSave);
    save_dialog_->setFileMode(QFileDialog::AnyFile);
    save_dialog_->setWindowTitle(QStringLiteral("保存文件到："));
    save_dialog_->setNameFilter(QStringLiteral("*"));
    save_dialog_->setDefaultSuffix(QStringLiteral("mp3"));

    // Below the buttons, in space the layout leaves free; shown once a download starts.
    progress_bar_ = new QProgressBar(this);
    progress_bar_->setObjectName(QStringLiteral("进度条1"));
    progress_bar_->setAccessibleName(QStringLiteral("下载进度"));
    progress_bar_->setFont(ui_font(16));
    progress_bar_->setGeometry(23, 213, 329, 28);
    progress_bar_->setTextVisible(true);
    progress_bar_->setAlignment(Qt::AlignCenter);
    progress_bar_->hide();

    anchor(address_box_, {.grow_x = 1});
    anchor(save_place_box_, {.grow_x = 1});
    anchor(choose_button_, {.move_x = 1});
    anchor(download_button_, {.move_x = 0.5});
    anchor(exit_button_, {.move_x = 0.5});
    anchor(progress_bar_, {.grow_x = 1});
    set_anchor_base(this, QSize(380, 250));

    // The window's creation handler.
    set_box_text(*address_box_, state.pending_download_url);
    proposed_place_ = default_save_place(state.pending_file_name, save_folder_);
    save_place_box_->setText(proposed_place_);

    connect(choose_button_, &QPushButton::clicked, this, &DownloadWindow::choose_save_place);
    connect(download_button_, &QPushButton::clicked, this, &DownloadWindow::download);
    connect(exit_button_, &QPushButton::clicked, this, &DownloadWindow::reject);
}

void DownloadWindow::reject() {
    // Closing now would pull the window from under the handler; a download in progress
    // stops at its next poll.
    if (HandlerGuard::running(this)) {
        close_asked_ = true;
        return;
    }
    QDialog::reject();
}

void DownloadWindow::close_if_asked() {
    if (close_asked_ && !HandlerGuard::running(this)) {
        close_asked_ = false;
        QDialog::reject();
    }
}

void DownloadWindow::choose_save_place() {
    HandlerGuard guard(this);
    if (!guard.entered()) {
        return;
    }
    save_dialog_->setDirectory(save_folder_);
    // Reopens on the earlier choice; before any, on an empty name.
    save_dialog_->selectFile(chosen_path_);
    const int answer = save_dialog_->exec();
    if (!guard.alive()) {
        return;
    }
    if (answer == QDialog::Accepted) {
        const QStringList files = save_dialog_->selectedFiles();
        if (!files.isEmpty()) {
            chosen_path_ = files.constFirst();
        }
    }
    // Cancel puts back what the dialog held: nothing before a first choice.
    save_place_box_->setText(chosen_path_);
    guard.finish();
    close_if_asked();
}

void DownloadWindow::show_progress(std::uint64_t received, std::optional<std::uint64_t> total) {
    if (total && *total > 0) {
        constexpr int kSteps = 1000;
        const std::uint64_t done = std::min<std::uint64_t>(received, *total);
        progress_bar_->setRange(0, kSteps);
        progress_bar_->setValue(static_cast<int>(done * kSteps / *total));
        // %p is the bar's own percentage.
        progress_bar_->setFormat(
            QStringLiteral("已下载 %1 / %2（%p%）").arg(size_text(received), size_text(*total)));
    } else {
        progress_bar_->setRange(0, 1);
        progress_bar_->setValue(0);
        progress_bar_->setFormat(QStringLiteral("已下载 %1").arg(size_text(received)));
    }
}

bool DownloadWindow::may_write_to(const QString& path, const HandlerGuard& guard) {
    // The save dialog asked already; a read-only file is refused by the download itself.
    if (path == chosen_path_ || !QFileInfo(path).isFile() || is_read_only_file(path)) {
        return true;
    }
    const bool yes = ask_to_replace({path}, guard);
    return guard.alive() && yes && !close_asked_ && isVisible();
}

bool DownloadWindow::ask_to_replace(const QStringList& paths, const HandlerGuard& guard) {
    // "否" is the default, and the question has no time-out: it never answers itself.
    const int answer =
        timed_notice(say("文件已存在，是否替换？\n") + from_qstring(paths.join(QLatin1Char('\n'))),
                     kNoticeYesNo | kNoticeQuestionIcon | kNoticeSecondButtonDefault, std::nullopt,
                     std::nullopt, 0);
    return guard.alive() && answer == kNoticeYes;
}

void DownloadWindow::download() {
    HandlerGuard guard(this);
    if (!guard.entered()) {
        return;
    }
    const QString address = address_box_->toPlainText();
    const QString path = save_place_box_->text();
    const bool proposed = path == proposed_place_;
    if (!proposed && !may_write_to(path, guard)) {
        if (guard.alive()) {
            guard.finish();
            close_if_asked();
        }
        return;
    }

    SavedSong saved;
    {
        ScopedDisable no_second_download(download_button_);
        ScopedDisable no_new_place(choose_button_);
        const BusyCursor busy;
        show_progress(0, std::nullopt);
        progress_bar_->show();
        SaveSongHooks hooks;
        // The window can go while events are pumped; then the download stops.
        hooks.progress = [this, &guard](std::uint64_t received,
                                        std::optional<std::uint64_t> total) {
            if (guard.alive()) {
                show_progress(received, total);
            }
        };
        hooks.finishing = [this, &guard] {
            if (guard.alive()) {
                progress_bar_->setFormat(QStringLiteral("正在写入歌曲信息…"));
            }
        };
        hooks.cancelled = [this, &guard] { return !guard.alive() || close_asked_; };
        hooks.may_replace = [this, &guard](const QStringList& paths) {
            return guard.alive() && ask_to_replace(paths, guard) && !close_asked_;
        };
        hooks.address_renewed = [this, &guard] {
            if (guard.alive() && song_ != nullptr) {
                set_box_text(*address_box_, song_->url);
            }
        };
        SongToSave song{.address = from_qstring(address),
                        .target = path,
                        .proposed = proposed,
                        .title = title_,
                        .author = author_,
                        .extras = extras_,
                        .write_tags = write_tags_,
                        .resume = &partial_};
        // The address in the window is the row's until it is asked for again.
        const bool row_address = song_ != nullptr && address == to_qstring(song_->url);
        saved = song_services().save_song_asking_again(std::move(song),
                                                       row_address ? song_ : SongHandle(), hooks);
    }
    if (!guard.alive()) {
        return;
    }

    if (saved.ok) {
        // What could not be added is said in one short clause, with time to read it.
        timed_notice(from_qstring(saved_message(saved)), std::nullopt, say("恭喜你"), std::nullopt,
                     saved.shortfalls.isEmpty() ? 1000 : 3000);
        if (!guard.alive()) {
            return;
        }
        // Saved: a close asked for meanwhile is this one.
        close_asked_ = false;
        accept();
        return;
    }
    progress_bar_->hide();
    // A download stopped by closing the window needs no word, nor one whose file the user
    // would keep; any other failure does, and the window stays for another try.
    if (!close_asked_ && !saved.declined && !saved.message.empty()) {
        timed_notice(saved.message);
        if (!guard.alive()) {
            return;
        }
    }
    guard.finish();
    close_if_asked();
}

} // namespace zorvik
