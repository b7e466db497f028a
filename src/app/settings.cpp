// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings.h"

#include "music/service_address.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <utility>

namespace zorvik {

namespace {

constexpr char kMusicServiceKey[] = "music_service";
constexpr char kWriteTagsKey[] = "write_tags";

QString describe(QSettings::Status status) {
    switch (status) {
    case QSettings::NoError:
        break;
    case QSettings::AccessError:
        return QStringLiteral("无法写入文件");
    case QSettings::FormatError:
        return QStringLiteral("文件格式有误");
    }
    return QString();
}

} // namespace

Settings::Settings(QString path) : path_(std::move(path)) {
    const QSettings file(path_, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        broken_ = file.status() == QSettings::FormatError;
        return;
    }
    const ServiceAddress stored = parse_service_address(file.value(kMusicServiceKey).toString());
    if (stored.ok()) {
        music_service_ = stored.endpoint;
    }
    write_tags_ = file.value(kWriteTagsKey, true).toBool();
}

QString Settings::default_path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zorvik/zorvik.conf");
}

QString Settings::save_music_service(const QString& endpoint) {
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath())) {
        return QStringLiteral("无法创建文件夹 %1")
            .arg(QDir::toNativeSeparators(info.absolutePath()));
    }
    // Whatever the user had in a file we could not read stays, beside the new one. (Known from
    // the first read: QSettings shares parsed files between instances and reports a broken one
    // only to the instance that parsed it.)
    if (broken_) {
        const QString kept = path_ + QStringLiteral(".broken");
        QFile::remove(kept);
        if (!QFile::copy(path_, kept) || !QFile::remove(path_)) {
            return QStringLiteral("设置文件 %1 无法读取，也无法备份")
                .arg(QDir::toNativeSeparators(path_));
        }
        broken_ = false;
    }
    QSettings file(path_, QSettings::IniFormat);
    file.setValue(kMusicServiceKey, endpoint);
    file.sync();
    if (file.status() != QSettings::NoError) {
        return QStringLiteral("%1：%2").arg(describe(file.status()),
                                            QDir::toNativeSeparators(path_));
    }
    music_service_ = endpoint;
    return QString();
}

} // namespace zorvik
