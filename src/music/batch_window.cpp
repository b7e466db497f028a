// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/batch_window.h"

#include "codepage/codepage.h"
#include "music/save_song.h"
#include "music/song_file_name.h"
#include "music/song_services.h"
#include "music/song_type.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/timed_notice.h"
#include "platform/ui/widgets.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <utility>

#include <unistd.h>

namespace zorvik {

namespace {

// Column indices of the song list; each row's state text and its tooltip go in kStateColumn.
enum Column { kTitleColumn, kAuthorColumn, kStateColumn };

// Each song's share of the overall bar.
constexpr int kSongSteps = 1000;
constexpr int kFontPixels = 16;

// Shown when the song's size is unknown, in steps of 1024: 1536 gives "1.5 KB" and 1048576 gives
// "1.0 MB"; below 1024 the plain byte count with "B".
QString size_text(std::uint64_t bytes) {
    if (bytes < 1024) {
        return QStringLiteral("%1 B").arg(bytes);
    }
    const double kib = static_cast<double>(bytes) / 1024.0;
    return kib < 1024.0 ? QString::number(kib, 'f', 1) + QStringLiteral(" KB")
                        : QString::number(kib / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

// The row says 失败 already; the reason follows without the message's own "下载失败：".
QString failure_reason(const Text& message) {
    QString reason = to_qstring(message);
    const QString prefix = QStringLiteral("下载失败：");
    if (reason.startsWith(prefix)) {
        reason.remove(0, prefix.size());
    }
    // simplified() also folds line breaks and runs of spaces into single spaces, so the cell stays
    // on one line; set_state keeps the full message for the tooltip.
    return reason.simplified();
}

// Only a bare "~" or a leading "~/" is expanded: "~/Music" becomes the home path plus "/Music",
// while "~other" stays as typed.
QString expand_home(const QString& typed) {
    if (typed == QLatin1String("~")) {
        return QDir::homePath();
    }
    if (typed.startsWith(QLatin1String("~/"))) {
        return QDir::homePath() + typed.mid(1);
    }
    return typed;
}

QPushButton* make_button(QWidget* parent, const QString& name, const QString& caption,
                         const QString& accessible) {
    // An empty rect: the layouts built in the constructor place and size the button.
    QPushButton* button = add_button(parent, name, caption, QRect(), kFontPixels);
    button->setAccessibleName(accessible);
    // Room around the caption; the layout does the rest.
    button->setMinimumHeight(36);
    button->setMinimumWidth(button->sizeHint().width() + 16);
    return button;
}

} // namespace

BatchWindow::BatchWindow(std::vector<SongHandle> songs, QString folder, bool write_tags,
                         QWidget* parent)
    : QDialog(parent), write_tags_(write_tags) {
    setWindowTitle(QStringLiteral("批量下载"));
    setModal(true);
    setFont(ui_font(kFontPixels));
    resize(620, 440);
    setMinimumSize(460, 300);

    // Null handles are dropped, so index i of rows_ is also top-level item i of the list, which
    // set_state and show_song_progress rely on.
    for (SongHandle& song : songs) {
        if (song != nullptr) {
            rows_.push_back(Row{std::move(song), SongState::Waiting, PartialDownload()});
        }
    }

    QLabel* folder_label = add_label(this, QStringLiteral("标签1"),
                                     QStringLiteral("保存到文件夹："), QRect(), kFontPixels);
    folder_box_ = add_line_edit(this, QStringLiteral("编辑框1"), QRect(), kFontPixels);
    folder_box_->setMinimumHeight(32);
    name_from_label(folder_box_, folder_label);
    folder_box_->setText(std::move(folder));
    choose_button_ = make_button(this, QStringLiteral("按钮1"), QStringLiteral("选择文件夹…"),
                                 QStringLiteral("选择文件夹"));

    song_list_ = new QTreeWidget(this);
    song_list_->setObjectName(QStringLiteral("超级列表框1"));
    song_list_->setAccessibleName(QStringLiteral("要下载的歌曲"));
    song_list_->setFont(ui_font(kFontPixels));
    song_list_->setColumnCount(3);
    song_list_->setHeaderLabels(
        {QStringLiteral("音乐名称"), QStringLiteral("演唱者"), QStringLiteral("状态")});
    // Each row is heard whole: title, artist and how the song stands.
    read_rows_whole(song_list_);
    song_list_->setRootIsDecorated(false);
    song_list_->setUniformRowHeights(true);
    song_list_->setSelectionMode(QAbstractItemView::SingleSelection);
    song_list_->setSortingEnabled(false);
    QHeaderView* header = song_list_->header();
    header->setStretchLastSection(false);
    // The title takes what the others leave; a cut cell shows its whole text as a tooltip.
    header->setSectionResizeMode(kTitleColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(kAuthorColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(kStateColumn, QHeaderView::Interactive);
    header->resizeSection(kAuthorColumn, 110);
    header->resizeSection(kStateColumn, 230);
    for (const Row& row : rows_) {
        auto* item = new QTreeWidgetItem(song_list_);
        const QString title = to_qstring(row.song->title);
        const QString author = to_qstring(row.song->author);
        item->setText(kTitleColumn, title);
        item->setToolTip(kTitleColumn, title);
        item->setText(kAuthorColumn, author);
        item->setToolTip(kAuthorColumn, author);
    }

    overall_bar_ = new QProgressBar(this);
    overall_bar_->setObjectName(QStringLiteral("进度条1"));
    overall_bar_->setAccessibleName(QStringLiteral("总进度"));
    overall_bar_->setFont(ui_font(kFontPixels));
    overall_bar_->setTextVisible(true);
    overall_bar_->setAlignment(Qt::AlignCenter);
    overall_bar_->setMinimumHeight(28);

    start_button_ = make_button(this, QStringLiteral("按钮2"), QStringLiteral("开始下载"),
                                QStringLiteral("开始下载"));
    cancel_button_ =
        make_button(this, QStringLiteral("按钮3"), QStringLiteral("取消"), QStringLiteral("取消"));
    retry_button_ = make_button(this, QStringLiteral("按钮4"), QStringLiteral("重试失败的"),
                                QStringLiteral("重试失败的"));
    close_button_ =
        make_button(this, QStringLiteral("按钮5"), QStringLiteral("关闭"), QStringLiteral("关闭"));
    // Enter starts, wherever the focus is but on another button.
    start_button_->setDefault(true);

    // Qt's own dialog, so it looks the same everywhere and tests can drive it.
    folder_dialog_ = new QFileDialog(this);
    folder_dialog_->setObjectName(QStringLiteral("通用对话框1"));
    folder_dialog_->setOption(QFileDialog::DontUseNativeDialog, true);
    folder_dialog_->setOption(QFileDialog::ShowDirsOnly, true);
    folder_dialog_->setFileMode(QFileDialog::Directory);
    folder_dialog_->setAcceptMode(QFileDialog::AcceptOpen);
    folder_dialog_->setWindowTitle(QStringLiteral("选择保存歌曲的文件夹"));

    auto* folder_row = new QHBoxLayout;
    folder_row->addWidget(folder_label);
    folder_row->addWidget(folder_box_, 1);
    folder_row->addWidget(choose_button_);
    auto* button_row = new QHBoxLayout;
    button_row->addWidget(start_button_);
    button_row->addWidget(cancel_button_);
    button_row->addWidget(retry_button_);
    button_row->addStretch(1);
    button_row->addWidget(close_button_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addLayout(folder_row);
    layout->addWidget(song_list_, 1);
    layout->addWidget(overall_bar_);
    layout->addLayout(button_row);

    // The items were made without a state cell; this fills each one with 等待.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        set_state(i, SongState::Waiting);
    }
    // Before any run the bar counts every song, showing "0 / N 首".
    run_total_ = rows_.size();
    show_overall(0.0);
    update_controls();

    connect(choose_button_, &QPushButton::clicked, this, &BatchWindow::choose_folder);
    // Start takes the rows still waiting and retry the failed ones; run picks its rows by that
    // state.
    connect(start_button_, &QPushButton::clicked, this, [this] { run(SongState::Waiting); });
    connect(retry_button_, &QPushButton::clicked, this, [this] { run(SongState::Failed); });
    connect(cancel_button_, &QPushButton::clicked, this, &BatchWindow::cancel);
    connect(close_button_, &QPushButton::clicked, this, &BatchWindow::reject);
}

// QDialog calls this on Escape as well as when "关闭" is pressed.
void BatchWindow::reject() {
    if (!HandlerGuard::running(this)) {
        QDialog::reject();
        return;
    }
    // A handler is under way but no song is being saved (the folder dialog, a notice): close
    // once it ends.
    if (!running_) {
        close_asked_ = true;
        return;
    }
    // One question at a time, and none once closing is already decided.
    if (close_asked_ || asking_to_close_) {
        return;
    }
    // The song being saved waits meanwhile: the question runs inside its polls.
    asking_to_close_ = true;
    const QPointer<BatchWindow> self(this);
    const int answer = timed_notice(say("歌曲正在下载，停止下载并关闭窗口吗？"),
                                    kNoticeYesNo | kNoticeQuestionIcon | kNoticeSecondButtonDefault,
                                    std::nullopt, std::nullopt, 0);
    // The notice pumps events, so the window may have been deleted while the question was up; then
    // none of its members may be touched.
    if (self == nullptr) {
        return;
    }
    asking_to_close_ = false;
    if (answer != kNoticeYes) {
        return;
    }
    close_asked_ = true;
    // stop_asked_ makes the save's cancelled hook answer true and the batch loop break, so the
    // running handler ends and its own close_if_asked closes the window.
    stop_asked_ = true;
    // The batch may have ended while the question was up.
    close_if_asked();
}

// Closes only when no handler is under way; each handler calls this after guard.finish(), so a
// close asked for during a handler happens as that handler ends.
void BatchWindow::close_if_asked() {
    if (close_asked_ && !HandlerGuard::running(this)) {
        close_asked_ = false;
        QDialog::reject();
    }
}

void BatchWindow::cancel() {
    if (running_) {
        // The flag is read by the save's cancelled hook and at the top of each loop turn;
        // disabling the button keeps a second press from doing anything more.
        stop_asked_ = true;
        cancel_button_->setEnabled(false);
    }
}

void BatchWindow::choose_folder() {
    HandlerGuard guard(this);
    if (!guard.entered()) {
        return;
    }
    const QString typed = expand_home(folder_box_->text().trimmed());
    // The dialog starts in the typed folder only when it exists; otherwise it opens wherever it
    // was last.
    if (QFileInfo(typed).isDir()) {
        folder_dialog_->setDirectory(typed);
    }
    const int answer = folder_dialog_->exec();
    // exec() runs its own event loop, so the window may be gone by now.
    if (!guard.alive()) {
        return;
    }
    if (answer == QDialog::Accepted) {
        const QStringList chosen = folder_dialog_->selectedFiles();
        if (!chosen.isEmpty()) {
            folder_box_->setText(QDir::toNativeSeparators(chosen.constFirst()));
        }
    }
    guard.finish();
    close_if_asked();
}

// Checks the typed folder in order: empty, missing, not a folder, not writable; the first problem
// found is shown as a warning and nothing is returned, otherwise the absolute path.
std::optional<QString> BatchWindow::usable_folder(const HandlerGuard& /*guard*/) {
    const QString typed = expand_home(folder_box_->text().trimmed());
    Text problem;
    const QFileInfo info(typed);
    // The path as UTF-8, because say() takes UTF-8 and each message is joined before it is
    // converted.
    const std::string shown = ansi_to_utf8(from_qstring(typed));
    if (typed.isEmpty()) {
        problem = say("请填写保存歌曲的文件夹");
    } else if (!info.exists()) {
        problem = say("文件夹不存在：" + shown);
    } else if (!info.isDir()) {
        problem = say("这不是一个文件夹：" + shown);
    } else if (::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK | X_OK) != 0) {
        problem = say("无法写入这个文件夹：" + shown);
    }
    if (problem.empty()) {
        return info.absoluteFilePath();
    }
    timed_notice(problem, std::nullopt, say("警告："));
    return std::nullopt;
}

void BatchWindow::run(SongState which) {
    HandlerGuard guard(this);
    if (!guard.entered()) {
        return;
    }
    std::vector<std::size_t> chosen;
    // Rows are chosen by state before any row changes, so a song that fails in this run is not
    // retried within it.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].state == which) {
            chosen.push_back(i);
        }
    }
    if (chosen.empty()) {
        return;
    }
    const std::optional<QString> folder = usable_folder(guard);
    if (!guard.alive()) {
        return;
    }
    // A bad folder has already been reported; the handler ends without touching any row.
    if (!folder) {
        guard.finish();
        close_if_asked();
        return;
    }

    running_ = true;
    stop_asked_ = false;
    // A "全部替换" or "全部跳过" answer holds for one run only.
    replace_all_.reset();
    // From here the bar and its "%1 / %2 首" count only the rows of this run.
    run_total_ = chosen.size();
    for (const std::size_t i : chosen) {
        // Retried rows show 等待 again before the run starts.
        set_state(i, SongState::Waiting);
    }
    update_controls();
    cancel_button_->setFocus();

    run_done_ = 0;
    std::size_t saved = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    show_overall(0.0);
    for (const std::size_t i : chosen) {
        if (stop_asked_) {
            break;
        }
        song_list_->scrollToItem(song_list_->topLevelItem(static_cast<int>(i)));
        // save_row returns false only when the window was deleted during the save; then no member
        // may be used, so the handler returns at once.
        if (!save_row(i, *folder, guard)) {
            return; // the window went
        }
        switch (rows_[i].state) {
        case SongState::Saved:
            ++saved;
            break;
        case SongState::Failed:
            ++failed;
            break;
        case SongState::Skipped:
            ++skipped;
            break;
        // A row left Waiting was stopped mid-save (save_row puts it back); it is not counted, and
        // the next turn breaks on stop_asked_.
        case SongState::Waiting:
        case SongState::Running:
            continue; // stopped: not done
        }
        ++run_done_;
        // Fraction 0 because run_done_ already counts the finished song.
        show_overall(0.0);
    }
    running_ = false;
    const bool stopped = stop_asked_;
    stop_asked_ = false;
    show_overall(0.0);
    update_controls();
    // Enter goes on with what is left, not into "关闭" that took the focus from "取消".
    for (QPushButton* next : {start_button_, retry_button_, close_button_}) {
        if (next->isEnabled()) {
            next->setFocus();
            break;
        }
    }

    // A batch the user stopped needs no word: each row shows where it stands.
    if (!stopped) {
        const Text summary =
            say("下载完毕：成功 " + std::to_string(saved) + " 首，失败 " + std::to_string(failed) +
                " 首，跳过 " + std::to_string(skipped) + " 首");
        // The title "恭喜你" is used only when no song failed.
        timed_notice(summary, std::nullopt,
                     failed == 0 ? std::optional<Text>(say("恭喜你")) : std::nullopt);
        // The notice pumps events too, so the window may be gone.
        if (!guard.alive()) {
            return;
        }
    }
    guard.finish();
    close_if_asked();
}

bool BatchWindow::save_row(std::size_t row, const QString& folder, const HandlerGuard& guard) {
    const SongHandle song = rows_[row].song;
    set_state(row, SongState::Running);
    // No address to fetch: the row fails without any request.
    if (song->url.empty()) {
        set_state(row, SongState::Failed, QStringLiteral("下载链接获取失败，请换一首歌尝试"));
        return true;
    }

    SaveSongHooks hooks;
    hooks.progress = [this, &guard, row](std::uint64_t received,
                                         std::optional<std::uint64_t> total) {
        // Progress that arrives after the window is gone is dropped.
        if (guard.alive()) {
            show_song_progress(row, received, total);
        }
    };
    // The save is told to stop once the window is gone or 取消 was pressed.
    hooks.cancelled = [this, &guard] { return !guard.alive() || stop_asked_; };
    hooks.may_replace = [this, &guard](const QStringList& paths) {
        // Even after the user answers 替换, a stop asked for meanwhile turns the answer into a
        // refusal.
        return guard.alive() && may_replace(paths, guard) && !stop_asked_;
    };
    // resume points at the row's own PartialDownload, which stays with the row across attempts;
    // rows_ grows only in the constructor, so the pointer stays valid through the save.
    SongToSave to_save{.address = song->url,
                       .target =
                           default_save_place(song_file_name(song->title, song->author), folder),
                       .proposed = true,
                       .title = song->title,
                       .author = song->author,
                       .extras = song->extras,
                       .write_tags = write_tags_,
                       .resume = &rows_[row].partial};
    // An expired address is asked for again through the row's own song, which keeps the new one.
    const SavedSong result =
        song_services().save_song_asking_again(std::move(to_save), song, hooks);
    if (!guard.alive()) {
        return false;
    }

    if (result.ok) {
        // Recorded so that may_replace asks about these files again even after "全部替换".
        saved_here_.insert(result.saved_path);
        if (const QString lyrics = lyrics_place_for(result.saved_path); QFileInfo::exists(lyrics)) {
            saved_here_.insert(lyrics);
        }
        QString detail = QFileInfo(result.saved_path).fileName();
        if (!result.shortfalls.isEmpty()) {
            // Shortfalls follow the file name in full-width brackets, joined by "；": "a.mp3（x；y）".
            detail += QStringLiteral("（%1）").arg(result.shortfalls.join(u'；'));
        }
        set_state(row, SongState::Saved, detail);
    } else if (result.declined) {
        // Stopped, or a file the user would keep.
        set_state(row, stop_asked_ ? SongState::Waiting : SongState::Skipped);
    } else {
        set_state(row, SongState::Failed, to_qstring(result.message));
    }
    return true;
}

// With replace_all_ unset every clash is asked about; after "全部跳过" every clash is skipped unasked;
// after "全部替换" clashes are replaced unasked unless a path was saved in this window, which is asked
// about again.
bool BatchWindow::may_replace(const QStringList& paths, const HandlerGuard& guard) {
    // A song saved earlier under the same name is one the user may not know is in the way.
    const bool ours = std::any_of(paths.begin(), paths.end(), [this](const QString& path) {
        return saved_here_.contains(path);
    });
    if (replace_all_.has_value() && (!*replace_all_ || !ours)) {
        return *replace_all_;
    }
    const std::vector<Text> answers = {say("替换"), say("跳过"), say("全部替换"), say("全部跳过")};
    // "跳过" is the default and Escape's, and the question never answers itself.
    const int answer = timed_choice(
        say("文件已存在，是否替换？\n") + from_qstring(paths.join(QLatin1Char('\n'))), answers,
        kNoticeQuestionIcon | kNoticeSecondButtonDefault, std::nullopt, std::nullopt, 0);
    if (!guard.alive()) {
        return false;
    }
    // The answer is an index into answers; any other value, as Escape gives, skips.
    switch (answer) {
    case 0:
        return true;
    case 2:
        replace_all_ = true;
        return true;
    case 3:
        replace_all_ = false;
        return false;
    default:
        return false;
    }
}

// detail is used only for Saved and Failed; the other states show their fixed word, which is also
// their tooltip.
void BatchWindow::set_state(std::size_t row, SongState state, const QString& detail) {
    rows_[row].state = state;
    QTreeWidgetItem* item = song_list_->topLevelItem(static_cast<int>(row));
    QString text;
    QString tip;
    switch (state) {
    case SongState::Waiting:
        text = QStringLiteral("等待");
        break;
    case SongState::Running:
        text = QStringLiteral("下载中");
        break;
    case SongState::Saved:
        text = QStringLiteral("已完成：") + detail;
        tip = text;
        break;
    case SongState::Failed:
        // The cell gets the reason on one line without its "下载失败：" prefix.
        text = QStringLiteral("失败：") + failure_reason(from_qstring(detail));
        // The whole message, line breaks and all.
        tip = detail;
        break;
    case SongState::Skipped:
        text = QStringLiteral("已跳过");
        break;
    }
    item->setText(kStateColumn, text);
    item->setToolTip(kStateColumn, tip.isEmpty() ? text : tip);
}

void BatchWindow::show_song_progress(std::size_t row, std::uint64_t received,
                                     std::optional<std::uint64_t> total) {
    QTreeWidgetItem* item = song_list_->topLevelItem(static_cast<int>(row));
    double fraction = 0.0;
    QString text;
    // With no size or a zero size the cell shows the bytes so far and this song adds nothing to
    // the bar; received is capped at total, so 300 of 1200 bytes shows "下载中 25%" and the cell
    // never passes 100%.
    if (total && *total > 0) {
        const std::uint64_t done = std::min(received, *total);
        fraction = static_cast<double>(done) / static_cast<double>(*total);
        text = QStringLiteral("下载中 %1%").arg(static_cast<int>(fraction * 100.0));
    } else {
        text = QStringLiteral("下载中 ") + size_text(received);
    }
    // Progress arrives many times per percent; the cell is set only when its text changes.
    if (item->text(kStateColumn) != text) {
        item->setText(kStateColumn, text);
        item->setToolTip(kStateColumn, text);
    }
    show_overall(fraction);
}

// Each song is kSongSteps steps: run_total_ 4, run_done_ 1 and fraction 0.5 give the range 0–4000,
// the value 1500 and "1 / 4 首"; a run_total_ of 0 still gives the range 0–1000.
void BatchWindow::show_overall(double fraction) {
    const std::size_t total = std::max<std::size_t>(run_total_, 1);
    const double steps = (static_cast<double>(run_done_) + fraction) * kSongSteps;
    overall_bar_->setRange(0, static_cast<int>(total) * kSongSteps);
    overall_bar_->setValue(
        static_cast<int>(std::min(steps, static_cast<double>(total) * kSongSteps)));
    overall_bar_->setFormat(QStringLiteral("%1 / %2 首").arg(run_done_).arg(run_total_));
}

// While running, the folder controls, start and retry are off and 取消 is on; otherwise start needs
// a waiting row and retry a failed one. 关闭 is left as it is.
void BatchWindow::update_controls() {
    const auto any = [this](SongState state) {
        return std::any_of(rows_.begin(), rows_.end(),
                           [state](const Row& row) { return row.state == state; });
    };
    folder_box_->setEnabled(!running_);
    choose_button_->setEnabled(!running_);
    start_button_->setEnabled(!running_ && any(SongState::Waiting));
    retry_button_->setEnabled(!running_ && any(SongState::Failed));
    cancel_button_->setEnabled(running_);
}

} // namespace zorvik
