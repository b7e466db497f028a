// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/save_song.h"

#include "codepage/codepage.h"
#include "music/address_renewal.h"
#include "music/song_tags.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

namespace zorvik {

namespace {

// A cover is a small picture; anything bigger is not one worth waiting for.
constexpr std::uint64_t kMaxCoverBytes = 8u << 20;
// Used as both the connect and the stall timeout of the cover download, while kCoverDeadline
// bounds the whole fetch.
constexpr long kCoverTimeoutSeconds = 15;
// However it trickles, the song waits no longer than this for its cover.
constexpr std::chrono::seconds kCoverDeadline(30);

// Empty text counts as blank, because all_of over an empty range is true, so an empty cover
// address or empty lyrics are treated like whitespace.
bool is_blank(const Text& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// A hooks object without a cancelled function never stops.
bool stopped(const SaveSongHooks& hooks) {
    return hooks.cancelled && hooks.cancelled();
}

// The cover picture's bytes; empty when it could not be had.
QByteArray fetch_cover(const Text& address, const SaveSongHooks& hooks) {
    // The temporary folder, and the downloaded cover inside it, is removed when `folder` goes out
    // of scope, after the bytes have been read into the returned array.
    const QTemporaryDir folder;
    if (!folder.isValid()) {
        return {};
    }
    // The deadline is fixed once, and the cancel check compares against it on every poll. A cover
    // arriving just fast enough to dodge the 15-second stall timeout is still cut off 30 seconds
    // after the fetch began.
    const auto deadline = std::chrono::steady_clock::now() + kCoverDeadline;
    DownloadOptions options;
    // The lambda captures `hooks` by reference, which holds because download_to_file returns
    // before fetch_cover does.
    options.cancelled = [&hooks, deadline] {
        return stopped(hooks) || std::chrono::steady_clock::now() > deadline;
    };
    options.max_body_bytes = kMaxCoverBytes;
    options.durable = false;
    options.connect_timeout_seconds = kCoverTimeoutSeconds;
    options.stall_timeout_seconds = kCoverTimeoutSeconds;
    const DownloadResult got = download_to_file(request_address(to_qstring(address)),
                                                folder.filePath(QStringLiteral("cover")), options);
    if (!got.ok) {
        return {};
    }
    QFile file(got.saved_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The read is capped at the same byte limit as max_body_bytes.
    return file.read(static_cast<qint64>(kMaxCoverBytes));
}

// QSaveFile writes to a temporary file and replaces the lyrics file only on commit(). A failed
// open, a short write or a failed commit returns false and leaves any existing lyrics file as it
// was.
bool save_lyrics(const QString& song_path, const Text& lyrics) {
    QSaveFile file(lyrics_place_for(song_path));
    const QByteArray bytes = lyrics_file_bytes(lyrics);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Between the finished body and its rename: the final name, the question about files in the
// way, the cover and the tags.
CommitPlan finish_song(const SongToSave& song, const SaveSongHooks& hooks, const QString& temp_path,
                       const QString& target, bool& lyrics_wanted, QStringList& shortfalls,
                       bool& declined) {
    // The plan used on every early return: it does not commit, and it carries no message of its
    // own.
    const CommitPlan stop{false, QString(), Text()};
    if (hooks.finishing) {
        hooks.finishing();
    }
    if (stopped(hooks)) {
        return stop;
    }
    // The type comes from the downloaded bytes in the temporary file, not from the target's name.
    const SongType type = song_type_of_file(temp_path);
    // A name the user typed or chose stays; the proposed one tells what arrived.
    const QString place = song.proposed ? song_place_for_type(target, type) : target;
    const bool tagging = song.write_tags && type != SongType::Unknown;
    // Written back to save_song through the reference. It is set before the replace question, so
    // an existing lyrics file is asked about only when lyrics will be written.
    lyrics_wanted = tagging && !is_blank(song.extras.lyrics);

    // A place the user typed was asked about before the download; the proposed one only now,
    // under the name it ends up with.
    QStringList in_the_way;
    // A read-only file at the proposed place is not put in the list of files to ask about.
    if (song.proposed && QFileInfo(place).isFile() && !is_read_only_file(place)) {
        in_the_way << place;
    }
    if (lyrics_wanted && QFileInfo::exists(lyrics_place_for(place))) {
        in_the_way << lyrics_place_for(place);
    }
    // An unset may_replace counts as a refusal, so any file in the way sets `declined` and nothing
    // is saved.
    if (!in_the_way.isEmpty() && !(hooks.may_replace && hooks.may_replace(in_the_way))) {
        declined = true;
        return stop;
    }
    if (stopped(hooks)) {
        return stop;
    }

    if (tagging) {
        SongTags tags{song.title, song.author, QByteArray(), song.extras.lyrics};
        if (!is_blank(song.extras.cover_url)) {
            tags.cover = fetch_cover(song.extras.cover_url, hooks);
            if (stopped(hooks)) {
                return stop;
            }
        }
        // The tags go into the temporary file before the rename. A write failure returns a
        // non-committing plan with its own message.
        const SongTagResult tagged = write_song_tags(temp_path, tags);
        if (tagged.status == TagStatus::WriteFailed) {
            return CommitPlan{false, QString(),
                              say("下载失败：无法把歌曲信息写入文件，文件未保存")};
        }
        // The song is still saved without its cover. A shortfall is recorded when a cover address
        // was given but the fetch brought no bytes or the tag writer reports the cover missing.
        if (!is_blank(song.extras.cover_url) && (tags.cover.isEmpty() || tagged.cover_missing())) {
            shortfalls << QStringLiteral("封面未能加入");
        }
    }
    return CommitPlan{true, place, Text()};
}

Text expired_message() {
    return say("下载失败：这首歌的下载地址已过期，请重新搜索这首歌。");
}

} // namespace

std::string request_address(const QString& address) {
    const bool ascii =
        std::all_of(address.cbegin(), address.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        return address.toStdString();
    }
    const QUrl url(address, QUrl::TolerantMode);
    return url.isValid() ? url.toEncoded().toStdString() : address.toStdString();
}

// finish_song fills `lyrics_wanted`, `shortfalls` and `declined` through the before_commit
// lambda's reference captures, which stay valid only while download_to_file runs here.
SavedSong save_song(const SongToSave& song, const SaveSongHooks& hooks) {
    SavedSong saved;
    bool lyrics_wanted = false;
    DownloadOptions options;
    options.progress = hooks.progress;
    options.cancelled = hooks.cancelled;
    options.resume = song.resume;
    options.before_commit = [&](const QString& temp, const QString& target) {
        return finish_song(song, hooks, temp, target, lyrics_wanted, saved.shortfalls,
                           saved.declined);
    };
    const DownloadResult result =
        download_to_file(request_address(to_qstring(song.address)), song.target, options);
    saved.status = result.status;
    if (!result.ok) {
        // Nothing was saved, so any shortfalls noted before the failure no longer apply.
        saved.shortfalls.clear();
        // Stopped by the caller, or a file the user would keep: nothing to say.
        if (saved.declined || stopped(hooks)) {
            saved.declined = true;
            return saved;
        }
        saved.message = result.message;
        return saved;
    }
    saved.ok = true;
    saved.saved_path = result.saved_path;
    // The lyrics file is written after the rename, beside the final path. Its failure adds only a
    // shortfall, and `ok` stays true.
    if (lyrics_wanted && !save_lyrics(result.saved_path, song.extras.lyrics)) {
        saved.shortfalls << QStringLiteral("歌词文件未能保存");
    }
    return saved;
}

bool address_may_have_expired(long status) {
    return status == 403 || status == 404 || status == 410;
}

SavedSong save_song_asking_again(SongToSave song, const SongHandle& record,
                                 const SaveSongHooks& hooks) {
    SavedSong saved = save_song(song, hooks);
    // A retry happens only for a failed, undeclined save with a 403, 404 or 410 status, and only
    // when the record knows the search that listed it.
    if (saved.ok || saved.declined || !address_may_have_expired(saved.status) ||
        record == nullptr || record->origin == nullptr) {
        return saved;
    }
    const RenewedAddress renewed = ask_address_again(*record);
    // Asking again can take a while. A cancel in the meantime makes the result silent even though
    // the first attempt failed.
    if (stopped(hooks)) {
        saved.declined = true;
        saved.message.clear();
        return saved;
    }
    if (!renewed.ok) {
        saved.message = expired_message();
        if (!renewed.failure.empty()) {
            saved.message += "\n";
            saved.message += renewed.failure;
        }
        return saved;
    }
    // The caller's record keeps the new address, so later saves of it start from that address.
    record->url = renewed.url;
    song.address = renewed.url;
    if (hooks.address_renewed) {
        hooks.address_renewed();
    }
    saved = save_song(song, hooks);
    // A second expiry-like status replaces the service's message with the one telling the user to
    // search again.
    if (!saved.ok && !saved.declined && address_may_have_expired(saved.status)) {
        saved.message = expired_message();
    }
    return saved;
}

} // namespace zorvik
