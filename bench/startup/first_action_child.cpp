// SPDX-License-Identifier: GPL-3.0-or-later
// One action of the program twice, in a fresh process linked as the program is (the network
// part opened on first use): "search", "quote" or "download", against the loopback service at
// the address given. Prints the two times in milliseconds, "<first> <second>"; exits 1 when an
// action failed. "open" times opening the network part alone, with no action ("<time> 0").
// With PAUSE_MS, the search or quote page is on the screen that long before the first click,
// as it is for a user who types a keyword or picks a category first.
//
// Usage: bench_first_action_child ACTION BASE_URL [PAUSE_MS]
#include "codepage/codepage.h"
#include "music/download_window.h"
#include "music/music_page.h"
#include "music/result_list.h"
#include "music/song_file_name.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/timed_notice.h"
#include "quote/quote_page.h"
#include "web/web_services.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds `act` took; negative when it failed (a notice other than `expected_notice`, or
// `worked` false afterwards).
double timed(const std::function<void()>& act, const std::function<bool()>& worked,
             const std::string& expected_notice = {}) {
    const zorvik::ScopedNoticeRecorder notices(zorvik::kNoticeTimedOut);
    const auto start = Clock::now();
    act();
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    for (const zorvik::NoticeRecord& notice : notices.notices()) {
        if (zorvik::ansi_to_utf8(notice.text) != expected_notice) {
            std::fprintf(stderr, "notice: %s\n", zorvik::ansi_to_utf8(notice.text).c_str());
            return -1;
        }
    }
    return worked() ? took : -1;
}

// Runs the event loop for `ms`: the user reading the page.
void pause_for(int ms) {
    if (ms > 0) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_first_action_child search|quote|download|open "
                             "BASE_URL [PAUSE_MS]\n");
        return 2;
    }
    const int pause_ms = argc == 4 ? std::atoi(argv[3]) : 0;
    QApplication app(argc, argv);
    const std::string action = argv[1];
    const QString base = QString::fromUtf8(argv[2]);
    double times[2] = {-1, -1};

    if (action == "search") {
        zorvik::DownloadState state;
        zorvik::MusicPage page(state, base + QStringLiteral("/music"));
        page.show();
        pause_for(pause_ms);
        page.findChild<QLineEdit*>(QStringLiteral("编辑框4"))->setText(QStringLiteral("晴天"));
        auto* button = page.findChild<QPushButton*>(QStringLiteral("按钮5"));
        auto* list = page.findChild<zorvik::ResultList*>(QStringLiteral("超级列表框1"));
        for (double& time : times) {
            time =
                timed([button] { button->click(); }, [list] { return list->song_count() == 10; });
        }
    } else if (action == "quote") {
        zorvik::QuotePage page(base + QStringLiteral("/quote?"), base + QStringLiteral("/quote?"));
        page.show();
        pause_for(pause_ms);
        auto* button = page.findChild<QPushButton*>(QStringLiteral("按钮6"));
        for (double& time : times) {
            static_cast<void>(zorvik::set_clipboard_text("before"));
            time =
                timed([button] { button->click(); },
                      [] { return zorvik::clipboard_text() == zorvik::say("人生若只如初见。"); });
        }
    } else if (action == "download") {
        zorvik::DownloadState state;
        state.pending_download_url = zorvik::from_qstring(base + QStringLiteral("/songs/1.mp3"));
        state.pending_title = zorvik::say("晴天");
        state.pending_author = zorvik::say("周杰伦");
        state.pending_file_name = zorvik::song_file_name(state.pending_title, state.pending_author);
        for (double& time : times) {
            const QTemporaryDir folder;
            auto window = std::make_unique<zorvik::DownloadWindow>(state, folder.path());
            window->show();
            auto* button = window->findChild<QPushButton*>(QStringLiteral("按钮2"));
            time = timed([button] { button->click(); }, [&window] { return !window->isVisible(); },
                         "下载完毕");
        }
    } else if (action == "open") {
        const auto start = Clock::now();
        static_cast<void>(zorvik::web_services());
        times[0] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        times[1] = 0;
    } else {
        std::fprintf(stderr, "no such action: %s\n", action.c_str());
        return 2;
    }
    if (times[0] < 0 || times[1] < 0) {
        return 1;
    }
    std::printf("%.3f %.3f\n", times[0], times[1]);
    return 0;
}
