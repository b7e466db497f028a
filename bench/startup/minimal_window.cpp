// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline: the least a Qt Widgets program does to show a window.
#include "report_start_up.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(378, 482);
    ReportStartUp::on_first_frame(&window);
    window.show();
    return QApplication::exec();
}
