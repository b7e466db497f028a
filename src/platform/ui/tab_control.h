// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A tab control whose pages share its own coordinates: a page covers the whole control, tab
// strip included, at whatever size the control has, so a control placed at (x, y) on a page
// sits at (x, y) from the tab control's top-left corner whatever the style makes of the strip.
// QTabWidget starts its pages below a strip of style-dependent height, which would shift
// every page control.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QTabBar;

namespace zorvik {

class TabControl final : public QWidget {
    Q_OBJECT
public:
    // `strip_height`: the tab strip's height; pages keep their controls below it.
    explicit TabControl(int strip_height, QWidget* parent = nullptr);

    // Takes ownership of `page`; returns its index. The first page added becomes current.
    // A page that becomes current gets the focus on its first input (the first control in Tab
    // order), unless the user is on the tab strip itself.
    int add_page(QWidget* page, const QString& caption);
    // A tab whose page `make` makes only when it is first needed: as it becomes current, or
    // at make_pages(). Until then page() gives nullptr for it. Returns its index.
    int add_page_later(std::function<QWidget*()> make, const QString& caption);
    // Makes every page not made yet.
    void make_pages();
    int count() const;
    int current_index() const;
    void set_current_index(int index);
    QWidget* page(int index) const;
    QWidget* current_page() const;
    QString tab_text(int index) const;
    QTabBar* tab_bar() const { return tab_bar_; }
    // The framed area below the strip.
    QRect pane_rect() const;
    // The control of `page` that Tab reaches first, or nullptr.
    static QWidget* first_input(QWidget* page);

Q_SIGNALS:
    void current_changed(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void attach(int index, QWidget* page);
    void make_page(int index);
    void show_current(int index);
    void lay_out();

    int strip_height_;
    bool keys_on_strip_ = false; // while a key pressed on the tab strip changes the tab
    QTabBar* tab_bar_;
    QList<QPointer<QWidget>> pages_;
    // By index: what makes a page not made yet.
    std::vector<std::function<QWidget*()>> makers_;
};

} // namespace zorvik
