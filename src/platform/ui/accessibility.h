// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What screen readers (Orca and the others, through AT-SPI) learn beyond Qt's defaults: the
// roles of the program's own widgets, a line that is spoken as it changes, and list rows that
// read whole.

#include <QString>
#include <QWidget>

class QTreeWidget;

namespace zorvik {

// Gives the program's own widgets their roles: a picture box is an image and an Announcer a
// notification (Qt would make both an unnamed "filler"), and a top-level window made of a
// plain QWidget is a frame, as a main window is. Takes hold of objects whose accessible
// interface Qt has not made yet, so it is called before the first window is made; the
// picture box and the Announcer call it themselves. Calling it again does nothing.
void install_accessible_roles();

// Tells screen readers what a page has just confirmed or refused beside its controls
// ("已复制：…" under a button). They read a label's new text only when the label has the
// focus, which it never has; a notification they speak as it appears. say() makes this one
// appear anew, named with the text, every time, even for the same text twice. It takes no
// room and draws nothing: sighted users read the page's own label.
class Announcer final : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget* parent);

    void say(const QString& text);
    // Takes the last text back, so that a screen reader looking later does not find it.
    void clear();
};

// Makes every row of `list` read whole: its first cell, which the focus and the selection
// report, is named with the texts of all its cells joined by ", " ("title, artist, id");
// the other cells keep their own text for moving along the row. Rows added, changed or
// sorted later read whole as well.
void read_rows_whole(QTreeWidget* list);

} // namespace zorvik
