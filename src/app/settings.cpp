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

// Keys with no group, so QSettings in INI format keeps them under [General].
constexpr char kMusicServiceKey[] = "music_service";
constexpr char kWriteTagsKey[] = "write_tags";
constexpr char kProxyKey[] = "proxy";

// Turns a failed status into words for the "%1：%2" messages; NoError gives an empty string, and
// callers only ask after a failure.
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

// A file that cannot be read leaves every member at its default. Only FormatError marks it broken,
// so an AccessError file is never backed up by write_value. A missing file reads as NoError with
// no values.
Settings::Settings(QString path) : path_(std::move(path)) {
    const QSettings file(path_, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        broken_ = file.status() == QSettings::FormatError;
        return;
    }
    // An address that parse_service_address rejects leaves music_service_ empty rather than
    // keeping a bad endpoint.
    const ServiceAddress stored = parse_service_address(file.value(kMusicServiceKey).toString());
    if (stored.ok()) {
        music_service_ = stored.endpoint;
    }
    // An absent key gives true; toBool turns "false" or "0" into false.
    write_tags_ = file.value(kWriteTagsKey, true).toBool();
    read_proxy(file);
}

void Settings::read_proxy(const QSettings& file) {
    const QString stored = file.value(kProxyKey).toString().trimmed();
    // Empty or all-space values keep proxy_ at its default-constructed policy.
    if (stored.isEmpty()) {
        return; // the system's
    }
    // On failure, parse_proxy_setting's error text is shown to the user together with the file
    // path.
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
    // The value is parsed first and written back in its normalised form from proxy_setting_text.
    // proxy_ changes only after the write succeeds, so memory never runs ahead of the file.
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
    // Whatever the user had in a file we could not read stays, beside the new one. (Known from
    // the first read: QSettings shares parsed files between instances and reports a broken one
    // only to the instance that parsed it.)
    if (broken_) {
        const QString kept = path_ + QStringLiteral(".broken");
        // QFile::copy does not overwrite an existing file, so an older backup is removed first.
        QFile::remove(kept);
        // On failure nothing is written and broken_ stays true, so the next save tries the backup
        // again.
        if (!QFile::copy(path_, kept) || !QFile::remove(path_)) {
            return QStringLiteral("设置文件 %1 无法读取，也无法备份")
                .arg(QDir::toNativeSeparators(path_));
        }
        // The broken file is gone now, so later writes go to a fresh file without another backup.
        broken_ = false;
    }
    QSettings file(path_, QSettings::IniFormat);
    file.setValue(key, value);
    // sync forces the write, so status() reports a failure here instead of later.
    file.sync();
    if (file.status() != QSettings::NoError) {
        return QStringLiteral("%1：%2").arg(describe(file.status()),
                                            QDir::toNativeSeparators(path_));
    }
    return QString();
}

QString Settings::default_path() {
    // GenericConfigLocation is the XDG config folder, so on Linux this is usually
    // ~/.config/zorvik/zorvik.conf.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zorvik/zorvik.conf");
}

QString Settings::save_music_service(const QString& endpoint) {
    // The endpoint is stored as given, without validation. music_service_ is set only once the
    // file holds it.
    if (QString why = write_value(kMusicServiceKey, endpoint); !why.isEmpty()) {
        return why;
    }
    music_service_ = endpoint;
    return QString();
}

} // namespace zorvik

namespace zorvik {

namespace {

constexpr char kWindowGroup[] = "Window";
// X11 keeps coordinates and sizes in 16 bits; anything beyond is not a place a window had.
constexpr int kLargestCoordinate = 32767;

// Goes through the string, so "12.5", "abc" or an empty value fail. The accepted range is [lowest,
// 32767]: for example, x=-40000 is below -32767 and is refused.
std::optional<int> whole_number(const QSettings& file, const char* key, int lowest) {
    bool ok = false;
    const int value = file.value(key).toString().trimmed().toInt(&ok);
    if (!ok || value < lowest || value > kLargestCoordinate) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> yes_or_no(const QSettings& file, const char* key) {
    // Case-insensitive; "yes" or a missing key gives nullopt.
    const QString value = file.value(key).toString().trimmed().toLower();
    if (value == QStringLiteral("true") || value == QStringLiteral("1")) {
        return true;
    }
    if (value == QStringLiteral("false") || value == QStringLiteral("0")) {
        return false;
    }
    return std::nullopt;
}

} // namespace

// Unlike the constructor, this reads the file again on every call.
std::optional<WindowGeometry> Settings::window_geometry() const {
    if (broken_) {
        return std::nullopt;
    }
    QSettings file(path_, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        return std::nullopt;
    }
    file.beginGroup(kWindowGroup);
    const auto x = whole_number(file, "x", -kLargestCoordinate);
    const auto y = whole_number(file, "y", -kLargestCoordinate);
    const auto width = whole_number(file, "width", 1);
    const auto height = whole_number(file, "height", 1);
    const auto maximized = yes_or_no(file, "maximized");
    // If any one of the five values fails, none of them is used.
    if (!x || !y || !width || !height || !maximized) {
        return std::nullopt;
    }
    return WindowGeometry{QPoint(*x, *y), QSize(*width, *height), *maximized};
}

QString Settings::save_window_geometry(const WindowGeometry& geometry) {
    // Unlike write_value, this makes no backup: a broken file is refused outright.
    if (broken_) {
        return QStringLiteral("设置文件 %1 无法读取，窗口位置未保存")
            .arg(QDir::toNativeSeparators(path_));
    }
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath())) {
        return QStringLiteral("无法创建文件夹 %1")
            .arg(QDir::toNativeSeparators(info.absolutePath()));
    }
    QSettings file(path_, QSettings::IniFormat);
    // Keys are written as Window/x and so on; endGroup comes before sync.
    file.beginGroup(kWindowGroup);
    file.setValue("x", geometry.position.x());
    file.setValue("y", geometry.position.y());
    file.setValue("width", geometry.size.width());
    file.setValue("height", geometry.size.height());
    file.setValue("maximized", geometry.maximized);
    file.endGroup();
    file.sync();
    if (file.status() != QSettings::NoError) {
        return QStringLiteral("%1：%2").arg(describe(file.status()),
                                            QDir::toNativeSeparators(path_));
    }
    return QString();
}

} // namespace zorvik
