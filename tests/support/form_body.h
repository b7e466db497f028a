// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reads an application/x-www-form-urlencoded body the way a web service does: fields split at
// "&", name and value at the first "=", "+" as a blank, "%XY" as the byte XY.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik::test {

using FormFields = std::vector<std::pair<std::string, std::string>>;

inline std::string form_decode(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
                   hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The fields in the order they stand in the body.
inline FormFields form_fields(std::string_view body) {
    FormFields fields;
    while (!body.empty()) {
        const std::size_t end = body.find('&');
        const std::string_view field = body.substr(0, end);
        const std::size_t equals = field.find('=');
        fields.emplace_back(form_decode(field.substr(0, equals)),
                            equals == std::string_view::npos
                                ? std::string()
                                : form_decode(field.substr(equals + 1)));
        if (end == std::string_view::npos) {
            break;
        }
        body.remove_prefix(end + 1);
    }
    return fields;
}

// The value of the first field named `name`; empty when there is none.
inline std::string form_value(std::string_view body, std::string_view name) {
    for (const auto& [field, value] : form_fields(body)) {
        if (field == name) {
            return value;
        }
    }
    return {};
}

} // namespace zorvik::test
