// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/automation.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

namespace zorvik {
namespace {

// The view's length is used, not a terminating zero, so embedded zero bytes are kept: "a\0b" built
// with length 3 gives three bytes.
Bytes bytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// The byte-to-text round the page decoder makes: bytes in, position back to 0, text out.
ObjectRef stream_holding(const Bytes& body) {
    // Type 1 makes the stream take bytes for Write; the stream is rewound before Type becomes 2,
    // because Type and Charset can only change at position 0. Charset is left for the caller to
    // set while still at 0.
    ObjectRef stream;
    EXPECT_TRUE(create_object(stream, "Adodb.Stream"));
    put_property(stream, "Type", Variant(1));
    put_property(stream, "Mode", Variant(3));
    call_method(stream, "Open");
    call_method(stream, "Write", {Variant(body)});
    put_property(stream, "Position", Variant(0));
    put_property(stream, "Type", Variant(2));
    EXPECT_TRUE(last_error().empty()) << last_error();
    return stream;
}

// Pairs a charset name with the raw bytes written and the text ReadText must return for them.
struct DecodeCase final {
    const char* charset;
    std::string body;
    QString expected;
};

TEST(AdoStream, ReadTextDecodesTheWrittenBytesByCharsetName) {
    // Names are given in differing case to show they are matched by name, and the zero-byte case
    // is built with explicit lengths so the zero stays inside the text.
    const std::vector<DecodeCase> cases = {
        {"utf-8", "\xE4\xB8\xAD\xE6\x96\x87", QStringLiteral("中文")},
        {"UTF-8", "\xEF\xBB\xBFok", QStringLiteral("ok")}, // the byte-order mark is not text
        {"gbk", "\xD6\xD0\xCE\xC4", QStringLiteral("中文")},
        {"big5", "\xA4\xA4\xA4\xE5", QStringLiteral("中文")},
        {"iso-8859-1", "caf\xE9", QStringLiteral("café")},
        {"Unicode", std::string("\x2D\x4E\x87\x65", 4), QStringLiteral("中文")},
        {"utf-8", std::string("a\0b", 3), QString::fromUtf16(u"a\0b", 3)},
    };
    for (const DecodeCase& c : cases) {
        ObjectRef stream = stream_holding(bytes(c.body));
        // stream_holding left the position at 0, the only place Charset may be set.
        put_property(stream, "Charset", Variant::from_text(c.charset));
        EXPECT_EQ(to_qstring(call_method(stream, "ReadText")), c.expected) << c.charset;
        EXPECT_TRUE(last_error().empty()) << c.charset << ": " << last_error();
        // Each case has its own stream, closed here so a failing Close is reported against that
        // charset.
        call_method(stream, "Close");
        EXPECT_TRUE(last_error().empty()) << c.charset;
    }
}

// An unknown name gives empty text from ReadText and leaves an error behind.
TEST(AdoStream, AnUnknownCharsetFailsReadText) {
    ObjectRef stream = stream_holding(bytes("abc"));
    put_property(stream, "Charset", Variant::from_text("no-such-charset"));
    EXPECT_EQ(to_qstring(call_method(stream, "ReadText")), QString());
    EXPECT_FALSE(last_error().empty());
}

// Writing three bytes at position 4 of six overwrites the last two and appends one, so Size
// becomes 7 and Position ends just past the write, at 7.
TEST(AdoStream, WritesLandAtThePositionAndExtendTheStream) {
    ObjectRef stream = stream_holding(bytes("abcdef"));
    // Writes need a byte stream; the switch back is allowed because stream_holding left the
    // position at 0.
    put_property(stream, "Type", Variant(1));
    put_property(stream, "Position", Variant(4));
    call_method(stream, "Write", {Variant(bytes("XYZ"))});
    EXPECT_EQ(to_integer(get_property(stream, "Size")), 7);
    EXPECT_EQ(to_integer(get_property(stream, "Position")), 7);
    put_property(stream, "Position", Variant(0));
    put_property(stream, "Type", Variant(2));
    put_property(stream, "Charset", Variant::from_text("us-ascii"));
    EXPECT_EQ(to_qstring(call_method(stream, "ReadText")), QStringLiteral("abcdXYZ"));
    // Reading the text moves the position to the end, 7.
    EXPECT_EQ(to_integer(get_property(stream, "Position")), 7);
}

TEST(AdoStream, MisuseFailsTheCallAndLeavesTheStreamUsable) {
    ObjectRef stream;
    ASSERT_TRUE(create_object(stream, "Adodb.Stream"));
    // A new stream starts with Type 2.
    EXPECT_EQ(to_integer(get_property(stream, "Type")), 2) << "a new stream is a text stream";

    struct Misuse final {
        const char* what;
        std::function<void()> act;
    };
    // A success clears the last error, so any misuse that wrongly succeeded would show up as an
    // empty error; only Type values 1 and 2 are accepted.
    const std::vector<Misuse> before_open = {
        {"Write while closed", [&] { call_method(stream, "Write", {Variant(bytes("a"))}); }},
        {"ReadText while closed", [&] { call_method(stream, "ReadText"); }},
        {"Close while closed", [&] { call_method(stream, "Close"); }},
        {"a type of 3", [&] { put_property(stream, "Type", Variant(3)); }},
    };
    for (const Misuse& m : before_open) {
        m.act();
        EXPECT_FALSE(last_error().empty()) << m.what;
    }

    // Type may be changed while closed; Open then Write of three bytes leaves the position at 3,
    // the end.
    put_property(stream, "Type", Variant(1));
    call_method(stream, "Open");
    call_method(stream, "Write", {Variant(bytes("abc"))});
    ASSERT_TRUE(last_error().empty()) << last_error();
    // With the position at 3, Type and Charset changes are refused, and 4 is past the three-byte
    // end; ReadText needs Type 2 and Write on a byte stream needs bytes.
    const std::vector<Misuse> while_open = {
        {"Open twice", [&] { call_method(stream, "Open"); }},
        {"Mode while open", [&] { put_property(stream, "Mode", Variant(3)); }},
        {"Type away from position 0", [&] { put_property(stream, "Type", Variant(2)); }},
        {"Charset away from position 0",
         [&] { put_property(stream, "Charset", Variant::from_text("utf-8")); }},
        {"a position past the end", [&] { put_property(stream, "Position", Variant(4)); }},
        {"ReadText on a byte stream", [&] { call_method(stream, "ReadText"); }},
        {"Write of text", [&] { call_method(stream, "Write", {Variant::from_text("x")}); }},
    };
    for (const Misuse& m : while_open) {
        m.act();
        EXPECT_FALSE(last_error().empty()) << m.what;
    }

    // The rejected calls must not have changed anything: after rewinding and switching to text,
    // the three bytes still read back as "abc".
    put_property(stream, "Position", Variant(0));
    put_property(stream, "Type", Variant(2));
    put_property(stream, "Charset", Variant::from_text("utf-8"));
    EXPECT_EQ(to_qstring(call_method(stream, "ReadText")), QStringLiteral("abc"));
    call_method(stream, "Write", {Variant(bytes("d"))});
    EXPECT_FALSE(last_error().empty()) << "Write on a text stream";
}

} // namespace
} // namespace zorvik
