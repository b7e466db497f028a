// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"

#include "app/command_line.h"
#include "app/settings.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/first_frame.h"
#include "platform/ui/translations.h"
#include "platform/ui/window_placement.h"
#include "platform/ui/window_slot.h"

#include <QApplication>
#include <QString>
#include <QStringList>

#include <utility>

namespace zorvik {

ProxyPolicy chosen_proxy_policy(const CommandLine& line, const Settings& settings) {
    return line.proxy.value_or(settings.proxy());
}

namespace {

// Opens the window where it was when it last closed (a later copy a step apart), runs it, and
// keeps its place for the next start.
int run_main_window(MainWindow& window, Settings& settings, int copy_index,
                    const std::function<void(MainWindow&)>& on_shown) {
    const WindowGeometry placed = place_window(settings.window_geometry(), screen_areas(),
                                               MainWindow::defaults(), copy_index);
    const WindowGeometryWatch watch(window, placed);
    show_window_at(window, placed);
    if (on_shown) {
        // Once every page is made.
        after_first_frame(&window, [&window, &on_shown] { on_shown(window); });
    }
    const int code = QApplication::exec();
    // Once the window has closed nobody is left to tell that its place could not be kept.
    static_cast<void>(settings.save_window_geometry(watch.geometry()));
    return code;
}

} // namespace

int run_application(int argc, char** argv, Endpoints endpoints,
                    const std::function<void(MainWindow&)>& on_shown) {
    QApplication::setApplicationName(QStringLiteral("zorvik"));
    QApplication::setApplicationVersion(QStringLiteral(ZORVIK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("zorvik"));

    // Before Qt opens a display, so that --help works where there is none.
    QStringList raw_arguments;
    for (int i = 0; i < argc; ++i) {
        raw_arguments << QString::fromLocal8Bit(argv[i]);
    }
    if (const auto code = finish_command_line(read_command_line(raw_arguments, false))) {
        return *code;
    }
    QApplication app(argc, argv);
    // Qt has taken its own options out by now; whatever is left must be ours.
    const CommandLine command_line = read_command_line(QCoreApplication::arguments(), true);
    if (const auto code = finish_command_line(command_line)) {
        return *code;
    }
    install_qt_translations();
    apply_application_look(app);
    // Before the main window exists, or it would be announced as a filler, not a window.
    install_accessible_roles();

    Settings settings;
    // Before the first request: --proxy, else the settings' proxy=, else the system's.
    set_proxy_policy(chosen_proxy_policy(command_line, settings));
    if (!command_line.music_service.isEmpty()) {
        endpoints.music_search = command_line.music_service;
    } else if (!settings.music_service().isEmpty()) {
        endpoints.music_search = settings.music_service();
    }
    MainWindow window(endpoints, [&settings](const QString& endpoint) {
        return settings.save_music_service(endpoint);
    });
    window.set_write_tags(settings.write_tags());
    // Held while the window lives: a second copy opens a step apart.
    const WindowSlot window_slot;
    return run_main_window(window, settings, window_slot.index(), on_shown);
}

} // namespace zorvik
