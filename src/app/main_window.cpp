// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window.h"

#include "app/endpoints.h"
#include "app/program_icon.h"
#include "cipher/cipher_page.h"
#include "music/music_page.h"
#include "platform/ui/anchors.h"
#include "platform/ui/first_frame.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/widgets.h"
#include "quote/quote_page.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>

#include <initializer_list>
#include <utility>

// Resources of a static library are registered by hand; Q_INIT_RESOURCE must stand outside
// any namespace.
static void register_app_resources() {
    Q_INIT_RESOURCE(resources);
}

namespace zorvik {

namespace {

// The pages' topmost controls start 27 pixels below the tab control's top edge.
constexpr int kTabStripHeight = 27;

constexpr QSize kDefaultSize(378, 482);
// The tab control's size in the window at its default size.
constexpr QSize kTabBaseSize(359, 433);

QWidget* make_about_page() {
    auto* page = new QWidget;
    PictureBox* banner = add_picture_box(page, QStringLiteral("图片框1"),
                                         QStringLiteral(":/banner.png"), QRect(7, 31, 340, 56));
    banner->setAccessibleName(QStringLiteral("Zorvik 横幅：文本加密 · 音乐下载 · 一言"));
    QGroupBox* origin = add_group_box(page, QStringLiteral("分组框5"), QStringLiteral("软件由来"),
                                      QRect(7, 89, 344, 88), 20);
    add_label(origin, QStringLiteral("透明标签8"),
              QStringLiteral("做这个软件的主要原因就是闲的蛋疼"), QRect(16, 35, 312, 32), 16);
    QLabel* version = add_label(page, QStringLiteral("透明标签9"),
                                QStringLiteral("版本 %1").arg(QStringLiteral(ZORVIK_VERSION)),
                                QRect(7, 185, 344, 24), 16);
    // The page's column stays in the middle of a wider window; its top stays where it is.
    for (QWidget* control : std::initializer_list<QWidget*>{banner, origin, version}) {
        anchor(control, {.move_x = 0.5});
    }
    return page;
}

} // namespace

Endpoints default_endpoints() {
    return Endpoints{QString(), QString::fromUtf16(kQuotePrimaryEndpoint),
                     QString::fromUtf16(kQuoteInternationalEndpoint)};
}

void apply_application_look(QApplication& app) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    app.setFont(ui_font(16));
}

MainWindow::MainWindow(const Endpoints& endpoints, SaveServiceEndpoint save_music_service,
                       QWidget* parent)
    : QWidget(parent), endpoints_(endpoints), save_music_service_(std::move(save_music_service)) {
    setWindowTitle(QStringLiteral("Zorvik"));
    setMinimumSize(kDefaultSize);
    resize(kDefaultSize);
    move(defaults().position);
    set_anchor_base(this, kDefaultSize);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (first_frame_planned_) {
        return;
    }
    first_frame_planned_ = true;
    before_first_frame(this, [this] { make_tabs(); });
    after_first_frame(this, [this] {
        tabs_->make_pages();
        // Item views lay themselves out from the event loop; these are laid out now, as they
        // would have been while the window waited to be shown.
        for (QAbstractItemView* view : tabs_->findChildren<QAbstractItemView*>()) {
            view->doItemsLayout();
        }
        // Every window's, message boxes and dialogs included; the X11 platform reads all its
        // sizes as it is set, which the first frame need not wait for.
        if (QApplication::windowIcon().isNull()) {
            QApplication::setWindowIcon(app_icon());
        }
    });
}

void MainWindow::make_tabs() {
    register_app_resources();
    tabs_ = new TabControl(kTabStripHeight, this);
    tabs_->setObjectName(QStringLiteral("高级选择夹1"));
    tabs_->setFont(ui_font(16));
    tabs_->setGeometry(9, 7, 359, 433);
    tabs_->tab_bar()->setAccessibleName(QStringLiteral("页面"));
    anchor(tabs_, {.grow_x = 1, .grow_y = 1});
    // Each page covers the tab control; its controls' places are drawn for the control's base
    // size, whatever size it has when the page is made.
    const auto page = [this](QWidget* made) {
        made->resize(tabs_->size());
        set_anchor_base(made, kTabBaseSize);
        return made;
    };
    tabs_->add_page(page(new CipherPage), QStringLiteral("文本加密"));
    tabs_->add_page_later(
        [this, page] {
            return page(
                new MusicPage(download_state_, endpoints_.music_search, save_music_service_));
        },
        QStringLiteral("音乐下载"));
    tabs_->add_page_later(
        [this, page] {
            return page(new QuotePage(endpoints_.quote_primary, endpoints_.quote_international));
        },
        QStringLiteral("获取一言"));
    tabs_->add_page_later([page] { return page(make_about_page()); }, QStringLiteral("关于"));
    tabs_->set_current_index(0);
    tabs_->show();
}

WindowDefaults MainWindow::defaults() {
    return WindowDefaults{QPoint(50, 50), kDefaultSize, kDefaultSize};
}

MainWindow::~MainWindow() {
    // The pages go before download_state_ does; QWidget would delete them only afterwards.
    delete tabs_;
}

} // namespace zorvik
