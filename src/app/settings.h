// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the user chose, kept in one small INI file at the XDG place
// ($XDG_CONFIG_HOME/zorvik/zorvik.conf, usually ~/.config/zorvik/zorvik.conf). It holds
// choices, never secrets. A missing, unreadable or broken file gives the defaults.
//
//     [General]
//     music_service=https://host/music
//     write_tags=false          (saved songs exactly as served: no tags, cover or lyrics file)

#include <QString>

namespace zorvik {

class Settings final {
public:
    // Reads the file at `path` once; later changes to the file are not seen.
    explicit Settings(QString path = default_path());

    static QString default_path();
    const QString& path() const { return path_; }

    // The music-search endpoint chosen earlier; empty when none was chosen, or when the file
    // holds an address that is not acceptable.
    const QString& music_service() const { return music_service_; }

    // Whether saved songs get their title, artist, cover and lyrics (key write_tags, default
    // true; "false" or "0" turn it off).
    bool write_tags() const { return write_tags_; }

    // Saves the endpoint for later runs. Returns why it could not be saved, empty once saved.
    // A file that could not be read as settings is kept beside it as "<path>.broken" before
    // it is written over.
    [[nodiscard]] QString save_music_service(const QString& endpoint);

private:
    QString path_;
    QString music_service_;
    bool write_tags_ = true;
    // The file was there but could not be read as settings.
    bool broken_ = false;
};

} // namespace zorvik
