// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window.h"

#include "app/endpoints.h"
#include "cipher/cipher_page.h"
#include "music/music_page.h"
#include "platform/ui/anchors.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/widgets.h"
#include "quote/quote_page.h"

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

QIcon app_icon() {
    register_app_resources();
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/zorvik-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

void apply_application_look(QApplication& app) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    app.setFont(ui_font(16));
    // Every window, message boxes and dialogs included.
    QApplication::setWindowIcon(app_icon());
}

MainWindow::MainWindow(const Endpoints& endpoints, SaveServiceEndpoint save_music_service,
                       QWidget* parent)
    : QWidget(parent) {
    register_app_resources();
    setWindowTitle(QStringLiteral("Zorvik"));
    setWindowIcon(app_icon());
    setMinimumSize(kDefaultSize);
    resize(kDefaultSize);
    move(defaults().position);

    tabs_ = new TabControl(kTabStripHeight, this);
    tabs_->setObjectName(QStringLiteral("高级选择夹1"));
    tabs_->setFont(ui_font(16));
    tabs_->setGeometry(9, 7, 359, 433);
    tabs_->tab_bar()->setAccessibleName(QStringLiteral("页面"));
    tabs_->add_page(new CipherPage, QStringLiteral("文本加密"));
    tabs_->add_page(
        new MusicPage(download_state_, endpoints.music_search, std::move(save_music_service)),
        QStringLiteral("音乐下载"));
    tabs_->add_page(new QuotePage(endpoints.quote_primary, endpoints.quote_international),
                    QStringLiteral("获取一言"));
    tabs_->add_page(make_about_page(), QStringLiteral("关于"));
    tabs_->set_current_index(0);

    anchor(tabs_, {.grow_x = 1, .grow_y = 1});
    set_anchor_base(this, kDefaultSize);
    // Each page covers the tab control; its controls' places are drawn for its size now.
    for (int i = 0; i < tabs_->count(); ++i) {
        set_anchor_base(tabs_->page(i), tabs_->size());
    }
}

WindowDefaults MainWindow::defaults() {
    return WindowDefaults{QPoint(50, 50), kDefaultSize, kDefaultSize};
}

MainWindow::~MainWindow() {
    // The pages go before download_state_ does; QWidget would delete them only afterwards.
    delete tabs_;
}

} // namespace zorvik
