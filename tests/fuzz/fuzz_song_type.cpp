// SPDX-License-Identifier: GPL-3.0-or-later
// Telling a song's type from hostile first bytes never reads outside them, and the name a
// proposed place becomes stays in its folder and within the file system's name limit.
#include "music/song_tags.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include <linux/limits.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const zorvik::SongType type = zorvik::song_type_of(bytes);
    if (bytes.startsWith("fLaC") && type != zorvik::SongType::Flac) {
        std::abort();
    }
    (void)zorvik::cover_format_of(bytes);

    const QString name = QString::fromUtf8(bytes.first(std::min<qsizetype>(bytes.size(), 600)))
                             .remove(QLatin1Char('/'));
    const QString folder = QStringLiteral("/music/");
    for (const QString& place : {zorvik::song_place_for_type(folder + name, type),
                                 zorvik::lyrics_place_for(folder + name)}) {
        const QString file_name = place.mid(folder.size());
        if (!place.startsWith(folder) || file_name.contains(QLatin1Char('/')) ||
            (type != zorvik::SongType::Unknown && QFile::encodeName(file_name).size() > NAME_MAX)) {
            std::abort();
        }
    }
    return 0;
}
