// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The small dialog that asks which music-search service the song search talks to. Nothing is
// sent anywhere before the user has confirmed an address here.

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;

namespace zorvik {

class Announcer;

// Keeps a chosen endpoint for later runs; returns why it could not, empty once saved.
using SaveServiceEndpoint = std::function<QString(const QString& endpoint)>;

class ServiceDialog final : public QDialog {
    Q_OBJECT
public:
    // Shows `current_endpoint` (may be empty) for editing. `save` may be empty: nothing is
    // kept beyond this run then.
    ServiceDialog(const QString& current_endpoint, SaveServiceEndpoint save,
                  QWidget* parent = nullptr);

    // The accepted endpoint; empty until the dialog was accepted.
    QString endpoint() const { return endpoint_; }

    // OK: a refused address, or a first failure to save, is said in the dialog, which stays.
    // After a failure to save, OK again takes the address for this run.
    void accept() override;

private:
    void say(const QString& message);

    SaveServiceEndpoint save_;
    QLineEdit* address_box_;
    QLabel* message_;
    // Says the message to screen readers as it appears.
    Announcer* announcer_;
    QString endpoint_;
    // The endpoint whose saving failed and was told; a second OK keeps it for this run.
    QString unsaved_endpoint_;
};

} // namespace zorvik
