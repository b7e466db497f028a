// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's run, from the command line to the main window's last event.

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "platform/proxy.h"

#include <functional>

namespace zorvik {

// The proxy policy of a run: --proxy, else the settings file's proxy=, else the system's.
ProxyPolicy chosen_proxy_policy(const CommandLine& line, const Settings& settings);

// Reads the command line (--help and --version need no display), the settings file, sets the
// proxy policy (chosen_proxy_policy) before any request, and shows the main window aimed at
// `endpoints`, whose music-search service gives way to the one chosen by --music-service or
// saved in the settings. `on_shown` runs once the window's first frame is on the screen, every
// page made. Returns the process's exit code.
int run_application(int argc, char** argv, Endpoints endpoints,
                    const std::function<void(MainWindow&)>& on_shown = {});

} // namespace zorvik
