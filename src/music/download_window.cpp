// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/download_window.h"

#include "codepage/codepage.h"
#include "music/busy_cursor.h"
#include "music/song_file_name.h"
#include "music/song_tags.h"
#include "platform/download.h"
#include "platform/ui/timed_notice.h"
#include "platform/ui/widgets.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace zorvik {

namespace {

// What goes on the wire: an ASCII address exactly as the service gave it (a signed address
// breaks when re-escaped); anything else with its non-ASCII characters percent-encoded.
std::string request_address(const QString& address) {
    const bool ascii =
        std::all_of(address.cbegin(), address.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        return address.toStdString();
    }
    const QUrl url(address, QUrl::TolerantMode);
    return url.isValid() ? url.toEncoded().toStdString() : address.toStdString();
}

// A cover is a small picture; anything bigger is not one worth waiting for.
constexpr std::uint64_t kMaxCoverBytes = 8u << 20;
constexpr long kCoverTimeoutSeconds = 15;
// However it trickles, the song waits no longer than this for its cover.
constexpr std::chrono::seconds kCoverDeadline(30);

bool is_blank(const Text& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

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

} // namespace

DownloadWindow::DownloadWindow(const DownloadState& state, QString save_folder, QWidget* parent)
    : QDialog(parent), save_folder_(std::move(save_folder)), title_(state.pending_title),
      author_(state.pending_author), extras_(state.pending_extras), write_tags_(state.write_tags) {
    setWindowTitle(QString());
    setAccessibleName(QStringLiteral("下载歌曲"));
    setModal(true);
    setFixedSize(380, 250);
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

CommitPlan DownloadWindow::finish_song(const QString& temp_path, const QString& target,
                                       bool proposed, const HandlerGuard& guard) {
    const CommitPlan stop{false, QString(), Text()};
    progress_bar_->setFormat(QStringLiteral("正在写入歌曲信息…"));
    const SongType type = song_type_of_file(temp_path);
    // A name the user typed or chose stays; the proposed one tells what arrived.
    const QString place = proposed ? song_place_for_type(target, type) : target;
    const bool tagging = write_tags_ && type != SongType::Unknown;
    lyrics_wanted_ = tagging && !is_blank(extras_.lyrics);

    // A typed place was asked about before the download; the proposed one only now, under
    // the name it ends up with.
    QStringList in_the_way;
    if (proposed && QFileInfo(place).isFile() && !is_read_only_file(place)) {
        in_the_way << place;
    }
    if (lyrics_wanted_ && QFileInfo::exists(lyrics_place_for(place))) {
        in_the_way << lyrics_place_for(place);
    }
    if (!in_the_way.isEmpty() && !ask_to_replace(in_the_way, guard)) {
        return stop;
    }
    if (!guard.alive() || close_asked_) {
        return stop;
    }

    if (tagging) {
        SongTags tags{title_, author_, QByteArray(), extras_.lyrics};
        if (!is_blank(extras_.cover_url)) {
            tags.cover = fetch_cover(to_qstring(extras_.cover_url), guard);
            if (!guard.alive() || close_asked_) {
                return stop;
            }
        }
        const SongTagResult tagged = write_song_tags(temp_path, tags);
        if (tagged.status == TagStatus::WriteFailed) {
            return CommitPlan{false, QString(),
                              say("下载失败：无法把歌曲信息写入文件，文件未保存")};
        }
        if (!is_blank(extras_.cover_url) && (tags.cover.isEmpty() || tagged.cover_missing())) {
            shortfalls_ << QStringLiteral("封面未能加入");
        }
    }
    return CommitPlan{true, place, Text()};
}

QByteArray DownloadWindow::fetch_cover(const QString& address, const HandlerGuard& guard) {
    const QTemporaryDir folder;
    if (!folder.isValid()) {
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + kCoverDeadline;
    DownloadOptions options;
    options.cancelled = [this, &guard, deadline] {
        return !guard.alive() || close_asked_ || std::chrono::steady_clock::now() > deadline;
    };
    options.max_body_bytes = kMaxCoverBytes;
    options.durable = false;
    options.connect_timeout_seconds = kCoverTimeoutSeconds;
    options.stall_timeout_seconds = kCoverTimeoutSeconds;
    const DownloadResult got = download_to_file(request_address(address),
                                                folder.filePath(QStringLiteral("cover")), options);
    if (!got.ok) {
        return {};
    }
    QFile file(got.saved_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(static_cast<qint64>(kMaxCoverBytes));
}

bool DownloadWindow::save_lyrics(const QString& song_path) const {
    QSaveFile file(lyrics_place_for(song_path));
    const QByteArray bytes = lyrics_file_bytes(extras_.lyrics);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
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
    lyrics_wanted_ = false;
    shortfalls_.clear();

    DownloadResult result;
    {
        ScopedDisable no_second_download(download_button_);
        ScopedDisable no_new_place(choose_button_);
        const BusyCursor busy;
        show_progress(0, std::nullopt);
        progress_bar_->show();
        DownloadOptions options;
        // The window can go while events are pumped; then the download stops.
        options.progress = [this, &guard](std::uint64_t received,
                                          std::optional<std::uint64_t> total) {
            if (guard.alive()) {
                show_progress(received, total);
            }
        };
        options.cancelled = [this, &guard] { return !guard.alive() || close_asked_; };
        options.before_commit = [this, &guard, proposed](const QString& temp,
                                                         const QString& target) {
            return guard.alive() ? finish_song(temp, target, proposed, guard)
                                 : CommitPlan{false, QString(), Text()};
        };
        result = download_to_file(request_address(address), path, options);
    }
    if (!guard.alive()) {
        return;
    }

    if (result.ok) {
        if (lyrics_wanted_ && !save_lyrics(result.saved_path)) {
            shortfalls_ << QStringLiteral("歌词文件未能保存");
        }
        // What could not be added is said in one short clause, with time to read it.
        const bool short_of = !shortfalls_.isEmpty();
        const QString done = short_of
                                 ? QStringLiteral("下载完毕（%1）").arg(shortfalls_.join(u'；'))
                                 : QStringLiteral("下载完毕");
        timed_notice(from_qstring(done), std::nullopt, say("恭喜你"), std::nullopt,
                     short_of ? 3000 : 1000);
        if (!guard.alive()) {
            return;
        }
        // Saved: a close asked for meanwhile is this one.
        close_asked_ = false;
        accept();
        return;
    }
    progress_bar_->hide();
    // A download stopped by closing the window needs no word; any other failure does, and
    // the window stays for another try.
    // Nothing to say either when the user would not have a file replaced.
    if (!close_asked_ && !result.message.empty()) {
        timed_notice(result.message);
        if (!guard.alive()) {
            return;
        }
    }
    guard.finish();
    close_if_asked();
}

} // namespace zorvik
