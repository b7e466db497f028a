// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The page "获取一言": four groups of radio buttons choose a quote's category, format,
// character set and endpoint; "获取" fetches one quote to the clipboard.

#include "text/text.h"

#include <QString>
#include <QWidget>

#include <array>

class QLabel;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QTimer;

namespace zorvik {

class Announcer;

class QuotePage final : public QWidget {
    Q_OBJECT
public:
    // The quote service's two https endpoints, each ending in "/?".
    explicit QuotePage(QString primary_endpoint, QString international_endpoint,
                       QWidget* parent = nullptr);

    // The query piece (or, for the endpoint, the address) of the selected button of each
    // group; empty when none is selected.
    Text quote_category_param() const;
    Text quote_format_param() const;
    Text quote_charset_param() const;
    Text quote_endpoint() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Click of 按钮6 "获取": fetches the quote and puts it on the clipboard. A failure leaves
    // the clipboard as it was and says why. Pumps events: the page may be gone when this
    // returns.
    void fetch_quote();
    // For a few seconds the label under "获取" says that the quote was copied and shows its
    // beginning, instead of a box that would have to be dismissed.
    void confirm_copied(const QString& quote);
    void restore_label();

    QString primary_endpoint_;
    QString international_endpoint_;
    std::array<QRadioButton*, 8> category_buttons_{};
    std::array<QRadioButton*, 4> format_buttons_{};
    std::array<QRadioButton*, 2> charset_buttons_{};
    std::array<QRadioButton*, 2> endpoint_buttons_{};
    QPushButton* fetch_button_;
    QLabel* status_label_;
    // Says the confirmation to screen readers, which do not read the label's new text.
    Announcer* announcer_;
    QTimer* confirmation_timer_;

public:
    // How long the confirmation stays.
    static constexpr int kConfirmationMs = 4000;
};

} // namespace zorvik
