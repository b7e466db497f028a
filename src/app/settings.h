// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the user chose, kept in one small INI file at the XDG place
// ($XDG_CONFIG_HOME/zorvik/zorvik.conf, usually ~/.config/zorvik/zorvik.conf). It holds
// choices, never secrets. A missing, unreadable or broken file gives the defaults.
//
//     [General]
//     music_service=https://host/music
//     write_tags=false          (saved songs exactly as served: no tags, cover or lyrics file)

#include "platform/ui/window_placement.h"

#include <QString>

#include <optional>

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

    // The main window's place when it last closed, in a group of its own:
    //
    //     [Window]
    //     x=120                  the frame's top-left corner, in desktop pixels
    //     y=80
    //     width=640              the client area, without the frame
    //     height=720
    //     maximized=false        true: it opens maximised, and returns to the place above
    //
    // Nothing when none was saved, or when any of them is missing or not a plain value in range
    // (so the window opens where it does the first time).
    std::optional<WindowGeometry> window_geometry() const;
    // Saves it for the next start. Returns why it could not be saved, empty once saved. A file
    // that could not be read as settings is left as it is: nothing the user has not asked for
    // replaces it.
    [[nodiscard]] QString save_window_geometry(const WindowGeometry& geometry);

private:
    QString path_;
    QString music_service_;
    bool write_tags_ = true;
    // The file was there but could not be read as settings.
    bool broken_ = false;
};

} // namespace zorvik
