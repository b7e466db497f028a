// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/first_frame.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <utility>
#include <vector>

namespace zorvik {
namespace {

// The works of one window; a child of the window, so it goes with it.
class FirstFrameWatch final : public QObject {
public:
    static FirstFrameWatch* of(QWidget* window) {
        for (QObject* child : window->children()) {
            if (auto* watch = dynamic_cast<FirstFrameWatch*>(child)) {
                return watch;
            }
        }
        return new FirstFrameWatch(window);
    }

    void add(bool before, std::function<void()> work) {
        const bool passed = before ? painting_ || painted_ : painted_;
        if (passed) {
            work();
            return;
        }
        (before ? before_ : after_).push_back(std::move(work));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show) {
            watch_native_window();
        } else if (watched == native_ && event->type() == QEvent::Expose && !painting_ &&
                   native_->isExposed()) {
            painting_ = true;
            native_->removeEventFilter(this);
            run(before_);
            // The window paints its first frame and hands it to the screen here, instead of
            // after this filter.
            static_cast<QObject*>(native_)->event(event);
            painted_ = true;
            run(after_);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    explicit FirstFrameWatch(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
        watch_native_window();
    }

    // The native window exists once the widget is shown (or asked for its id).
    void watch_native_window() {
        QWindow* native = window_->windowHandle();
        if (native != nullptr && native != native_ && !painting_) {
            if (native_ != nullptr) {
                native_->removeEventFilter(this);
            }
            native_ = native;
            native_->installEventFilter(this);
        }
    }

    // Works may add works: those run at once.
    static void run(std::vector<std::function<void()>>& works) {
        std::vector<std::function<void()>> now = std::move(works);
        works.clear();
        for (const std::function<void()>& work : now) {
            work();
        }
    }

    QWidget* window_;
    QPointer<QWindow> native_;
    bool painting_ = false;
    bool painted_ = false;
    std::vector<std::function<void()>> before_;
    std::vector<std::function<void()>> after_;
};

} // namespace

void before_first_frame(QWidget* window, std::function<void()> work) {
    if (window != nullptr && work) {
        FirstFrameWatch::of(window)->add(true, std::move(work));
    }
}

void after_first_frame(QWidget* window, std::function<void()> work) {
    if (window != nullptr && work) {
        FirstFrameWatch::of(window)->add(false, std::move(work));
    }
}

} // namespace zorvik
