// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the user chose, kept in one small INI file at the XDG place
// ($XDG_CONFIG_HOME/zorvik/zorvik.conf, usually ~/.config/zorvik/zorvik.conf). It holds
// choices, never secrets. A missing, unreadable or broken file gives the defaults.
//
//     [General]
//     music_service=https://host/music
//     write_tags=false          (saved songs exactly as served: no tags, cover or lyrics file)
//     proxy=none                (system, the default: the environment, else the desktop's
//                               settings; none; or a proxy such as http://127.0.0.1:3128 or
//                               socks5h://127.0.0.1:1080, never with a user name or password)

#include "platform/proxy.h"
#include "platform/ui/window_placement.h"

#include <QString>

#include <optional>

class QSettings;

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

    // Which proxy the requests go through (key proxy). A value that is not acceptable (one
    // with a user name or password included) gives ProxyMode::Unusable, whose requests fail
    // saying why, rather than going around the proxy the user meant.
    const ProxyPolicy& proxy() const { return proxy_; }

    // Saves the proxy choice ("system", "none" or an address) for later runs. Returns why it
    // could not be saved, empty once saved; a value with a user name or password is refused:
    // they belong in the environment.
    [[nodiscard]] QString save_proxy(const QString& value);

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
    void read_proxy(const QSettings& file);
    // Writes one key, keeping a file that could not be read beside it first.
    [[nodiscard]] QString write_value(const char* key, const QString& value);

    QString path_;
    QString music_service_;
    bool write_tags_ = true;
    ProxyPolicy proxy_;
    // The file was there but could not be read as settings.
    bool broken_ = false;
};

} // namespace zorvik
