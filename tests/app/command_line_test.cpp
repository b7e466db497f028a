// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: the options read, and the real program answering --help, --version and
// mistakes without opening a window.

#include "app/command_line.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorvik {
namespace {

// `strict` is read_command_line's second argument. An exit_code of nullopt means the program would
// go on running, and music_service is then the endpoint expected, with "/music" appended to the
// URL given.
struct LineCase {
    const char* name;
    QStringList arguments; // after the program's name
    bool strict;
    std::optional<int> exit_code;
    const char* music_service; // expected endpoint, or part of the error when it ends
};

TEST(CommandLine, OptionsAreReadOrRefused) {
    // The cases expect plain http to pass for the loopback address but to be refused for a named
    // host. Non-strict reading leaves an unknown single-dash option to Qt, yet still refuses a bad
    // service.
    const LineCase cases[] = {
        {"nothing", {}, true, std::nullopt, ""},
        {"a service for this run",
         {"--music-service", "https://music.example.org"},
         true,
         std::nullopt,
         "https://music.example.org/music"},
        {"the = form",
         {"--music-service=http://127.0.0.1:8080"},
         true,
         std::nullopt,
         "http://127.0.0.1:8080/music"},
        {"a service that is not acceptable",
         {"--music-service", "http://music.example.org"},
         true,
         2,
         "--music-service"},
        {"refused before Qt even starts", {"--music-service", "ftp://x"}, false, 2, "https://"},
        {"an unknown option", {"--colour"}, true, 2, "colour"},
        {"an unknown option is Qt's before Qt has read it", {"-reverse"}, false, std::nullopt, ""},
        {"a stray argument", {"song.mp3"}, true, 2, "song.mp3"},
        {"no value", {"--music-service"}, true, 2, "music-service"},
        {"help", {"--help"}, false, 0, ""},
        {"version", {"-v"}, false, 0, ""},
    };
    // Cases without an exit code check the endpoint and an empty error. Refusals check that the
    // error holds the given part and that no service was kept. Exit 0 (--help, -v) checks only the
    // code.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine line =
            read_command_line(QStringList{QStringLiteral("zorvik")} + c.arguments, c.strict);
        EXPECT_EQ(line.exit_code, c.exit_code);
        if (!c.exit_code) {
            EXPECT_EQ(line.music_service.toStdString(), c.music_service);
            EXPECT_TRUE(line.error.isEmpty()) << line.error.toStdString();
        } else if (*c.exit_code != 0) {
            EXPECT_NE(line.error.toStdString().find(c.music_service), std::string::npos)
                << line.error.toStdString();
            EXPECT_TRUE(line.music_service.isEmpty());
        }
    }
}

TEST(CommandLine, ProxyIsAnAddressNoneOrSystem) {
    struct Case {
        QStringList arguments;
        std::optional<ProxyPolicy> proxy; // nullopt: refused with exit code 2
        const char* error_part;
    };
    // A proxy with a user name and password, or without a port, is refused. "--proxy=system" gives
    // the default ProxyPolicy, and giving no option at all leaves the policy unset.
    const std::vector<Case> cases = {
        {{}, std::nullopt, ""},
        {{"--proxy", "none"}, ProxyPolicy{ProxyMode::None, {}}, ""},
        {{"--proxy=system"}, ProxyPolicy{}, ""},
        {{"--proxy", "socks5h://127.0.0.1:1080"},
         ProxyPolicy{ProxyMode::Address, "socks5h://127.0.0.1:1080"},
         ""},
        {{"--proxy", "http://me:pw@proxy.corp:8080"}, std::nullopt, "用户名和密码"},
        {{"--proxy", "proxy.corp"}, std::nullopt, "端口"},
        {{"--proxy"}, std::nullopt, "proxy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CommandLine line =
            read_command_line(QStringList{QStringLiteral("zorvik")} + c.arguments, true);
        EXPECT_EQ(line.proxy, c.proxy);
        // The empty argument list also has no policy but is not a refusal, so it expects no exit
        // code.
        const bool refused = !c.proxy && !c.arguments.isEmpty();
        EXPECT_EQ(line.exit_code, refused ? std::optional<int>(2) : std::nullopt);
        EXPECT_NE(line.error.toStdString().find(c.error_part), std::string::npos)
            << line.error.toStdString();
        // No error may repeat the password taken from the proxy address.
        EXPECT_EQ(line.error.toStdString().find("pw@"), std::string::npos);
    }
}

struct RunResult final {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// The real program, with no display to open a window on.
RunResult run_zorvik(const QStringList& arguments) {
    // The temporary config home keeps the run away from the user's own settings and is removed
    // when this function returns.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display variables and xcb forced, any attempt to open a window fails, so only runs
    // that answer on the command line can pass.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    QProcess zorvik;
    zorvik.setProcessEnvironment(env);
    zorvik.start(QStringLiteral(ZORVIK_BINARY), arguments);
    RunResult result;
    // A run that hangs for 60 s or does not exit normally is killed, and comes back with exit code
    // -1 and empty output.
    if (!zorvik.waitForFinished(60000) || zorvik.exitStatus() != QProcess::NormalExit) {
        zorvik.kill();
        zorvik.waitForFinished();
        return result;
    }
    result.exit_code = zorvik.exitCode();
    result.out = zorvik.readAllStandardOutput().toStdString();
    result.err = zorvik.readAllStandardError().toStdString();
    return result;
}

TEST(CommandLine, TheProgramAnswersWithoutAWindow) {
    const RunResult help = run_zorvik({QStringLiteral("--help")});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_NE(help.out.find("Usage: zorvik"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--music-service <URL>"), std::string::npos) << help.out;

    const RunResult version = run_zorvik({QStringLiteral("--version")});
    EXPECT_EQ(version.exit_code, 0) << version.err;
    // The whole standard output must be exactly this one line, newline included.
    EXPECT_EQ(version.out, "zorvik " ZORVIK_VERSION "\n");

    // A service URL with user info must be refused with exit code 2, nothing on standard output,
    // and the expected refusal text on standard error.
    const RunResult refused =
        run_zorvik({QStringLiteral("--music-service"), QStringLiteral("https://user:pw@x.org")});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_TRUE(refused.out.empty());
    EXPECT_NE(refused.err.find("用户名或密码"), std::string::npos) << refused.err;

    const RunResult no_proxy =
        run_zorvik({QStringLiteral("--proxy"), QStringLiteral("ftp://x:21")});
    EXPECT_EQ(no_proxy.exit_code, 2);
    EXPECT_NE(no_proxy.err.find("--proxy"), std::string::npos) << no_proxy.err;
}

} // namespace
} // namespace zorvik
