// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zorvik {
namespace {

// GB18030 samples: 中 D6 D0, 文 CE C4, the ideographic space A1 A1, the four-byte U+1F600
// 94 39 FC 36, and a two-byte character whose trail byte is the ASCII letter 'a' (0x81 0x61).
const std::string kZhong = "\xD6\xD0";
const std::string kWen = "\xCE\xC4";
const std::string kIdeoSpace = "\xA1\xA1";
const std::string kEmoji = "\x94\x39\xFC\x36";
// Its trail byte equals ASCII 'a', which checks that searching, case folding and upper-casing
// leave trail bytes alone.
const std::string kLeadA = "\x81\x61";

// char_length reports 1 for ASCII and for any lead that is truncated or malformed, so a walker
// always advances. A four-byte sequence is lead, 0x30–0x39, lead, 0x30–0x39; "\x81\x30\x41\x30"
// fails at the third byte and counts as one.
TEST(CharLength, OneTwoAndFourByteCharacters) {
    struct Case {
        std::string s;
        std::size_t index;
        std::size_t length;
    };
    const std::vector<Case> cases = {
        {"a", 0, 1},
        {kZhong, 0, 2},
        {kEmoji, 0, 4},
        {"\xD6", 0, 1},             // truncated at the end
        {"\x81\x30\x81", 0, 1},     // truncated four-byte sequence
        {"\x81\x7F", 0, 1},         // 0x7F is no trail byte
        {"\x80\x41", 0, 1},         // 0x80 is no lead byte
        {"\xFF\x41", 0, 1},         // nor is 0xFF
        {"\x81\x30\x41\x30", 0, 1}, // third byte must be a lead
    };
    for (const auto& c : cases) {
        EXPECT_EQ(char_length(c.s, c.index), c.length) << testing::PrintToString(c.s);
    }
}

// start and expected are 1-based positions; -1 means not found.
struct FindCase {
    std::string name;
    std::string haystack;
    std::string needle;
    int start;
    bool ignore_case;
    int expected;
};

class FindTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindTest, Finds) {
    const auto& c = GetParam();
    EXPECT_EQ(zorvik::find(c.haystack, c.needle, c.start, c.ignore_case), c.expected);
}

// The cases pin the edge rules: a start below 1 acts as 1. An empty needle gives 1 even from start
// 3, but -1 once start passes the end or the haystack is empty. Matches count only on character
// boundaries: in D6 D0 CE C4, "D0 CE" straddles two characters and is refused. In D6 D0 'x' D0, a
// start of 2 skips the trail D0 and finds the lone D0 at 4. A needle hidden inside the four-byte
// emoji is skipped, so the match lands at 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindTest,
    testing::Values(FindCase{"plain", "hello world", "world", 1, false, 7},
                    FindCase{"absent", "hello world", "xyz", 1, false, -1},
                    FindCase{"start_below_one", "abcabc", "abc", -5, false, 1},
                    FindCase{"start_zero", "abcabc", "abc", 0, false, 1},
                    FindCase{"start_skips_first", "abcabc", "abc", 2, false, 4},
                    FindCase{"start_on_match", "abcabc", "abc", 4, false, 4},
                    FindCase{"start_past_end", "abc", "c", 4, false, -1},
                    FindCase{"needle_longer", "ab", "abc", 1, false, -1},
                    FindCase{"empty_needle", "abc", "", 1, false, 1},
                    FindCase{"empty_needle_later_start", "abc", "", 3, false, 1},
                    FindCase{"empty_needle_nothing_left", "abc", "", 4, false, -1},
                    FindCase{"empty_haystack", "", "", 1, false, -1},
                    FindCase{"case_sensitive", "Hello", "hello", 1, false, -1},
                    FindCase{"case_folded", "xxHeLLo", "hello", 1, true, 3},
                    FindCase{"case_folded_later", "abcABC", "abc", 2, true, 4},
                    FindCase{"no_match_at_second_byte", kZhong + kWen, "\xD0\xCE", 1, false, -1},
                    FindCase{"match_after_false_candidate", kZhong + kWen + "\xD0\xCE", "\xD0\xCE",
                             1, false, 5},
                    FindCase{"double_byte_needle", "ab" + kZhong + kWen, kWen, 1, false, 5},
                    FindCase{"letter_trail_not_matched", kLeadA + "a", "a", 1, false, 3},
                    FindCase{"letter_trail_not_folded", kLeadA, "\x81\x41", 1, true, -1},
                    FindCase{"inside_four_byte", kEmoji + "\xFC\x36", "\xFC\x36", 1, false, 5},
                    FindCase{"four_byte_needle", "a" + kEmoji, kEmoji, 1, false, 2},
                    FindCase{"start_inside_character", kZhong + kWen, "\xD0", 2, false, -1},
                    FindCase{"start_inside_character_later_hit", kZhong + "x\xD0", "\xD0", 2, false,
                             4}),
    [](const auto& info) { return info.param.name; });

// Characters start at 0-based indices 4k (中) and 4k+2 (文). The appended pair sits at index 400000,
// which is 1-based 400001, equal to size()-1. Start 1000 skips the 文 at index 998 (1-based 999)
// and finds the one at 1002 (1-based 1003).
TEST(Find, LongChineseHaystackMatchesOnlyOnBoundaries) {
    // 中文 repeated: every "D0 CE" pair straddles two characters and must be skipped.
    std::string hay;
    for (int i = 0; i < 100000; ++i) {
        hay += kZhong + kWen;
    }
    EXPECT_EQ(zorvik::find(hay, "\xD0\xCE"), -1);
    hay += "\xD0\xCE";
    EXPECT_EQ(zorvik::find(hay, "\xD0\xCE"), static_cast<int>(hay.size()) - 1);
    EXPECT_EQ(zorvik::find(hay, kWen, 1000), 1003);
}

// The fixed seed 7 makes each of the 300 rounds reproducible. The lone "\xD0" atom can pair with
// the next atom into a different character; the reference walks with char_length too, so both
// sides see the same boundaries.
TEST(Find, MatchesAReferenceWalkOnRandomText) {
    // Random mixtures of ASCII, two-byte and four-byte characters; the reference walks every
    // character boundary and compares.
    std::mt19937 rng(7);
    const std::vector<std::string> atoms = {"a",    "A",    "\r\n", " ", kZhong,    kWen,
                                            kLeadA, kEmoji, "\xD0", "0", kIdeoSpace};
    for (int round = 0; round < 300; ++round) {
        std::string hay;
        const int count = static_cast<int>(rng() % 40);
        for (int i = 0; i < count; ++i) {
            hay += atoms[rng() % atoms.size()];
        }
        std::string needle;
        const int ncount = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < ncount; ++i) {
            needle += atoms[rng() % atoms.size()];
        }
        // Dropping the first byte can make the needle start with a trail byte, which find must
        // never match at a character start it does not own.
        if (rng() % 2 && needle.size() > 1) {
            needle = needle.substr(1); // may begin with a trail byte
        }
        // start ranges from 0 to size+1, covering both a start below 1 and a start past the end.
        const int start = static_cast<int>(rng() % (hay.size() + 2));
        int expected = -1;
        // Reference rule: the first boundary whose 1-based position is at least start and that
        // holds the needle. compare clamps at the end, so a needle that overruns the haystack does
        // not match.
        for (std::size_t i = 0; i < hay.size(); i += char_length(hay, i)) {
            if (static_cast<int>(i) + 1 >= start && hay.compare(i, needle.size(), needle) == 0) {
                expected = static_cast<int>(i) + 1;
                break;
            }
        }
        ASSERT_EQ(zorvik::find(hay, needle, start), expected)
            << testing::PrintToString(hay) << " / " << testing::PrintToString(needle) << " @"
            << start;
    }
}

// The third argument turns on ASCII case folding, just as in find.
TEST(Contains, FollowsFind) {
    EXPECT_TRUE(contains("Content-Type: x", "content-type", true));
    EXPECT_FALSE(contains("Content-Type: x", "content-type"));
    EXPECT_FALSE(contains(kZhong + kWen, "\xD0\xCE"));
}

// Matches are replaced left to right without overlap, and the search resumes after the inserted
// text. An empty `what` returns the input unchanged.
TEST(ReplaceAll, Cases) {
    struct Case {
        std::string s, what, with;
        bool ignore_case;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a-b-c", "-", "+", false, "a+b+c"},
        {"aaa", "a", "aa", false, "aaaaaa"},   // replaced text is not searched again
        {"aaaa", "aa", "a", false, "aa"},      // left to right, no rescanning
        {"abcABC", "abc", "x", true, "xx"},    // ASCII folding
        {"abcABC", "abc", "x", false, "xABC"}, // case-sensitive by default
        {"a b c", " ", "", false, "abc"},      // left-out replacement is empty
        {"abc", "", "x", false, "abc"},        // nothing to look for
        {kZhong + kWen, "\xD0\xCE", "X", false, kZhong + kWen}, // never inside a character
        {kWen + kWen, kWen, "x", false, "xx"},
        {"\r\n\r\n", "\r\n", "", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replace_all(c.s, c.what, c.with, c.ignore_case), c.expected)
            << testing::PrintToString(c.s) << " " << testing::PrintToString(c.what);
    }
}

// Only one trailing empty piece is dropped: "a,b,," keeps one "", "," gives {""}, and "" gives no
// pieces at all. An empty separator returns the whole text.
TEST(Split, Cases) {
    struct Case {
        std::string s, separator;
        TextList expected;
    };
    const std::vector<Case> cases = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {"a,,b", ",", {"a", "", "b"}},
        {",a", ",", {"", "a"}},
        {"a,b,", ",", {"a", "b"}}, // the final empty piece is dropped
        {"a,b,,", ",", {"a", "b", ""}},
        {",", ",", {""}},
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        {"k1: v\r\nk2: w\r\n", "\r\n", {"k1: v", "k2: w"}},
        {kZhong + kWen + "|" + kWen, "|", {kZhong + kWen, kWen}},
        {kZhong + kWen, "\xD0\xCE", {kZhong + kWen}}, // no split inside a character
        {"abc", "", {"abc"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.s, c.separator), c.expected) << testing::PrintToString(c.s);
    }
}

// Empty pieces still get their separators; an empty list joins to "".
TEST(Join, Cases) {
    EXPECT_EQ(join({"a", "", "b"}, "; "), "a; ; b");
    EXPECT_EQ(join({}, ","), "");
}

// Only the ASCII space 0x20 and the ideographic space A1 A1 count. trim strips them at both ends;
// remove_spaces drops them everywhere. Boundaries decide: in B0 A1 A1 41 the characters are B0A1
// and A141, so no A1 A1 exists.
TEST(Trim, AsciiAndIdeographicSpaces) {
    struct Case {
        std::string s, trimmed, removed;
    };
    const std::vector<Case> cases = {
        {"  ab  ", "ab", "ab"},
        {kIdeoSpace + "a b" + kIdeoSpace + " ", "a b", "ab"},
        {"\tab\r\n", "\tab\r\n", "\tab\r\n"}, // tabs and line breaks are not spaces
        {"   ", "", ""},
        {"", "", ""},
        // B0 A1 is one character followed by A1 41: no ideographic space hides in there.
        {"\xB0\xA1\xA1\x41", "\xB0\xA1\xA1\x41", "\xB0\xA1\xA1\x41"},
        // The same bytes after a one-byte character do hold an ideographic space.
        {"x\xA1\xA1", "x", "x"},
        {" " + kZhong + " " + kWen + " ", kZhong + " " + kWen, kZhong + kWen},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.s), c.trimmed) << testing::PrintToString(c.s);
        EXPECT_EQ(remove_spaces(c.s), c.removed) << testing::PrintToString(c.s);
    }
}

// middle takes a 1-based start: ("abcdef", 2, 3) gives "bcd". A start of 0 or one past the end,
// and a count of 0, give "". Counts beyond the end are clamped, and negative counts to left give
// "".
TEST(LeftRightMiddle, Bounds) {
    EXPECT_EQ(left("abc", 0), "");
    EXPECT_EQ(left("abc", -1), "");
    EXPECT_EQ(left("abc", 2), "ab");
    EXPECT_EQ(left("abc", 99), "abc");
    EXPECT_EQ(right("abc", 0), "");
    EXPECT_EQ(right("abc", 2), "bc");
    EXPECT_EQ(right("abc", 99), "abc");
    EXPECT_EQ(middle("abcdef", 2, 3), "bcd");
    EXPECT_EQ(middle("abcdef", 5, 99), "ef");
    EXPECT_EQ(middle("abcdef", 0, 2), "");
    EXPECT_EQ(middle("abcdef", 7, 1), "");
    EXPECT_EQ(middle("abcdef", 6, 1), "f");
    EXPECT_EQ(middle("abcdef", 2, 0), "");
    EXPECT_EQ(middle("", 1, 1), "");
}

// Only ASCII a–z change, and only outside multi-byte characters; a lone 0xE9 stays.
TEST(ToUpper, AsciiLettersOnly) {
    EXPECT_EQ(to_upper("abz-AZ09"), "ABZ-AZ09");
    EXPECT_EQ(to_upper(kLeadA + "a"), kLeadA + "A"); // the trail byte 'a' stays
    EXPECT_EQ(to_upper("\xE9"), "\xE9");
}

// char_code is 1-based and returns the byte as a signed char: 0xD6 is 214, and 214 − 256 = −42;
// 0xD0 is 208, giving −48. Positions 0 and past the end give 0.
TEST(CharCode, SignedBytesAndZeroPastTheEnd) {
    EXPECT_EQ(char_code("A", 1), 65);
    EXPECT_EQ(char_code(kZhong, 1), -42); // 0xD6
    EXPECT_EQ(char_code(kZhong, 2), -48); // 0xD0
    EXPECT_EQ(char_code("A", 2), 0);
    EXPECT_EQ(char_code("A", 0), 0);
    EXPECT_EQ(char_code("", 1), 0);
}

// text_of stops at the first zero byte; bytes_of copies the text without adding one.
TEST(TextAndBytes, ZeroByteEndsText) {
    const Bytes b = {'a', 'b', 0, 'c'};
    EXPECT_EQ(text_of(b), "ab");
    EXPECT_EQ(text_of(std::string_view("ab\0c", 4)), "ab");
    EXPECT_EQ(bytes_of("ab"), (Bytes{'a', 'b'}));
    EXPECT_EQ(text_of(Bytes{}), "");
}

// ends_with also respects boundaries: D0 CE C4 would begin at index 1, inside 中. An empty suffix
// always matches.
TEST(StartsEndsWith, BoundariesCount) {
    EXPECT_TRUE(starts_with("abc", "ab"));
    EXPECT_FALSE(starts_with("abc", "bc"));
    EXPECT_TRUE(ends_with("abc", "bc"));
    EXPECT_TRUE(ends_with(kZhong + kWen, kWen));
    EXPECT_FALSE(ends_with(kZhong + kWen, "\xD0\xCE\xC4")); // starts inside 中
    EXPECT_TRUE(ends_with("abc", ""));
}

// HTTP methods and header names: the separators of HTTP, spaces, controls and every byte
// above 0x7F are refused, whichever list one reads them from.
TEST(IsToken, TheLettersDigitsAndMarksOfHttpOnly) {
    for (const char* token : {"GET", "X-Requested-With", "a", "0", "!#$%&'*+-.^_`|~"}) {
        EXPECT_TRUE(is_token(token)) << token;
    }
    for (const char* not_token :
         {"", "Set Cookie", "Name:", "a/b", "(x)", "a,b", "a;b", "a=b", "\"q\"", "a\tb", "a\r\nb",
          "\x7f", "\xd6\xd0", "{x}", "[x]", "a@b", "a?b", "a\\b", "<x>"}) {
        EXPECT_FALSE(is_token(not_token)) << not_token;
    }
    // The string_view carries the zero byte with an explicit length of 3; a const char* in the
    // lists above would end at it.
    EXPECT_FALSE(is_token(std::string_view("a\0b", 3)));
}

// Only A–Z are lowered; ascii_iequals also requires equal lengths, and two empty texts are equal.
TEST(AsciiLower, LettersAToZOnlyAndCaseBlindEquality) {
    EXPECT_EQ(ascii_lower("Content-TYPE: X"), "content-type: x");
    EXPECT_EQ(ascii_lower("\xC4\xE3\xBA\xC3"), "\xC4\xE3\xBA\xC3") << "bytes above 0x7F stay";
    EXPECT_TRUE(ascii_iequals("WinHttp.WinHttpRequest.5.1", "winhttp.winhttprequest.5.1"));
    EXPECT_FALSE(ascii_iequals("Location", "Locations"));
    EXPECT_FALSE(ascii_iequals("\xC4", "\xE4")) << "no case beyond ASCII";
    EXPECT_TRUE(ascii_iequals("", ""));
}

} // namespace
} // namespace zorvik
