// SPDX-License-Identifier: GPL-3.0-or-later
// The real program (run_application: command line, settings, main window), with the quote
// service's endpoints aimed at a local stand-in, so smoke tests can fetch quotes in a real X
// server without the internet. The music-search service is chosen as in the real program:
// --music-service, or the settings file under $XDG_CONFIG_HOME (the scripts run the demo
// service, support/demo, for it).
//
// The stand-in (HTTPS, trusted test CA) answers GET / with the quote "人生若只如初见。"
// (UTF-8), a blank and the query it received, on either quote endpoint.
//
// When ZORVIK_SMOKE_GEOMETRY names a file, one line "<index> <x> <y>" per tab of the tab
// control is written there once the window shows: the tab's centre relative to the window,
// so a script can click it.
//
// When ZORVIK_SMOKE_EVENTS names a file, lines are added to it as things happen that a script
// must wait for instead of guessing a delay: "rows <n>" when the result list got rows, "menu
// shown" when the list's pop-up is on the screen.
//
// When ZORVIK_SMOKE_CONTROLS names a file, SIGUSR1 asks for the window's geometry: the file is
// written anew with a line "window <x> <y> <width> <height> <maximized 0|1>" (the frame's
// position, the client area's size) and one line "<name> <x> <y> <width> <height>" for each
// named control of the current page, in the tab control's coordinates; then "controls <n>"
// is added to the events file, counting the reports, so a script waits for its own. While a
// modal window is up (the download window, "批量下载"), its title and its named controls follow
// as "modal-window <title>" and "modal <name> <x> <y> <width> <height>", on the screen.
#include "app/application.h"
#include "platform/curl_transfer.h"
#include "platform/ui/tab_control.h"
#include "support/server/test_server.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QSocketNotifier>
#include <QTabBar>
#include <QTreeWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace {

void write_tab_geometry(zorvik::MainWindow& window, const std::string& path) {
    const auto* tabs = window.findChild<zorvik::TabControl*>(QStringLiteral("高级选择夹1"));
    if (tabs == nullptr) {
        return;
    }
    std::ofstream out(path);
    for (int i = 0; i < tabs->tab_bar()->count(); ++i) {
        const QPoint centre = tabs->tab_bar()->mapTo(&window, tabs->tab_bar()->tabRect(i).center());
        out << i << ' ' << centre.x() << ' ' << centre.y() << '\n';
    }
}

void append_line(const std::string& path, const std::string& line) {
    std::ofstream(path, std::ios::app) << line << '\n';
}

// Tells when the pop-up menu has been painted on the screen, so a click lands on it.
class PaintWatcher final : public QObject {
public:
    PaintWatcher(std::string path, QObject* parent) : QObject(parent), path_(std::move(path)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            append_line(path_, "menu shown");
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::string path_;
};

void report_events(zorvik::MainWindow& window, const std::string& path) {
    if (auto* list = window.findChild<QTreeWidget*>(QStringLiteral("超级列表框1"))) {
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, [list, path] {
            append_line(path, "rows " + std::to_string(list->topLevelItemCount()));
        });
    }
    if (auto* menu = window.findChild<QMenu*>(QStringLiteral("选择"))) {
        menu->installEventFilter(new PaintWatcher(path, menu));
    }
}

// The signal handler only writes a byte here; the window answers from the event loop.
int report_pipe[2] = {-1, -1};

void ask_for_report(int /*signal*/) {
    const char byte = 1;
    static_cast<void>(::write(report_pipe[1], &byte, 1)); // a lost byte only loses a report
}

void write_control_report(zorvik::MainWindow& window, const std::string& path) {
    const auto* tabs = window.findChild<zorvik::TabControl*>(QStringLiteral("高级选择夹1"));
    std::ofstream out(path, std::ios::trunc);
    out << "window " << window.x() << ' ' << window.y() << ' ' << window.width() << ' '
        << window.height() << ' ' << (window.isMaximized() ? 1 : 0) << '\n';
    if (const QWidget* modal = QApplication::activeModalWidget(); modal != nullptr) {
        out << "modal-window " << modal->windowTitle().toStdString() << '\n';
        for (const QWidget* control : modal->findChildren<QWidget*>()) {
            const QString name = control->objectName();
            if (name.isEmpty() || name.startsWith(u'q') || !control->isVisible()) {
                continue;
            }
            const QPoint at = control->mapToGlobal(QPoint(0, 0));
            out << "modal " << name.toStdString() << ' ' << at.x() << ' ' << at.y() << ' '
                << control->width() << ' ' << control->height() << '\n';
        }
    }
    if (tabs == nullptr) {
        return;
    }
    const QRect tab_control = tabs->geometry();
    out << "高级选择夹1 " << tab_control.x() << ' ' << tab_control.y() << ' ' << tab_control.width()
        << ' ' << tab_control.height() << '\n';
    for (const QWidget* control : tabs->current_page()->findChildren<QWidget*>()) {
        const QString name = control->objectName();
        if (name.isEmpty() || name.startsWith(u'q')) {
            continue; // Qt's own parts of a control
        }
        const QPoint at = control->mapTo(tabs, QPoint(0, 0));
        out << name.toStdString() << ' ' << at.x() << ' ' << at.y() << ' ' << control->width()
            << ' ' << control->height() << '\n';
    }
}

void report_controls_on_request(zorvik::MainWindow& window, const std::string& path,
                                const std::string& events) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, report_pipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(report_pipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, path, events] {
        char byte = 0;
        static_cast<void>(::read(report_pipe[0], &byte, 1));
        static int reports = 0;
        write_control_report(window, path);
        append_line(events, "controls " + std::to_string(++reports));
    });
    std::signal(SIGUSR1, ask_for_report);
}

} // namespace

int main(int argc, char** argv) {
    zorvik::test::LocalServer server(zorvik::test::Scheme::Https);
    if (!server.ok()) {
        std::fprintf(stderr, "the local stand-in did not start\n");
        return 2;
    }
    zorvik::set_ca_file_override(zorvik::test::test_certificates().ca_file);
    server.on("GET", "/", [](const httplib::Request& req, httplib::Response& res) {
        const std::size_t query = req.target.find('?');
        res.set_content("人生若只如初见。 " + (query == std::string::npos
                                                   ? std::string()
                                                   : req.target.substr(query + 1)),
                        "text/plain; charset=utf-8");
    });

    zorvik::Endpoints endpoints;
    endpoints.quote_primary = QString::fromStdString(server.url("/?"));
    endpoints.quote_international = QString::fromStdString(server.url("/?"));

    const auto file_named_by = [](const char* variable) {
        const char* value = std::getenv(variable);
        return std::string(value != nullptr ? value : "");
    };
    const std::string geometry = file_named_by("ZORVIK_SMOKE_GEOMETRY");
    const std::string events = file_named_by("ZORVIK_SMOKE_EVENTS");
    const std::string controls = file_named_by("ZORVIK_SMOKE_CONTROLS");
    return zorvik::run_application(argc, argv, endpoints,
                                   [geometry, events, controls](zorvik::MainWindow& window) {
                                       if (!events.empty()) {
                                           report_events(window, events);
                                       }
                                       // Before the tabs are told: a script asks for
                                       // reports once it read them.
                                       if (!controls.empty() && !events.empty()) {
                                           report_controls_on_request(window, controls, events);
                                       }
                                       if (!geometry.empty()) {
                                           write_tab_geometry(window, geometry);
                                       }
                                   });
}
