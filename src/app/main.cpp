// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window.h"
#include "platform/ui/translations.h"
#include "platform/ui/window_slot.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication::setApplicationName(QStringLiteral("zorvik"));
    QApplication::setApplicationVersion(QStringLiteral(ZORVIK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("zorvik"));
    QApplication app(argc, argv);
    zorvik::install_qt_translations();
    zorvik::apply_application_look(app);
    zorvik::MainWindow window(zorvik::default_endpoints());
    const zorvik::WindowSlot window_slot(window);
    window.show();
    return QApplication::exec();
}
