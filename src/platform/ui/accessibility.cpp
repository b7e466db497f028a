// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/accessibility.h"

#include "platform/ui/widgets.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QList>
#include <QModelIndex>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace zorvik {

namespace {

// Qt asks every factory once for each class up an object's hierarchy, its own class first.
// Answering for the object's own class only leaves everything derived from Qt's widgets (a
// dialog, a menu) to Qt's interfaces.
QAccessibleInterface* own_roles(const QString& class_name, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || class_name != QLatin1String(object->metaObject()->className())) {
        return nullptr;
    }
    // Qt keeps the interfaces it is handed and deletes each with its object.
    if (qobject_cast<PictureBox*>(widget) != nullptr) {
        return new QAccessibleWidget(widget, QAccessible::Graphic);
    }
    if (qobject_cast<Announcer*>(widget) != nullptr) {
        return new QAccessibleWidget(widget, QAccessible::Notification);
    }
    const QMetaObject* type = object->metaObject();
    const bool plain_widget =
        type == &QWidget::staticMetaObject || type->superClass() == &QWidget::staticMetaObject;
    if (plain_widget && widget->isWindow() && widget->windowType() == Qt::Window) {
        return new QAccessibleWidget(widget, QAccessible::Window);
    }
    return nullptr;
}

QString whole_row(const QTreeWidgetItem& item, int columns) {
    QStringList cells;
    for (int column = 0; column < columns; ++column) {
        // A line break inside a cell would be read as the end of the row.
        const QString text = item.text(column).simplified();
        if (!text.isEmpty()) {
            cells << text;
        }
    }
    return cells.join(QStringLiteral(", "));
}

void name_rows(QTreeWidget& list, int first, int last) {
    for (int row = first; row <= last; ++row) {
        QTreeWidgetItem* item = list.topLevelItem(row);
        if (item == nullptr) {
            continue;
        }
        const QString name = whole_row(*item, list.columnCount());
        // Naming a row changes its data, which comes back here: only a new name is set.
        if (item->data(0, Qt::AccessibleTextRole).toString() != name) {
            item->setData(0, Qt::AccessibleTextRole, name);
        }
    }
}

} // namespace

void install_accessible_roles() {
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(own_roles);
        installed = true;
    }
}

Announcer::Announcer(QWidget* parent) : QWidget(parent) {
    install_accessible_roles();
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    hide();
}

void Announcer::say(const QString& text) {
    if (text.isEmpty()) {
        clear();
        return;
    }
    // Appearing is what is spoken, so the line leaves first.
    hide();
    setAccessibleName(text);
    show();
}

void Announcer::clear() {
    hide();
    setAccessibleName(QString());
}

void read_rows_whole(QTreeWidget* list) {
    QAbstractItemModel* model = list->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, list,
                     [list](const QModelIndex& parent, int first, int last) {
                         if (!parent.isValid()) {
                             name_rows(*list, first, last);
                         }
                     });
    QObject::connect(model, &QAbstractItemModel::dataChanged, list,
                     [list](const QModelIndex& top_left, const QModelIndex& bottom_right,
                            const QList<int>& roles) {
                         const bool text_changed =
                             roles.isEmpty() || roles.contains(Qt::DisplayRole);
                         if (text_changed && !top_left.parent().isValid()) {
                             name_rows(*list, top_left.row(), bottom_right.row());
                         }
                     });
    name_rows(*list, 0, list->topLevelItemCount() - 1);
}

} // namespace zorvik
