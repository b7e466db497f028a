// SPDX-License-Identifier: GPL-3.0-or-later
// The reply values a resume rests on come from the network: only exact forms count.
#include "platform/byte_ranges.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zorvik {
namespace {

// Each case hands one raw Content-Range value to parse_content_range and expects either no result
// or exactly the given first, last and complete_length. A complete_length of nullopt stands for a
// length written as "*". Surrounding whitespace, a trailing CRLF and a trailing space are all
// accepted.
TEST(ContentRange, OnlyAWholeConsistentRangeIsRead) {
    struct Case {
        const char* value;
        std::optional<ContentRange> expected;
    };
    // The rejections trace the rules. "100-199/199" fails because last must lie below the length
    // (199 is not below 199). "200-100/300" fails because first exceeds last. Eighteen-digit
    // numbers pass, while the nineteen-digit 1000000000000000000 and the 64-bit maximum are
    // refused.
    const Case cases[] = {
        {"bytes 100-199/200", ContentRange{100, 199, 200}},
        {"bytes 0-0/1", ContentRange{0, 0, 1}},
        {"Bytes  100-199/*", ContentRange{100, 199, std::nullopt}},
        {" bytes 100-199/200\r\n", ContentRange{100, 199, 200}},
        {"bytes 999999999999999999-999999999999999999/*",
         ContentRange{999999999999999999u, 999999999999999999u, std::nullopt}},
        // A 416's form, and every way of being wrong.
        {"bytes */200", std::nullopt},
        {"bytes 100-199/199", std::nullopt},
        {"bytes 200-100/300", std::nullopt},
        {"bytes 100-/200", std::nullopt},
        {"bytes -199/200", std::nullopt},
        {"bytes 100-199", std::nullopt},
        {"bytes 100-199/200 ", ContentRange{100, 199, 200}},
        {"bytes 100-199/200x", std::nullopt},
        {"bytes 100-199/200,300", std::nullopt},
        {"bytes100-199/200", std::nullopt},
        {"items 100-199/200", std::nullopt},
        {"bytes +100-199/200", std::nullopt},
        {"bytes 1000000000000000000-1000000000000000001/*", std::nullopt},
        {"bytes 18446744073709551615-18446744073709551615/*", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto got = parse_content_range(c.value);
        // ASSERT rather than EXPECT: when only one side has a value, going on would dereference an
        // empty c.expected.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->first, c.expected->first);
            EXPECT_EQ(got->last, c.expected->last);
            EXPECT_EQ(got->complete_length, c.expected->complete_length);
        }
    }
}

// strong_entity_tag gives back the trimmed tag only in its strong quoted form.
// usable_last_modified passes a date string through unchanged and refuses free text, empty input
// and control bytes.
TEST(Validators, OnlyWhatMayGoBackInIfRange) {
    const std::pair<const char*, std::optional<std::string>> tags[] = {
        {"\"abc\"", "\"abc\""},
        {" \"5e-1f\"\r\n", "\"5e-1f\""},
        {"\"\"", "\"\""},
        {"\"caf\xc3\xa9\"", "\"caf\xc3\xa9\""},
        {"W/\"abc\"", std::nullopt},
        {"abc", std::nullopt},
        {"\"a\"b\"", std::nullopt},
        {"\"a b\"", std::nullopt},
        {"\"a\rIf-Match: x\"", std::nullopt},
        {"\"", std::nullopt},
    };
    for (const auto& [value, expected] : tags) {
        EXPECT_EQ(strong_entity_tag(value), expected) << value;
    }
    // A 602-byte tag has a valid form yet is refused, so a length bound applies below that size.
    EXPECT_EQ(strong_entity_tag("\"" + std::string(600, 'a') + "\""), std::nullopt);

    const std::pair<const char*, std::optional<std::string>> dates[] = {
        {"Wed, 21 Oct 2015 07:28:00 GMT", "Wed, 21 Oct 2015 07:28:00 GMT"},
        {"Wednesday, 21-Oct-15 07:28:00 GMT", "Wednesday, 21-Oct-15 07:28:00 GMT"},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT\x01", std::nullopt},
    };
    for (const auto& [value, expected] : dates) {
        EXPECT_EQ(usable_last_modified(value), expected) << value;
    }

    // pick_validator prefers the entity tag when both are present and falls back to the date. With
    // neither, it returns a default-constructed Validator.
    EXPECT_EQ(pick_validator("\"a\"", "Wed, 21 Oct 2015 07:28:00 GMT"),
              (Validator{Validator::Kind::EntityTag, "\"a\""}));
    EXPECT_EQ(pick_validator(std::nullopt, "Wed, 21 Oct 2015 07:28:00 GMT"),
              (Validator{Validator::Kind::LastModified, "Wed, 21 Oct 2015 07:28:00 GMT"}));
    EXPECT_EQ(pick_validator(std::nullopt, std::nullopt), Validator{});
}

// The token "bytes" is matched case-insensitively after trimming, anywhere in a comma list, but
// never as the prefix of a longer token such as "bytesx".
TEST(HeaderValues, RangesLengthsAndFields) {
    EXPECT_TRUE(accepts_byte_ranges("bytes"));
    EXPECT_TRUE(accepts_byte_ranges(" Bytes "));
    EXPECT_TRUE(accepts_byte_ranges("pages, bytes"));
    EXPECT_FALSE(accepts_byte_ranges("none"));
    EXPECT_FALSE(accepts_byte_ranges("bytesx"));
    EXPECT_FALSE(accepts_byte_ranges(""));

    // Only plain digits, with whitespace and CRLF trimmed, are accepted. A sign, inner space, hex
    // prefix or nineteen digits are refused.
    EXPECT_EQ(parse_decimal("200000"), std::optional<std::uint64_t>(200000));
    EXPECT_EQ(parse_decimal(" 7\r\n"), std::optional<std::uint64_t>(7));
    EXPECT_EQ(parse_decimal("-1"), std::nullopt);
    EXPECT_EQ(parse_decimal("1 2"), std::nullopt);
    EXPECT_EQ(parse_decimal("0x10"), std::nullopt);
    EXPECT_EQ(parse_decimal("1234567890123456789"), std::nullopt);

    // The name is taken before the colon and the value is trimmed of surrounding spaces and the
    // CRLF. An empty name, or a name containing a space, gives no field.
    const auto field = split_header_line("ETag:  \"v1\" \r\n");
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(field->name, "ETag");
    EXPECT_EQ(field->value, "\"v1\"");
    EXPECT_FALSE(split_header_line(": value").has_value());
    EXPECT_FALSE(split_header_line("no colon").has_value());
    EXPECT_FALSE(split_header_line("Bad Name: value").has_value());
}

} // namespace
} // namespace zorvik
