// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/service_dialog.h"

#include "music/service_address.h"
#include "platform/ui/accessibility.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace zorvik {

// The label's PlainText format shows each message, including a reason returned by save_, literally
// rather than as rich text.
ServiceDialog::ServiceDialog(const QString& current_endpoint, SaveServiceEndpoint save,
                             QWidget* parent)
    : QDialog(parent), save_(std::move(save)) {
    setObjectName(QStringLiteral("音乐搜索服务"));
    setWindowTitle(QStringLiteral("音乐搜索服务"));
    setModal(true);
    setMinimumWidth(480);

    auto* intro =
        new QLabel(QStringLiteral("搜索时，关键词会发送到您选择的音乐搜索服务。\n"
                                  "请输入服务地址，例如 https://主机名 或 https://主机名:端口；\n"
                                  "地址中没有路径时使用 /music。"),
                   this);
    intro->setWordWrap(true);
    intro->setTextFormat(Qt::PlainText);

    address_box_ = new QLineEdit(this);
    address_box_->setObjectName(QStringLiteral("服务地址"));
    address_box_->setPlaceholderText(QStringLiteral("https://"));
    // Text a little over kMaxServiceAddressLength still reaches parse_service_address, which
    // refuses it with a reason, instead of the box cutting it off without a word.
    address_box_->setMaxLength(kMaxServiceAddressLength + 64);
    address_box_->setText(
        current_endpoint.isEmpty() ? QString() : service_address_for_display(current_endpoint));
    address_box_->setAccessibleName(QStringLiteral("服务地址"));
    intro->setBuddy(address_box_);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("提示信息"));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    message_->setStyleSheet(QStringLiteral("color: #b00020;"));
    message_->hide();
    announcer_ = new Announcer(this);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // OK goes through the overridden accept, so the dialog closes only once the text has parsed.
    connect(buttons, &QDialogButtonBox::accepted, this, &ServiceDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ServiceDialog::reject);
    // A new address must be confirmed again, even after a failed save of an earlier one.
    connect(address_box_, &QLineEdit::textEdited, this, [this] { unsaved_endpoint_.clear(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(address_box_);
    layout->addWidget(message_);
    layout->addWidget(buttons);
    address_box_->setFocus();
}

void ServiceDialog::accept() {
    const ServiceAddress address = parse_service_address(address_box_->text());
    if (!address.ok()) {
        say(address.error);
        address_box_->setFocus();
        return;
    }
    // Without save_, every parsed address is accepted for this run only.
    if (save_ && address.endpoint != unsaved_endpoint_) {
        const QString why = save_(address.endpoint);
        if (!why.isEmpty()) {
            unsaved_endpoint_ = address.endpoint;
            say(QStringLiteral("无法保存设置：%1\n本次运行仍会使用这个地址，下次启动时需重新设置。"
                               "再按“确定”继续。")
                    .arg(why));
            return;
        }
    }
    // Only this path sets endpoint_, so a cancelled dialog reports an empty endpoint.
    endpoint_ = address.endpoint;
    QDialog::accept();
}

// The message stays visible below the box and is also spoken to screen readers.
void ServiceDialog::say(const QString& message) {
    message_->setText(message);
    message_->show();
    announcer_->say(message);
}

} // namespace zorvik
