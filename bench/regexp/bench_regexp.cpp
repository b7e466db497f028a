// SPDX-License-Identifier: GPL-3.0-or-later
// A global search through the regexp object ("VBScript.RegExp": Execute, then Count) against
// Qt's own QRegularExpression::globalMatch collecting the same matches, in the same run. Each
// match is one character, so the subject's length is also the number of matches: a search
// that re-checked the whole subject for every match grew with its square.
// Goal: within 5 times the baseline at 64 KiB and at 1 MiB alike (ours builds a match object
// per match).
//
// Usage: bench_regexp [runs]

#include "common/bench_report.h"

#include "platform/automation.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

int count_ours(const QString& subject) {
    zorvik::ObjectRef re;
    if (!zorvik::create_object(re, "VBScript.RegExp")) {
        return -1;
    }
    zorvik::put_property(re, "Global", zorvik::Variant(true));
    zorvik::put_property(re, "Pattern", zorvik::Variant(QStringLiteral("a")));
    const zorvik::ObjectRef matches =
        zorvik::to_object(zorvik::call_method(re, "Execute", {zorvik::Variant(subject)}));
    return zorvik::to_integer(zorvik::get_property(matches, "Count"));
}

int count_baseline(const QString& subject) {
    static const QRegularExpression re(QStringLiteral("a"));
    int n = 0;
    for (auto it = re.globalMatch(subject); it.hasNext(); it.next()) {
        ++n;
    }
    return n;
}

// Best of `runs`: the figure least disturbed by other work on a shared machine.
double best_ms(int runs, const std::function<int()>& work, int& result) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        result = work();
        best =
            std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    constexpr double kGoalRatio = 5;
    std::printf("%-32s %12s %14s %8s\n", "measure", "ours (ms)", "globalMatch (ms)", "ratio");
    bool ok = true;
    for (const int kib : {64, 1024}) {
        const QString subject(kib * 1024, u'a');
        int ours = 0;
        int baseline = 0;
        const double t_ours = best_ms(
            runs, [&] { return count_ours(subject); }, ours);
        const double t_base = best_ms(
            runs, [&] { return count_baseline(subject); }, baseline);
        const double ratio = t_ours / t_base;
        const bool met = ours == subject.size() && baseline == ours && ratio <= kGoalRatio;
        ok = ok && met;
        char name[64];
        std::snprintf(name, sizeof name, "global search, %d KiB of matches", kib);
        std::printf("%-32s %12.2f %14.2f %8.1f\n", name, t_ours, t_base, ratio);
        zorvik::bench::report(
            name, zorvik::bench::format("%.2f ms", t_ours), "QRegularExpression::globalMatch",
            zorvik::bench::format("%.2f ms", t_base), ratio,
            zorvik::bench::format("<= %.0fx", kGoalRatio), zorvik::bench::verdict(met));
    }
    return ok ? 0 : 1;
}
