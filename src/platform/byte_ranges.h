// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a reply says about continuing a download where it stopped: whether the server takes
// byte ranges, which part of the file a 206 carries (Content-Range), and the validator that
// goes back in If-Range. Every value comes from the network: anything not exactly of the
// expected form counts as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// One header line ("Name: value", line end included or not), the value without the blanks
// around it; nullopt for a line without a name and a colon.
struct HeaderField final {
    std::string_view name;
    std::string_view value;
};
std::optional<HeaderField> split_header_line(std::string_view line);

// Decimal digits only (at most 18), as in a Content-Length; nullopt otherwise.
std::optional<std::uint64_t> parse_decimal(std::string_view value);

// "bytes first-last/complete", where complete may be "*".
struct ContentRange final {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> complete_length;
};
// Nullopt for anything else, the "bytes */complete" of a 416 included, and for a range that
// contradicts itself (last before first, or not below the complete length).
std::optional<ContentRange> parse_content_range(std::string_view value);

// An Accept-Ranges value whose list holds "bytes".
bool accepts_byte_ranges(std::string_view value);

// What goes back in If-Range to ask "continue only if the file is still the same".
struct Validator final {
    enum class Kind { None, EntityTag, LastModified };
    Kind kind = Kind::None;
    std::string value;

    bool operator==(const Validator&) const = default;
};

// A strong entity tag, as it may go back in If-Range; nullopt for a weak one (W/"..."), which
// If-Range must not carry, and for a malformed or overlong one.
std::optional<std::string> strong_entity_tag(std::string_view value);
// A Last-Modified date libcurl can read, of printable ASCII only; nullopt otherwise.
std::optional<std::string> usable_last_modified(std::string_view value);

// The validator of a reply: its strong ETag, else its Last-Modified.
Validator pick_validator(const std::optional<std::string>& entity_tag,
                         const std::optional<std::string>& last_modified);

} // namespace zorvik
