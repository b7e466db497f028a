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

// Returns an empty array both when the file is missing and when it cannot be opened, so a missing
// file reads the same as an empty one; tests that must tell these apart use QFile::exists instead.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT here returns only from this helper, not from the calling test, which goes on
// with its next step. For a QFile, WriteOnly also truncates, so each call replaces whatever an
// earlier case left.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Each test gets its own temporary folder, removed when the fixture is destroyed. The zorvik
// folder under it is not made here, so every test starts with neither the folder nor the file.
class SettingsTest : public ::testing::Test {
protected:
    // QTemporaryDir can fail to create its folder; an ASSERT in SetUp stops the test before any
    // body runs against a bad path.
    void SetUp() override { ASSERT_TRUE(home_.isValid()); }
    // The same layout that default_path is expected to give when XDG_CONFIG_HOME points at home_.
    QString path() const { return home_.path() + QStringLiteral("/zorvik/zorvik.conf"); }

    QTemporaryDir home_;
};

// The expectation can hold only if default_path reads the variable at the time of the call; the
// old value is put back afterwards because the environment is shared by the whole process.
TEST_F(SettingsTest, LivesInTheXdgConfigFolder) {
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home_.path().toUtf8());
    EXPECT_EQ(Settings::default_path(), path());
    qputenv("XDG_CONFIG_HOME", before);
}

// Three stages: no file at all, a save through one object, then a second object that has only the
// disk to read from.
TEST_F(SettingsTest, AChosenServiceSurvivesTheNextStart) {
    EXPECT_TRUE(Settings(path()).music_service().isEmpty()) << "no file: no service";

    Settings first(path());
    // An empty returned string means the save worked. It also has to create the zorvik folder,
    // which the fixture never makes.
    EXPECT_TRUE(
        first.save_music_service(QStringLiteral("https://music.example.org/music")).isEmpty());
    EXPECT_EQ(first.music_service(), QStringLiteral("https://music.example.org/music"));

    // A new object proves the value reached the file, not only the first object's memory.
    EXPECT_EQ(Settings(path()).music_service(), QStringLiteral("https://music.example.org/music"));
    // The address is stored as a plain key=value line, without quotes.
    EXPECT_TRUE(contents(path()).contains("music_service=https://music.example.org/music"));
}

// A hand-edited or damaged file never stops the program; it only gives the defaults.
TEST_F(SettingsTest, UnusableFilesGiveTheDefaults) {
    // The length is passed explicitly so the leading zero byte is kept; sizeof counts the
    // literal's terminating NUL, hence the minus one.
    static const char junk[] = "\x00\x01\x02\xff\xfe garbage";
    // An http address yields no service, while the https address used elsewhere is accepted.
    const std::pair<const char*, QByteArray> cases[] = {
        {"binary junk", QByteArray(junk, sizeof junk - 1)},
        {"section never closed", "[General\nmusic_service=https://music.example.org/music\n"},
        {"an address that is not acceptable",
         "[General]\nmusic_service=http://music.example.org\n"},
        {"not an address at all", "[General]\nmusic_service=@Invalid()\n"},
        {"empty", ""},
    };
    // The helper write makes no folders, so the folder is created once for all cases.
    ASSERT_TRUE(QDir().mkpath(home_.path() + QStringLiteral("/zorvik")));
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        write(path(), bytes);
        // A fresh object for each case, so nothing read in an earlier case can leak into this one.
        EXPECT_TRUE(Settings(path()).music_service().isEmpty());
    }
}

// Saving over a file that could not be read keeps what the user had, beside it.
TEST_F(SettingsTest, ABrokenFileIsKeptAsideWhenSavingOverIt) {
    // Both an unclosed section and a 0xFF byte, so the file cannot be read as settings.
    const QByteArray broken("[General\nmy own notes\n\xff");
    ASSERT_TRUE(QDir().mkpath(home_.path() + QStringLiteral("/zorvik")));
    write(path(), broken);

    Settings settings(path());
    const QString why =
        settings.save_music_service(QStringLiteral("https://music.example.org/music"));
    EXPECT_TRUE(why.isEmpty()) << why.toStdString();

    // The old bytes are moved unchanged to a file with the same name plus .broken.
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
        // A separate folder for each case, because each spoiled layout would get in the way of the
        // next one.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        c.spoil(home.path());
        Settings settings(home.path() + QStringLiteral("/zorvik/zorvik.conf"));
        EXPECT_TRUE(settings.music_service().isEmpty());

        const QString why =
            settings.save_music_service(QStringLiteral("https://music.example.org/music"));

        EXPECT_FALSE(why.isEmpty());
        // Both the folder and the file carry the text zorvik, so the message has to name at least
        // part of the path.
        EXPECT_TRUE(why.contains(QStringLiteral("zorvik"))) << why.toStdString();
        // A failed save leaves the value in memory as it was, still empty here.
        EXPECT_TRUE(settings.music_service().isEmpty());
    }
}

TEST_F(SettingsTest, TheWindowsPlaceSurvivesTheNextStart) {
    // An empty window_geometry result converts to false.
    EXPECT_FALSE(Settings(path()).window_geometry()) << "no file: no place";

    const WindowGeometry cases[] = {
        {{140, 30}, {600, 700}, false},
        {{-1800, -20}, {1920, 1080}, true},
        {{0, 0}, {378, 482}, false},
    };
    // Every case overwrites the same file, and a new object reads it back each time; negative
    // coordinates and the maximized flag must both survive.
    for (const WindowGeometry& geometry : cases) {
        SCOPED_TRACE(testing::Message() << geometry.position.x() << "," << geometry.position.y());
        Settings settings(path());
        const QString why = settings.save_window_geometry(geometry);
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        EXPECT_EQ(Settings(path()).window_geometry(), geometry);
    }
    // After the loop the file holds the last case. Keys sort alphabetically under [Window]: for
    // {{0,0},{378,482},false} that gives height=482, maximized=false, width=378, x=0, y=0.
    EXPECT_TRUE(
        contents(path()).contains("[Window]\nheight=482\nmaximized=false\nwidth=378\nx=0\ny=0\n"))
        << contents(path()).toStdString();
}

TEST_F(SettingsTest, TheWindowsPlaceLeavesTheOtherSettingsAlone) {
    Settings first(path());
    ASSERT_TRUE(
        first.save_music_service(QStringLiteral("https://music.example.org/music")).isEmpty());
    // Saving the place after the service must not drop the service from [General].
    ASSERT_TRUE(first.save_window_geometry({{10, 20}, {500, 600}, false}).isEmpty());

    const Settings again(path());
    EXPECT_EQ(again.music_service(), QStringLiteral("https://music.example.org/music"));
    EXPECT_EQ(again.window_geometry(), (WindowGeometry{{10, 20}, {500, 600}, false}));
}

// A hand-edited place that is not a place gives no place at all: the window opens where it
// does the first time.
TEST_F(SettingsTest, AnOddWindowPlaceGivesNone) {
    // 4294967797 is 2^32 + 501; cut to 32 bits it would wrap to a valid width of 501, so this case
    // checks that the number is not truncated.
    const std::pair<const char*, QByteArray> cases[] = {
        {"a key missing", "[Window]\nx=1\ny=2\nwidth=500\nmaximized=false\n"},
        {"not a number", "[Window]\nx=left\ny=2\nwidth=500\nheight=600\nmaximized=false\n"},
        {"a fraction", "[Window]\nx=1.5\ny=2\nwidth=500\nheight=600\nmaximized=false\n"},
        {"no width", "[Window]\nx=1\ny=2\nwidth=0\nheight=600\nmaximized=false\n"},
        {"a negative height", "[Window]\nx=1\ny=2\nwidth=500\nheight=-600\nmaximized=false\n"},
        {"far beyond any screen",
         "[Window]\nx=99999999\ny=2\nwidth=500\nheight=600\nmaximized=false\n"},
        {"larger than any screen",
         "[Window]\nx=1\ny=2\nwidth=40000\nheight=600\nmaximized=false\n"},
        {"beyond an int", "[Window]\nx=1\ny=2\nwidth=4294967797\nheight=600\nmaximized=no\n"},
        {"maximised neither yes nor no",
         "[Window]\nx=1\ny=2\nwidth=500\nheight=600\nmaximized=perhaps\n"},
        {"a list", "[Window]\nx=1, 2\ny=2\nwidth=500\nheight=600\nmaximized=false\n"},
        {"a Qt value", "[Window]\nx=@Invalid()\ny=2\nwidth=500\nheight=600\nmaximized=false\n"},
        {"in another group", "[General]\nx=1\ny=2\nwidth=500\nheight=600\nmaximized=false\n"},
        {"section never closed", "[Window\nx=1\ny=2\nwidth=500\nheight=600\nmaximized=false\n"},
    };
    ASSERT_TRUE(QDir().mkpath(home_.path() + QStringLiteral("/zorvik")));
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        write(path(), bytes);
        EXPECT_FALSE(Settings(path()).window_geometry());
    }
    // A value that matches these rules apart from surrounding blanks and upper case is still
    // accepted.
    write(path(), "[Window]\nx= -5 \ny=2\nwidth=500\nheight=600\nmaximized=TRUE\n");
    EXPECT_EQ(Settings(path()).window_geometry(), (WindowGeometry{{-5, 2}, {500, 600}, true}))
        << "blanks and the case of true or false do not matter";
}

// The place is saved without asking when the window closes; a file the user has to mend is
// not replaced for it.
TEST_F(SettingsTest, TheWindowsPlaceIsNotWrittenOverABrokenFile) {
    const QByteArray broken("[General\nmy own notes\n\xff");
    ASSERT_TRUE(QDir().mkpath(home_.path() + QStringLiteral("/zorvik")));
    write(path(), broken);

    Settings settings(path());
    EXPECT_FALSE(settings.window_geometry());
    // Unlike the service save, this save fails with a message: the file bytes stay as they were
    // and no .broken copy is made.
    EXPECT_FALSE(settings.save_window_geometry({{10, 20}, {500, 600}, false}).isEmpty());
    EXPECT_EQ(contents(path()), broken);
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral(".broken")));
}

} // namespace
} // namespace zorvik
