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
constexpr char kProxyKey[] = "proxy";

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
    read_proxy(file);
}

void Settings::read_proxy(const QSettings& file) {
    const QString stored = file.value(kProxyKey).toString().trimmed();
    if (stored.isEmpty()) {
        return; // the system's
    }
    const ProxySetting read = parse_proxy_setting(stored.toStdString());
    if (read.policy) {
        proxy_ = *read.policy;
        return;
    }
    // The value itself is never repeated: it may hold a password.
    proxy_ = {
        ProxyMode::Unusable,
        QStringLiteral("设置文件 %1 中的 proxy= 不能使用（%2）。请改正它，或用 --proxy 指定。")
            .arg(QDir::toNativeSeparators(path_), QString::fromStdString(read.error))
            .toStdString()};
}

QString Settings::save_proxy(const QString& value) {
    const ProxySetting read = parse_proxy_setting(value.toStdString());
    if (!read.policy) {
        return QString::fromStdString(read.error);
    }
    if (QString why =
            write_value(kProxyKey, QString::fromStdString(proxy_setting_text(*read.policy)));
        !why.isEmpty()) {
        return why;
    }
    proxy_ = *read.policy;
    return QString();
}

QString Settings::write_value(const char* key, const QString& value) {
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath())) {
        return QStringLiteral("无法创建文件夹 %1")
            .arg(QDir::toNativeSeparators(info.absolutePath()));
    }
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
    file.setValue(key, value);
    file.sync();
    if (file.status() != QSettings::NoError) {
        return QStringLiteral("%1：%2").arg(describe(file.status()),
                                            QDir::toNativeSeparators(path_));
    }
    return QString();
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
