// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Qt's own texts (the edit boxes' context menu, the file dialog, the buttons of message boxes)
// in the user's language. The program's own texts are Chinese whatever the locale.

#include <QLocale>

namespace zorvik {

// Installs Qt's translations for `locale`, or for Simplified Chinese when Qt has none for it
// (the C locale, or a language Qt does not ship); returns the locale whose translations are
// installed, or QLocale::c() when none could be loaded. Needs the application object.
QLocale install_qt_translations(const QLocale& locale = QLocale::system());

} // namespace zorvik
