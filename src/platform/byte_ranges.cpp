// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/byte_ranges.h"

#include "text/text.h"

#include <curl/curl.h>

namespace zorvik {
namespace {

// Longer validators are no server's; they would only grow every request.
constexpr std::size_t kMaxValidatorBytes = 512;
// Stays below what a uint64_t and libcurl's curl_off_t hold.
constexpr std::size_t kMaxDigits = 18;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Covers only space and tab; CR and LF are stripped separately in trimmed, so the blank that
// parse_content_range needs after "bytes" must be a space or tab, not a line break.
std::string_view trimmed(std::string_view s) {
    // Strips blanks and CR/LF from both ends, so a raw header value with its line end gives the
    // same result as one without.
    while (!s.empty() && (is_blank(s.front()) || s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// Reads decimal digits off the front of `s`; nullopt when there are none or too many.
std::optional<std::uint64_t> take_number(std::string_view& s) {
    std::size_t n = 0;
    std::uint64_t value = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
        // The check runs before a digit is added, so 18 digits pass and a 19th fails the whole
        // number. Eighteen nines are just under 10^18, far below the uint64_t limit, so value * 10
        // + digit never overflows.
        if (n == kMaxDigits) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(s[n] - '0');
        ++n;
    }
    if (n == 0) {
        return std::nullopt;
    }
    // `s` advances only on success; a failed read leaves the caller's view where it was.
    s.remove_prefix(n);
    return value;
}

bool take(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) {
        return false;
    }
    s.remove_prefix(1);
    return true;
}

} // namespace

std::optional<HeaderField> split_header_line(std::string_view line) {
    const std::size_t colon = line.find(':');
    // A colon at position 0 would mean an empty name. The name is not trimmed, so " Name: v" fails
    // on its leading space.
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    const std::string_view name = line.substr(0, colon);
    for (const char c : name) {
        // Rejects controls, space, DEL and any byte of 0x80 or above (a negative char counts as
        // below ' '). For example, "a b: c" fails because of the space.
        if (c <= ' ' || c >= 0x7f) {
            return std::nullopt;
        }
    }
    // Both fields view into `line`, so the caller must keep that text alive while it uses them.
    return HeaderField{name, trimmed(line.substr(colon + 1))};
}

std::optional<std::uint64_t> parse_decimal(std::string_view value) {
    value = trimmed(value);
    const auto number = take_number(value);
    // " 42\r\n" gives 42, while "42 kB", "-1" and "" give nullopt, because anything left after the
    // digits fails.
    return number && value.empty() ? number : std::nullopt;
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
    constexpr std::string_view kUnit = "bytes";
    value = trimmed(value);
    // Needs "bytes" in any case followed by at least one blank, so "Bytes 0-9/10" passes and
    // "bytes=0-9" fails.
    if (value.size() <= kUnit.size() || !ascii_iequals(value.substr(0, kUnit.size()), kUnit) ||
        !is_blank(value[kUnit.size()])) {
        return std::nullopt;
    }
    value.remove_prefix(kUnit.size());
    while (!value.empty() && is_blank(value.front())) {
        value.remove_prefix(1);
    }
    ContentRange range;
    const auto first = take_number(value);
    if (!first || !take(value, '-')) {
        return std::nullopt;
    }
    const auto last = take_number(value);
    if (!last || !take(value, '/')) {
        return std::nullopt;
    }
    range.first = *first;
    range.last = *last;
    // A "*" leaves complete_length empty, meaning the total size is unknown.
    if (value == "*") {
        value.remove_prefix(1);
    } else {
        range.complete_length = take_number(value);
        if (!range.complete_length) {
            return std::nullopt;
        }
    }
    // "bytes 0-499/500" is kept. "bytes 500-499/1000" and "bytes 0-500/500" are dropped, as is any
    // trailing text after the length.
    if (!value.empty() || range.last < range.first ||
        (range.complete_length && range.last >= *range.complete_length)) {
        return std::nullopt;
    }
    return range;
}

bool accepts_byte_ranges(std::string_view value) {
    // Splits the list on commas and compares each trimmed item case-insensitively. "none" gives
    // false, "foo, Bytes" gives true, and an empty value gives false.
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        if (ascii_iequals(trimmed(value.substr(0, comma)), "bytes")) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        value.remove_prefix(comma + 1);
    }
    return false;
}

std::optional<std::string> strong_entity_tag(std::string_view value) {
    value = trimmed(value);
    // An opening and a closing quote around etagc characters: 0x21, 0x23-0x7E and obs-text.
    if (value.size() < 2 || value.size() > kMaxValidatorBytes || value.front() != '"' ||
        value.back() != '"') {
        return std::nullopt;
    }
    // Only the text between the quotes is checked, and the quotes stay in the returned string.
    // W/"x" already failed because its first character is 'W'.
    for (const char c : value.substr(1, value.size() - 2)) {
        const auto byte = static_cast<unsigned char>(c);
        // This excludes the quote character 0x22, the space, and every control byte.
        if (!(byte == 0x21 || (byte >= 0x23 && byte <= 0x7e) || byte >= 0x80)) {
            return std::nullopt;
        }
    }
    return std::string(value);
}

std::optional<std::string> usable_last_modified(std::string_view value) {
    value = trimmed(value);
    if (value.empty() || value.size() > kMaxValidatorBytes) {
        return std::nullopt;
    }
    for (const char c : value) {
        // Only printable ASCII reaches curl_getdate, which returns a negative value for a date it
        // cannot read.
        if (c < 0x20 || c > 0x7e) {
            return std::nullopt;
        }
    }
    std::string date(value);
    if (curl_getdate(date.c_str(), nullptr) < 0) {
        return std::nullopt;
    }
    return date;
}

Validator pick_validator(const std::optional<std::string>& entity_tag,
                         const std::optional<std::string>& last_modified) {
    // When both validators are present, the entity tag wins and Last-Modified is ignored.
    if (entity_tag) {
        return {Validator::Kind::EntityTag, *entity_tag};
    }
    if (last_modified) {
        return {Validator::Kind::LastModified, *last_modified};
    }
    return {};
}

} // namespace zorvik
