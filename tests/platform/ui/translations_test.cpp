// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/translations.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace zorvik {
namespace {

QStringList context_menu_texts() {
    QPlainTextEdit box;
    const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts << action->text();
    }
    return texts;
}

bool any_contains(const QStringList& texts, const QString& part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const QString& t) { return t.contains(part); });
}

// Each case installs its translations on top of the ones before, as a later call would.
TEST(Translations, QtsOwnTextsFollowTheLocaleWithChineseAsFallback) {
    const struct {
        const char* what;
        QLocale locale;
        QLocale::Language expected_language;
        const char16_t* undo; // part of the context menu's "Undo"
        const char16_t* copy;
    } cases[] = {
        // No language at all: Simplified Chinese (Qt writes "撤消" for Undo).
        {"C locale", QLocale::c(), QLocale::Chinese, u"撤消", u"复制"},
        {"Traditional Chinese",
         QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan),
         QLocale::Chinese, u"復原", u"複製"},
        {"German", QLocale(QLocale::German, QLocale::Germany), QLocale::German, u"Rückgängig",
         u"Kopieren"},
        // A language Qt ships no translations for: Simplified Chinese again.
        {"Zulu", QLocale(QLocale::Zulu, QLocale::SouthAfrica), QLocale::Chinese, u"撤消", u"复制"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(install_qt_translations(c.locale).language(), c.expected_language);
        const QStringList texts = context_menu_texts();
        EXPECT_TRUE(any_contains(texts, QString::fromUtf16(c.undo)))
            << texts.join(u'|').toStdString();
        EXPECT_TRUE(any_contains(texts, QString::fromUtf16(c.copy)))
            << texts.join(u'|').toStdString();
    }
    // The buttons Qt supplies for message boxes follow too.
    install_qt_translations(QLocale::c());
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

} // namespace
} // namespace zorvik
