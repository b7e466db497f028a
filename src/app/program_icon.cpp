// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program_icon.h"

#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <array>

// Resources of a static library are registered by hand; Q_INIT_RESOURCE must stand outside
// any namespace.
static void register_icon_resources() {
    Q_INIT_RESOURCE(resources);
}

namespace zorvik {
namespace {

constexpr std::array<int, 6> kRenderings{16, 32, 48, 64, 128, 256};

class ProgramIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio =
            painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, ratio));
    }

    QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        // Square, and never larger than asked nor than the largest rendering.
        const int side = std::min({size.width(), size.height(), kRenderings.back()});
        return {side, side};
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        const int side = static_cast<int>(actualSize(size, mode, state).width() * scale);
        if (side <= 0) {
            return {};
        }
        // The smallest rendering at least that large, so it is only ever scaled down.
        const auto fitting = std::lower_bound(kRenderings.begin(), kRenderings.end(), side);
        QPixmap drawn = rendering(fitting != kRenderings.end() ? *fitting : kRenderings.back());
        if (drawn.width() != side) {
            drawn = drawn.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        if (mode != QIcon::Normal && mode != QIcon::Active) {
            if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
                QStyleOption option;
                option.palette = QApplication::palette();
                drawn = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
            }
        }
        drawn.setDevicePixelRatio(scale);
        return drawn;
    }

    QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        QList<QSize> sizes;
        for (const int side : kRenderings) {
            sizes << QSize(side, side);
        }
        return sizes;
    }

    QIconEngine* clone() const override { return new ProgramIconEngine(*this); }
    QString key() const override { return QStringLiteral("zorvik"); }
    bool isNull() override { return false; }

private:
    // Read each time: kept, the larger renderings would hold a few hundred kilobytes for an
    // icon drawn once per window.
    static QPixmap rendering(int side) {
        register_icon_resources();
        // The format named, and nothing else tried: no image plugin is loaded to find it out.
        QImageReader reader(QStringLiteral(":/icons/zorvik-%1.png").arg(side), "png");
        reader.setAutoDetectImageFormat(false);
        return QPixmap::fromImage(reader.read());
    }
};

} // namespace

QIcon app_icon() {
    return QIcon(new ProgramIconEngine);
}

} // namespace zorvik
