// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/web_text.h"

#include <climits>

namespace zorvik {

// Matches by prefix, then takes the text after the last "name: " in that line. So name "Set"
// matches "Set-Cookie: x", finds no "Set: " and gives empty text.
Text header_value(std::string_view block, std::string_view name) {
    for (const Text& line : split(block, "\r\n")) {
        if (starts_with(line, name)) {
            return text_after(line, Text(name) + ": ");
        }
    }
    return {};
}

Text text_after(std::string_view text, std::string_view delimiter, int start, bool ignore_case) {
    if (delimiter.empty()) {
        return {};
    }
    const auto length = static_cast<long long>(text.size());
    const auto width = static_cast<long long>(delimiter.size());
    int found = -1;
    // INT_MIN is skipped because negating it would overflow. For a negative start, -1 searches
    // from the first byte: on "a=b=c" with "=" it gives "b=c".
    if (start < 0) {
        if (start != INT_MIN) {
            found = find(text, delimiter, -start, ignore_case);
        }
    } else {
        // The last occurrence that ends within the first (length - start) bytes.
        const long long limit = length - start;
        // On "a=b=c" with "=", start 0 has limit 5 and keeps position 4, giving "c". Start 2 has
        // limit 3, keeps position 2, and gives "b=c".
        for (int at = find(text, delimiter, 1, ignore_case); at > 0 && at - 1 + width <= limit;
             at = find(text, delimiter, at + 1, ignore_case)) {
            found = at;
        }
    }
    if (found < 0) {
        return {};
    }
    return Text(text.substr(static_cast<std::size_t>(found - 1 + width)));
}

} // namespace zorvik
