// SPDX-License-Identifier: GPL-3.0-or-later
// download.h's is_read_only_file, apart from the transfer: the download window asks it before
// anything goes online.
#include "platform/download.h"

#include <QByteArray>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {

bool is_read_only_file(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // No write bit at all counts even for root, whom access() lets write anything.
    return (st.st_mode & 0222) == 0 || ::access(name.constData(), W_OK) != 0;
}

} // namespace zorvik
