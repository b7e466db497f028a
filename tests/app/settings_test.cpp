// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: where it lives, what survives a round trip, and files that are missing,
// broken or cannot be written.

#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace zorvik {
namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home_.isValid()); }
    QString path() const { return home_.path() + QStringLiteral("/zorvik/zorvik.conf"); }

    QTemporaryDir home_;
};

TEST_F(SettingsTest, LivesInTheXdgConfigFolder) {
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home_.path().toUtf8());
    EXPECT_EQ(Settings::default_path(), path());
    qputenv("XDG_CONFIG_HOME", before);
}

TEST_F(SettingsTest, AChosenServiceSurvivesTheNextStart) {
    EXPECT_TRUE(Settings(path()).music_service().isEmpty()) << "no file: no service";

    Settings first(path());
    EXPECT_TRUE(
        first.save_music_service(QStringLiteral("https://music.example.org/music")).isEmpty());
    EXPECT_EQ(first.music_service(), QStringLiteral("https://music.example.org/music"));

    EXPECT_EQ(Settings(path()).music_service(), QStringLiteral("https://music.example.org/music"));
    EXPECT_TRUE(contents(path()).contains("music_service=https://music.example.org/music"));
}

// A hand-edited or damaged file never stops the program; it only gives the defaults.
TEST_F(SettingsTest, UnusableFilesGiveTheDefaults) {
    static const char junk[] = "\x00\x01\x02\xff\xfe garbage";
    const std::pair<const char*, QByteArray> cases[] = {
        {"binary junk", QByteArray(junk, sizeof junk - 1)},
        {"section never closed", "[General\nmusic_service=https://music.example.org/music\n"},
        {"an address that is not acceptable",
         "[General]\nmusic_service=http://music.example.org\n"},
        {"not an address at all", "[General]\nmusic_service=@Invalid()\n"},
        {"empty", ""},
    };
    ASSERT_TRUE(QDir().mkpath(home_.path() + QStringLiteral("/zorvik")));
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        write(path(), bytes);
        EXPECT_TRUE(Settings(path()).music_service().isEmpty());
    }
}

// Saving over a file that could not be read keeps what the user had, beside it.
TEST_F(SettingsTest, ABrokenFileIsKeptAsideWhenSavingOverIt) {
    const QByteArray broken("[General\nmy own notes\n\xff");
    ASSERT_TRUE(QDir().mkpath(home_.path() + QStringLiteral("/zorvik")));
    write(path(), broken);

    Settings settings(path());
    const QString why =
        settings.save_music_service(QStringLiteral("https://music.example.org/music"));
    EXPECT_TRUE(why.isEmpty()) << why.toStdString();

    EXPECT_EQ(contents(path() + QStringLiteral(".broken")), broken);
    EXPECT_EQ(Settings(path()).music_service(), QStringLiteral("https://music.example.org/music"));
}

// Root writes through permission bits, so the folders here are made unusable by what they
// are, not by their modes.
TEST_F(SettingsTest, AFileThatCannotBeWrittenSaysWhyAndKeepsTheOldValue) {
    struct Case {
        const char* name;
        void (*spoil)(const QString& home);
    };
    const Case cases[] = {
        {"the folder is a file",
         [](const QString& home) { write(home + "/zorvik", "not a folder"); }},
        {"the file is a folder",
         [](const QString& home) { ASSERT_TRUE(QDir().mkpath(home + "/zorvik/zorvik.conf")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        c.spoil(home.path());
        Settings settings(home.path() + QStringLiteral("/zorvik/zorvik.conf"));
        EXPECT_TRUE(settings.music_service().isEmpty());

        const QString why =
            settings.save_music_service(QStringLiteral("https://music.example.org/music"));

        EXPECT_FALSE(why.isEmpty());
        EXPECT_TRUE(why.contains(QStringLiteral("zorvik"))) << why.toStdString();
        EXPECT_TRUE(settings.music_service().isEmpty());
    }
}

} // namespace
} // namespace zorvik
