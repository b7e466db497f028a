// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/header_cookie.h"

namespace zorvik {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCookieSeparator = "; ";
// "#引号" in GB18030.
constexpr std::string_view kQuotePlaceholder = "#\xD2\xFD\xBA\xC5";

// Works on one byte, so callers pass only bytes that start a character; trail bytes of multi-byte
// characters could fall in a..z.
char upper_ascii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The list trimmed, with a space after a final ";" so that splitting at "; " drops it.
Text tidy_cookie_list(std::string_view list) {
    // Split drops an empty final piece, so "a=1;" becomes "a=1; " and then splits to just ["a=1"].
    Text t = trim(list);
    if (ends_with(t, ";")) {
        t += ' ';
    }
    return t;
}

} // namespace

Text header_line_name(std::string_view line) {
    const int colon = find(line, ":");
    if (colon < 0) {
        return {};
    }
    // find gives a 1-based position, so colon - 1 is the byte count before ":". "Host: x" has
    // colon 5 and name "Host".
    return trim(line.substr(0, static_cast<std::size_t>(colon - 1)));
}

Text header_line_value(std::string_view line) {
    const int colon = find(line, ":");
    if (colon < 0) {
        return {};
    }
    // The 1-based colon position is the 0-based index of the byte after ":", so the value starts
    // right past it.
    return trim(line.substr(static_cast<std::size_t>(colon)));
}

Text normalise_header_block(std::string_view block) {
    TextList kept;
    for (Text& line : split(block, kCrLf)) {
        const int colon = find(line, ":");
        if (colon < 0) {
            continue;
        }
        // A "-" is always a whole character, so the byte after it starts one.
        const auto name_end = static_cast<std::size_t>(colon - 1);
        for (std::size_t i = 0; i < name_end; ++i) {
            if (i == 0 || line[i - 1] == '-') {
                line[i] = upper_ascii(line[i]);
            }
        }
        // The line is moved out of the split result; it is not read again.
        kept.push_back(std::move(line));
    }
    return join(kept, kCrLf);
}

Text capitalise_first(std::string_view text) {
    Text out(text);
    if (!out.empty()) {
        out[0] = upper_ascii(out[0]);
    }
    return out;
}

Text text_before(std::string_view text, std::string_view marker) {
    const int pos = find(text, marker);
    if (pos < 0) {
        return {};
    }
    return Text(text.substr(0, static_cast<std::size_t>(pos - 1)));
}

Text text_between(std::string_view text, std::string_view start_marker,
                  std::string_view end_marker) {
    // Turns the placeholder into a real quote before searching, so callers can name a quote within
    // a marker.
    const Text start = replace_all(start_marker, kQuotePlaceholder, "\"");
    const Text end = replace_all(end_marker, kQuotePlaceholder, "\"");
    const int start_pos = find(text, start);
    if (start_pos < 0) {
        return {};
    }
    // The 1-based position just past the start marker. With "a=[x]" and markers "[" and "]": start
    // 3, from 4, end 5, giving middle(text, 4, 1) = "x".
    const int from = start_pos + static_cast<int>(start.size());
    const int end_pos = find(text, end, from);
    if (end_pos < 0) {
        return {};
    }
    return middle(text, from, end_pos - from);
}

Text set_cookie_item(std::string_view line) {
    if (find(line, ";") < 0) {
        // With no ";" the item is the whole line minus the "Set-Cookie:" prefix, matched in any
        // letter case.
        return trim(replace_all(line, "Set-Cookie:", {}, true));
    }
    return trim(text_between(line, "Set-Cookie:", ";"));
}

Text merge_cookie_lists(Text& sent, std::string_view received) {
    const TextList sent_items = split(tidy_cookie_list(sent), kCookieSeparator);
    TextList working = split(tidy_cookie_list(received), kCookieSeparator);
    // Checked against the growing list: the first sent item of a name wins among the sent
    // ones, and any received item beats them all.
    for (const Text& item : sent_items) {
        if (!cookie_list_has_name(working, cookie_name(item))) {
            working.push_back(item);
        }
    }
    TextList alive;
    for (Text& item : working) {
        // Compares the item's last 8 bytes, so "sid=deleted" drops out whatever its name.
        if (right(item, 8) != "=deleted") {
            alive.push_back(std::move(item));
        }
    }
    // Different values of one name can both survive here, since only byte-exact repeats go.
    Text merged = remove_duplicate_items(join(alive, kCookieSeparator), kCookieSeparator);
    sent = merged;
    return merged;
}

Text cookie_name(std::string_view item) {
    const int eq = find(item, "=");
    // With no "=" the whole item, trimmed, is the name.
    return trim(eq < 0 ? item : item.substr(0, static_cast<std::size_t>(eq - 1)));
}

bool cookie_list_has_name(const TextList& items, std::string_view name) {
    for (const Text& item : items) {
        if (cookie_name(item) == name) {
            return true;
        }
    }
    return false;
}

Text remove_duplicate_items(std::string_view text, std::string_view separator) {
    TextList kept;
    for (Text& piece : split(text, separator)) {
        // Kept pieces are searched linearly, so the cost grows with the square of the piece count.
        if (list_index_of(kept, piece) < 0) {
            kept.push_back(std::move(piece));
        }
    }
    return join(kept, separator);
}

int list_index_of(const TextList& items, std::string_view value) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == value) {
            // Indices are 1-based to match the text layer; 0 never comes back.
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

} // namespace zorvik
