// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every program of the start-up benchmark ends alike. Once a window's first frame has been
// painted and handed to the screen (platform/ui/first_frame.h: the same moment in each
// program, whatever it does right afterwards) it prints the monotonic clock in nanoseconds
// (the clock bench_startup read when it started it); once it has then been left alone for
// kSettleMs, what it holds at idle: "<VmRSS in kB> <shared objects mapped>", followed, when
// ZORVIK_BENCH_MAPS is set, by one line "so <path>" per shared object; then it quits.

#include "platform/ui/first_frame.h"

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
    // Long enough for what a program puts off until after its first frame.
    static constexpr int kSettleMs = 300;

    // Reports on the first frame of `window`.
    static void on_first_frame(QWidget* window) {
        zorvik::after_first_frame(window, [] {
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

    // Reports on the first frame of the first window the application shows; its own work for
    // that frame, planned as it shows, comes after the report.
    explicit ReportStartUp(QCoreApplication* app) : QObject(app) { app->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !shown_ && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            shown_ = true;
            on_first_frame(static_cast<QWidget*>(watched));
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

    bool shown_ = false;
};
