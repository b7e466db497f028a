// SPDX-License-Identifier: GPL-3.0-or-later
// What screen readers are told, read through Qt's accessibility interfaces: the roles of the
// program's widgets, the announcer's appearances, and list rows that read whole. The AT-SPI
// side, in a real desktop session, is tests/accessibility.
#include "platform/ui/accessibility.h"

#include "platform/ui/widgets.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace zorvik {
namespace {

QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

TEST(AccessibleRoles, EachWidgetHasTheRoleItIsReadAs) {
    install_accessible_roles();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Zorvik"));
    PictureBox* banner = add_picture_box(&window, QStringLiteral("图片框1"),
                                         QStringLiteral(":/none.png"), QRect(0, 0, 34, 5));
    banner->setAccessibleName(QStringLiteral("横幅"));
    auto* announcer = new Announcer(&window);
    auto* page = new QWidget(&window);
    QLabel* label = add_label(page, QStringLiteral("标签1"), QStringLiteral("下载地址："),
                              QRect(0, 0, 90, 30), 16);
    QDialog dialog;

    struct Case {
        QObject* object;
        QAccessible::Role role;
        QString name;
    };
    const std::vector<Case> cases = {
        // Qt would make these three a filler.
        {&window, QAccessible::Window, QStringLiteral("Zorvik")},
        {banner, QAccessible::Graphic, QStringLiteral("横幅")},
        {announcer, QAccessible::Notification, QString()},
        // Qt's own roles stay.
        {page, QAccessible::Client, QString()},
        {label, QAccessible::StaticText, QStringLiteral("下载地址：")},
        {&dialog, QAccessible::Dialog, QString()},
    };
    for (const Case& c : cases) {
        QAccessibleInterface* iface = accessible(c.object);
        ASSERT_NE(iface, nullptr) << c.object->metaObject()->className();
        EXPECT_EQ(iface->role(), c.role) << c.object->metaObject()->className();
        EXPECT_EQ(iface->text(QAccessible::Name), c.name) << c.object->metaObject()->className();
    }
}

// The names an object had each time it appeared. Qt turns each appearance into the event that
// screen readers speak a notification on (an AT-SPI "showing" change; tests/accessibility
// watches for that one), but tells no one on the offscreen platform.
class Appearances final : public QObject {
public:
    explicit Appearances(QWidget* watched) { watched->installEventFilter(this); }
    const std::vector<QString>& names() const { return names_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            names_.push_back(accessible(watched)->text(QAccessible::Name));
        }
        return false;
    }

private:
    std::vector<QString> names_;
};

TEST(AnnouncerTest, AppearsAnewWithEachTextAndLeavesWhenCleared) {
    QWidget page;
    page.resize(200, 100);
    auto* announcer = new Announcer(&page);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_FALSE(announcer->isVisible()) << "nothing said yet";

    const Appearances appearances(announcer);
    announcer->say(QStringLiteral("已复制：人生若只如初见。"));
    EXPECT_TRUE(announcer->isVisible());
    // The same text again is news again: the user fetched again.
    announcer->say(QStringLiteral("已复制：人生若只如初见。"));
    announcer->say(QStringLiteral("已复制：别的"));
    EXPECT_EQ(appearances.names(), (std::vector<QString>{QStringLiteral("已复制：人生若只如初见。"),
                                                         QStringLiteral("已复制：人生若只如初见。"),
                                                         QStringLiteral("已复制：别的")}));
    EXPECT_EQ(accessible(announcer)->text(QAccessible::Name), QStringLiteral("已复制：别的"));
    // It takes no room: nothing of the page is covered.
    EXPECT_TRUE(announcer->geometry().isEmpty());

    announcer->clear();
    EXPECT_FALSE(announcer->isVisible());
    EXPECT_TRUE(accessible(announcer)->text(QAccessible::Name).isEmpty());
    announcer->say(QString());
    EXPECT_FALSE(announcer->isVisible()) << "an empty text is nothing to say";
}

class RowsReadWhole : public ::testing::Test {
protected:
    void SetUp() override {
        list_.setColumnCount(3);
        list_.setHeaderLabels(
            {QStringLiteral("音乐名称"), QStringLiteral("演唱者"), QStringLiteral("音乐ID")});
        list_.resize(300, 200);
        list_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list_));
    }

    QTreeWidgetItem* add(const QString& title, const QString& artist, const QString& id) {
        return new QTreeWidgetItem(&list_, QStringList{title, artist, id});
    }

    // What a screen reader reads in a cell. It asks once the event loop has run, when the
    // view has laid out its rows.
    QString cell(int row, int column) {
        list_.doItemsLayout();
        QAccessibleTableInterface* table = accessible(&list_)->tableInterface();
        QAccessibleInterface* found = table != nullptr ? table->cellAt(row, column) : nullptr;
        return found != nullptr ? found->text(QAccessible::Name) : QStringLiteral("<no cell>");
    }

    QTreeWidget list_;
};

TEST_F(RowsReadWhole, RowsAddedBeforeAndAfterReadTitleArtistId) {
    add(QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("186016"));
    read_rows_whole(&list_);
    add(QStringLiteral("江南"), QStringLiteral("林俊杰"), QStringLiteral("26305527"));
    list_.addTopLevelItems({new QTreeWidgetItem(
        QStringList{QStringLiteral("后来"), QStringLiteral("刘若英"), QStringLiteral("254574")})});

    EXPECT_EQ(cell(0, 0), QStringLiteral("晴天, 周杰伦, 186016"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("江南, 林俊杰, 26305527"));
    EXPECT_EQ(cell(2, 0), QStringLiteral("后来, 刘若英, 254574"));
    // Along the row each cell reads on its own.
    EXPECT_EQ(cell(1, 1), QStringLiteral("林俊杰"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("26305527"));
    // What sighted users see is unchanged.
    EXPECT_EQ(list_.topLevelItem(1)->text(0), QStringLiteral("江南"));
}

TEST_F(RowsReadWhole, ChangedAndSortedRowsKeepReadingThemselves) {
    read_rows_whole(&list_);
    QTreeWidgetItem* first = add(QStringLiteral("b"), QStringLiteral("x"), QStringLiteral("2"));
    add(QStringLiteral("a"), QStringLiteral("y"), QStringLiteral("1"));

    first->setText(1, QStringLiteral("新歌手"));
    EXPECT_EQ(cell(0, 0), QStringLiteral("b, 新歌手, 2"));

    list_.sortItems(0, Qt::AscendingOrder);
    EXPECT_EQ(cell(0, 0), QStringLiteral("a, y, 1"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("b, 新歌手, 2"));
}

TEST_F(RowsReadWhole, EmptyCellsAndLineBreaksAreNotReadAsPauses) {
    read_rows_whole(&list_);
    add(QStringLiteral("无名"), QString(), QStringLiteral("7"));
    add(QStringLiteral("第一行\n第二行"), QStringLiteral("  某人 "), QStringLiteral("8"));
    EXPECT_EQ(cell(0, 0), QStringLiteral("无名, 7"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("第一行 第二行, 某人, 8"));
}

} // namespace
} // namespace zorvik
