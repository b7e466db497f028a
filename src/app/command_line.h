// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The command line: zorvik [--music-service URL] [--proxy ADDRESS|none|system] [--help]
// [--version]

#include "platform/proxy.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zorvik {

struct CommandLine final {
    // Set when the program ends here: 0 after --help or --version, 2 after a mistake.
    std::optional<int> exit_code;
    QString output; // for standard output
    QString error;  // for standard error
    // The endpoint --music-service gave, for this run only; empty when not given.
    QString music_service;
    // The proxy --proxy chose for this run; nullopt when not given (the settings decide).
    std::optional<ProxyPolicy> proxy;
};

// `arguments` start with the program's name. Before Qt has taken its own options
// (-platform, -display, ...) from them, pass `strict` false: unknown options are then left
// alone, and only --help, --version, a bad --music-service and a bad --proxy end the program,
// so these work
// without a display. Afterwards, with `strict`, anything unknown is a mistake.
CommandLine read_command_line(const QStringList& arguments, bool strict);

// Prints what `line` has to say; its exit code when the program ends here.
[[nodiscard]] std::optional<int> finish_command_line(const CommandLine& line);

} // namespace zorvik
