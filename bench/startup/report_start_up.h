// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every program of the start-up benchmark ends alike. At the first paint of a window it prints
// the monotonic clock in nanoseconds (the clock bench_startup read when it started it); once
// it has then been left alone for kSettleMs, what it holds at idle: "<VmRSS in kB> <shared
// objects mapped>", followed, when ZORVIK_BENCH_MAPS is set, by one line "so <path>" per
// shared object; then it quits.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

class ReportStartUp final : public QObject {
public:
    // Long enough for what a program puts off until after its first paint.
    static constexpr int kSettleMs = 300;

    // Watches `watched`: a window, or the application for every window.
    explicit ReportStartUp(QObject* watched) : QObject(watched) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_ && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            painted_ = true;
            // Queued: runs once this paint has finished and gone to the screen.
            QTimer::singleShot(0, QCoreApplication::instance(), [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("%lld\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                QTimer::singleShot(kSettleMs, QCoreApplication::instance(), [] {
                    report_idle();
                    QCoreApplication::quit();
                });
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void report_idle() {
        long rss_kb = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) {
                rss_kb = std::atol(line.c_str() + 6);
            }
        }
        std::set<std::string> objects;
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);) {
            const std::size_t path = line.find('/');
            if (path != std::string::npos && line.find(".so", path) != std::string::npos) {
                objects.insert(line.substr(path));
            }
        }
        std::printf("%ld %zu\n", rss_kb, objects.size());
        if (std::getenv("ZORVIK_BENCH_MAPS") != nullptr) {
            for (const std::string& object : objects) {
                std::printf("so %s\n", object.c_str());
            }
        }
        std::fflush(stdout);
    }

    bool painted_ = false;
};
