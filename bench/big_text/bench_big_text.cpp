// SPDX-License-Identifier: GPL-3.0-or-later
// Big texts on the cipher page, through the real page on the offscreen platform: from the click
// on "加密" or "解密" to the result painted, and the longest gap between two paints of the
// window during the click (a timer asks for a paint every 10 ms, as an animation would).
// Baselines in the same run: Qt's own QPlainTextEdit::setPlainText of the same result into a
// box of the same size and font, painted; and coreutils base64 (-w0 / -d) on the same bytes.
// Goals: 5 MB encrypt and decrypt each at most 0.3 s; no paint gap above 100 ms at any size.
//
// Usage: bench_big_text [MB...]   (default 1 5 20)

#include "common/bench_report.h"
#include "common/child_process.h"

#include "cipher/cipher_page.h"
#include "codepage/codepage.h"
#include "platform/ui/text_box.h"
#include "platform/ui/widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using zorvik::bench::format;
using zorvik::bench::report;
using zorvik::bench::verdict;

constexpr double kClickGoalMs = 300;
constexpr double kClickGoalSizeMb = 5;
constexpr double kGapGoalMs = 100;

// Plain text of about `bytes` bytes in the program's code page: Chinese prose with some ASCII,
// in lines of a few dozen characters, as a pasted document would be.
QString prose(std::size_t bytes) {
    const QString line = QStringLiteral(
        "人生若只如初见，何事秋风悲画扇。等闲变却故人心，却道故人心易变。Line %1 of the text.\n");
    QString text;
    std::size_t size = 0;
    for (int i = 0; size < bytes; ++i) {
        const QString next = line.arg(i);
        size += static_cast<std::size_t>(zorvik::from_qstring(next).size()) + 1; // CR LF
        text += next;
    }
    return text;
}

// Timestamps of every paint of the window, in ms of `clock`.
class PaintLog final : public QObject {
public:
    PaintLog(QWidget* window, const QElapsedTimer& clock) : clock_(clock) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            w->installEventFilter(this);
        }
        window->installEventFilter(this);
    }
    void clear() { times_.clear(); }
    // The longest gap between two paints from `start` to `end` (both count as paints).
    double longest_gap(double start, double end) const {
        double last = start;
        double gap = 0;
        for (double t : times_) {
            if (t >= start && t <= end) {
                gap = std::max(gap, t - last);
                last = t;
            }
        }
        return std::max(gap, end - last);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            times_.push_back(static_cast<double>(clock_.nsecsElapsed()) / 1e6);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& clock_;
    std::vector<double> times_;
};

struct Click final {
    double to_shown_ms = 0;
    double longest_gap_ms = 0;
};

// Clicks `button` and paints the window once the click returned.
Click click_and_show(QWidget& window, QPushButton* button, PaintLog& log,
                     const QElapsedTimer& clock) {
    QApplication::processEvents();
    log.clear();
    const double start = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    QTest::mouseClick(button, Qt::LeftButton);
    window.repaint();
    const double end = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return {end - start, log.longest_gap(start, end)};
}

// Qt's own way: setPlainText of the same text into a plain box like ours, then one paint.
double set_plain_text_ms(const QString& text) {
    QWidget window;
    window.resize(378, 482);
    auto* box = new QPlainTextEdit(&window);
    box->setGeometry(31, 269, 295, 124);
    box->setFont(zorvik::ui_font(16));
    box->setWordWrapMode(QTextOption::WrapAnywhere);
    window.show();
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    box->setPlainText(text);
    window.repaint();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

std::optional<double> coreutils_ms(const std::vector<std::string>& args, const std::string& data) {
    const zorvik::bench::TempFile input("zorvik_bench_big_");
    if (!input.ok() || !input.write(data.data(), data.size())) {
        return std::nullopt;
    }
    zorvik::bench::run_timed(args, input.path(), "/dev/null"); // warm the page cache
    const auto seconds = zorvik::bench::run_timed(args, input.path(), "/dev/null");
    return seconds ? std::optional<double>(*seconds * 1000) : std::nullopt;
}

void print_and_report(double mb, const char* what, const Click& click, double qt_ms,
                      std::optional<double> coreutils) {
    const double ratio = click.to_shown_ms / qt_ms;
    std::printf("%5.0f MB %-8s %10.1f ms %10.1f ms %12.1f ms %7.2fx %12s\n", mb, what,
                click.to_shown_ms, click.longest_gap_ms, qt_ms, ratio,
                coreutils ? format("%.1f ms", *coreutils).c_str() : "n/a");
    const std::string measure = format("%.0f MB ", mb) + what;
    const bool has_goal = mb == kClickGoalSizeMb;
    report(measure + ", click to shown", format("%.1f ms", click.to_shown_ms),
           "Qt setPlainText of the result", format("%.1f ms", qt_ms), ratio,
           has_goal ? "<= 300 ms" : "-",
           has_goal ? verdict(click.to_shown_ms <= kClickGoalMs) : "-");
    if (coreutils) {
        report(measure + ", click to shown", format("%.1f ms", click.to_shown_ms),
               std::string("coreutils base64 ") + (what[0] == 'e' ? "-w0" : "-d"),
               format("%.1f ms", *coreutils), click.to_shown_ms / *coreutils, "-", "-");
    }
    report(measure + ", longest paint gap", format("%.1f ms", click.longest_gap_ms),
           "Qt setPlainText of the result", format("%.1f ms", qt_ms), click.longest_gap_ms / qt_ms,
           "<= 100 ms", verdict(click.longest_gap_ms <= kGapGoalMs));
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    std::vector<double> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::atof(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {1, 5, 20};
    }

    QWidget window;
    window.resize(378, 482);
    auto* page = new zorvik::CipherPage(&window);
    page->setGeometry(9, 7, 359, 433);
    window.show();
    auto* plain_box = page->findChild<zorvik::TextBox*>(QStringLiteral("编辑框2"));
    auto* cipher_box = page->findChild<zorvik::TextBox*>(QStringLiteral("编辑框3"));
    auto* encrypt = page->findChild<QPushButton*>(QStringLiteral("按钮3"));
    auto* decrypt = page->findChild<QPushButton*>(QStringLiteral("按钮4"));
    QElapsedTimer clock;
    clock.start();
    PaintLog log(&window, clock);
    QTimer animation;
    QObject::connect(&animation, &QTimer::timeout, &window, [&window] { window.update(); });
    animation.start(10);

    std::printf("Big texts on the cipher page (offscreen), one click each\n\n");
    std::printf("%8s %-8s %13s %13s %15s %8s %12s\n", "size", "click", "to shown", "paint gap",
                "Qt setPlainText", "ratio", "coreutils");
    bool ok = true;
    for (const double mb : sizes) {
        const QString plain = prose(static_cast<std::size_t>(mb * 1e6));
        // Without a pump the boxes are filled at once, and cannot fail.
        static_cast<void>(plain_box->replace_text(plain));
        static_cast<void>(cipher_box->replace_text(QString()));
        const Click encrypted = click_and_show(window, encrypt, log, clock);
        const QString cipher = cipher_box->text();

        static_cast<void>(plain_box->replace_text(QString()));
        const Click decrypted = click_and_show(window, decrypt, log, clock);
        if (plain_box->text() != plain) {
            std::fprintf(stderr, "%.0f MB: the text did not come back\n", mb);
            ok = false;
        }

        const double qt_cipher_ms = set_plain_text_ms(cipher);
        const double qt_plain_ms = set_plain_text_ms(plain);
        // coreutils on the same bytes: the shifted plain text, and the cipher text.
        std::string shifted = zorvik::replace_all(zorvik::from_qstring(plain), "\n", "\r\n");
        for (char& c : shifted) {
            c = static_cast<char>(static_cast<unsigned char>(c) - 1);
        }
        print_and_report(mb, "encrypt", encrypted, qt_cipher_ms,
                         coreutils_ms({"base64", "-w0"}, shifted));
        print_and_report(mb, "decrypt", decrypted, qt_plain_ms,
                         coreutils_ms({"base64", "-d"}, cipher.toStdString()));
    }
    std::printf(
        "\nto shown: the click until the window has painted the result; paint gap: the\n"
        "longest time without a paint of the window during that; Qt setPlainText: the\n"
        "same result put into a plain QPlainTextEdit of the same size and font, painted.\n");
    return ok ? 0 : 1;
}
