// SPDX-License-Identifier: GPL-3.0-or-later
// The reply values a resume rests on, from arbitrary bytes: an accepted Content-Range is
// consistent, and a validator accepted for If-Range can go back in a header line unchanged.
#include "platform/byte_ranges.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool fits_in_a_header(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    if (const auto range = zorvik::parse_content_range(value)) {
        if (range->last < range->first ||
            (range->complete_length && range->last >= *range->complete_length)) {
            std::abort();
        }
    }
    if (const auto tag = zorvik::strong_entity_tag(value)) {
        if (tag->size() < 2 || tag->front() != '"' || tag->back() != '"' ||
            !fits_in_a_header(*tag)) {
            std::abort();
        }
    }
    if (const auto date = zorvik::usable_last_modified(value)) {
        if (date->empty() || !fits_in_a_header(*date)) {
            std::abort();
        }
    }
    if (const auto field = zorvik::split_header_line(value)) {
        if (field->name.empty() || field->name.find(':') != std::string_view::npos) {
            std::abort();
        }
    }
    static_cast<void>(zorvik::parse_decimal(value));
    static_cast<void>(zorvik::accepts_byte_ranges(value));
    return 0;
}
