// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include "music/service_address.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace zorvik {

namespace {

// Turns an argument list into a CommandLine and, through finish_command_line, into an early exit
// or a run. The parser answers --help and --version first, then, only when strict, rejects parse
// errors and stray words, then checks --music-service and --proxy in both modes. A CommandLine
// whose exit_code is set means the program stops there. finish_command_line prints its output and
// error and hands that code back, so the caller can return it.
constexpr int kUsageError = 2;

CommandLine usage_error(const QString& why) {
    CommandLine line;
    line.exit_code = kUsageError;
    line.error = QStringLiteral("zorvik: %1\n用 zorvik --help 查看用法。\n").arg(why);
    return line;
}

// Writes UTF-8 and flushes at once, so the text is out before the caller returns the exit code;
// empty text writes nothing.
void print(std::FILE* stream, const QString& text) {
    if (!text.isEmpty()) {
        std::fputs(text.toUtf8().constData(), stream);
        std::fflush(stream);
    }
}

} // namespace

CommandLine read_command_line(const QStringList& arguments, bool strict) {
    QCommandLineParser parser;
    // Qt's own options are single-dash words (-platform, -reverse); read as compact short
    // options, "-reverse" would pass for "-v".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Zorvik：文本加密、音乐搜索与下载、获取一言的小工具箱。"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption music_service(
        QStringLiteral("music-service"),
        QStringLiteral("本次运行使用这个音乐搜索服务地址（https://，本机服务也可用 http://），"
                       "不保存到设置文件。"),
        QStringLiteral("URL"));
    parser.addOption(music_service);
    const QCommandLineOption proxy(
        QStringLiteral("proxy"),
        QStringLiteral("本次运行的代理：代理服务器地址（如 http://127.0.0.1:3128、"
                       "socks5h://127.0.0.1:1080）、none（不用代理）或 system（系统的代理设置），"
                       "优先于设置文件，不保存。用户名和密码只能放在环境变量里。"),
        QStringLiteral("ADDRESS|none|system"));
    parser.addOption(proxy);

    const bool parsed = parser.parse(arguments);
    CommandLine line;
    // --help and --version are checked before `parsed`, so they win over any other option and any
    // parse error, even when strict.
    if (parser.isSet(help)) {
        line.exit_code = 0;
        // Before QApplication exists Qt cannot know the program's name for the usage line.
        line.output = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                QCoreApplication::applicationName());
        return line;
    }
    if (parser.isSet(version)) {
        line.exit_code = 0;
        line.output = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                    QCoreApplication::applicationVersion());
        return line;
    }
    // Without strict, unknown options and positional words pass silently, so Qt's own options do
    // not end the first read.
    if (strict && !parsed) {
        return usage_error(parser.errorText());
    }
    if (strict && !parser.positionalArguments().isEmpty()) {
        return usage_error(
            QStringLiteral("不认识的参数：%1").arg(parser.positionalArguments().join(u' ')));
    }
    // This check is not gated on strict, so a bad address ends the run with code 2 on the first
    // read already; a good one is kept as the parsed endpoint, not the raw text.
    if (parser.isSet(music_service)) {
        const ServiceAddress address = parse_service_address(parser.value(music_service));
        if (!address.ok()) {
            return usage_error(
                QStringLiteral("--music-service 的地址不可用：%1").arg(address.error));
        }
        line.music_service = address.endpoint;
    }
    if (parser.isSet(proxy)) {
        const ProxySetting chosen = parse_proxy_setting(parser.value(proxy).toStdString());
        if (!chosen.policy) {
            return usage_error(
                QStringLiteral("--proxy 的值不可用：%1").arg(QString::fromStdString(chosen.error)));
        }
        line.proxy = chosen.policy;
    }
    return line;
}

// The exit code is nullopt unless the program must stop, so the caller carries on.
std::optional<int> finish_command_line(const CommandLine& line) {
    print(stdout, line.output);
    print(stderr, line.error);
    return line.exit_code;
}

} // namespace zorvik
