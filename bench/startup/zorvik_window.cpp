// SPDX-License-Identifier: GPL-3.0-or-later
// The real program (run_application: command line, translations, settings, the main window),
// reporting its first paint like the baselines. Run with XDG_CONFIG_HOME pointing at an empty
// folder: the settings are the defaults, and the window's place is kept there.
#include "app/application.h"
#include "report_start_up.h"

#include <QCoreApplication>

namespace {

// From QApplication's constructor, before run_application has shown anything.
void watch_first_paint() {
    new ReportStartUp(QCoreApplication::instance());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watch_first_paint)

int main(int argc, char** argv) {
    return zorvik::run_application(argc, argv, zorvik::default_endpoints());
}
