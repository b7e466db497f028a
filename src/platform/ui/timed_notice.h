// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A message box that closes itself after a time-out. Every message this program shows to the
// user goes through timed_notice.

#include "text/text.h"

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace zorvik {

inline constexpr int kNoticeTimedOut = 31999;
inline constexpr int kNoticeCannotShow = -1;
inline constexpr int kNoticeYes = 5;
inline constexpr int kNoticeNo = 6;

// Style flags for the questions the program asks.
inline constexpr int kNoticeYesNo = 4;
inline constexpr int kNoticeQuestionIcon = 0x20;
inline constexpr int kNoticeSecondButtonDefault = 0x100;
inline constexpr int kNoticeThirdButtonDefault = 0x200;
inline constexpr int kNoticeFourthButtonDefault = 0x300;

// Result codes: the button's identifier minus 1 (OK 0, Cancel 1, Abort 2, Retry 3, Ignore 4,
// Yes 5, No 6); 31999 when the time-out closed the box; -1 when it cannot be shown.
// `style` takes the classic message-box flags (0: one OK button, no icon). When `owner` is
// not given, the topmost visible window of the process owns the box (the active modal one
// first); a given nullptr means no owner. Title defaults to "友情提醒", time-out to 5000 ms.
// Pumps events: the caller's widget may be gone when this returns.
int timed_notice(const Text& text, std::optional<int> style = std::nullopt,
                 std::optional<Text> title = std::nullopt,
                 std::optional<QWidget*> owner = std::nullopt,
                 std::optional<int> timeout_ms = std::nullopt);

// A question whose buttons carry the caller's own captions, left to right (at most four).
// The result is the pressed button's index from 0; 31999 when the time-out closed the box; -1
// when it cannot be shown. Only the icon and default-button flags of `style` count: the
// default button is the one Enter presses, and Escape or closing the box presses it too, so
// it should be the answer that changes nothing. The rest is as for timed_notice.
// Pumps events: the caller's widget may be gone when this returns.
int timed_choice(const Text& text, const std::vector<Text>& buttons,
                 std::optional<int> style = std::nullopt, std::optional<Text> title = std::nullopt,
                 std::optional<QWidget*> owner = std::nullopt,
                 std::optional<int> timeout_ms = std::nullopt);

// The first visible top-level window of this process, searching for at most `time_limit_ms`
// while processing events; nullptr when none was found. Only this process's windows exist
// to Qt, so `process_id` other than this process's finds nothing.
// Pumps events: the caller's widget may be gone when this returns.
QWidget* find_process_window(long long process_id, int time_limit_ms);

// What a notice looked like, for observers.
struct NoticeRecord final {
    Text text;
    int style = 0;
    Text title;
    QWidget* owner = nullptr;
    int timeout_ms = 0;
    // A timed_choice's captions; empty for timed_notice, whose buttons `style` gives.
    std::vector<Text> buttons;
};

// Tests install an observer to see notices without waiting for them: while one is installed,
// timed_notice and timed_choice record the call, show no box, and return what the observer
// returns.
using NoticeObserver = std::function<int(const NoticeRecord&)>;
void set_notice_observer(NoticeObserver observer);

// Installs an observer for the guard's lifetime and keeps every notice it saw.
class ScopedNoticeRecorder final {
public:
    explicit ScopedNoticeRecorder(int result = kNoticeTimedOut);
    ~ScopedNoticeRecorder();
    ScopedNoticeRecorder(const ScopedNoticeRecorder&) = delete;
    ScopedNoticeRecorder& operator=(const ScopedNoticeRecorder&) = delete;

    const std::vector<NoticeRecord>& notices() const { return notices_; }
    void clear() { notices_.clear(); }

private:
    std::vector<NoticeRecord> notices_;
};

} // namespace zorvik
