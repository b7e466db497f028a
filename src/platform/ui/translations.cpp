// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace zorvik {

namespace {

// Qt's widgets and dialogs take their texts from the qtbase catalogue.
bool install_for(const QLocale& locale) {
    // Held by unique_ptr until it is installed, so a failed load or install frees the translator.
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator.get())) {
        return false;
    }
    // Once installed, the application object owns it as a child, so it lives as long as the
    // translations are in use.
    translator.release()->setParent(QCoreApplication::instance());
    return true;
}

} // namespace

QLocale install_qt_translations(const QLocale& locale) {
    // Without the application object nothing can be installed, so the C locale is reported.
    if (QCoreApplication::instance() == nullptr) {
        return QLocale::c();
    }
    // The C locale has no Qt catalogue, so it goes straight to the Simplified Chinese fallback, as
    // does a locale whose catalogue fails to load.
    if (locale.language() != QLocale::C && install_for(locale)) {
        return locale;
    }
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    return install_for(chinese) ? chinese : QLocale::c();
}

} // namespace zorvik
