// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The music-search service is the user's choice. What the user types ("https://host",
// "https://host:port", or a whole address) becomes the endpoint the search posts to, or is
// refused with a message that says why.

#include <QString>

namespace zorvik {

// Longer than any real address; a pasted page of text is refused rather than stored.
inline constexpr int kMaxServiceAddressLength = 2048;

// The path a service answers searches at when the user gives none.
inline constexpr char16_t kDefaultServicePath[] = u"/music";

struct ServiceAddress final {
    // The endpoint to post to (ASCII: the host in its ACE form), empty when refused.
    QString endpoint;
    // Why the text was refused, for the user; empty when accepted.
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// Accepts https, or plain http for a service on this machine (127.0.0.1, ::1, localhost).
// Surrounding blanks are trimmed; an empty path or "/" becomes kDefaultServicePath, any other
// path is kept. Refused: empty text, another scheme, no host, blanks or control characters
// inside, a user name or password, a query or fragment, an invalid port, an over-long text.
ServiceAddress parse_service_address(const QString& typed);

// "host" or "host:port" of an endpoint, as the user reads it in messages.
QString service_host(const QString& endpoint);

// The endpoint as the user reads it: an international host name in its own letters.
QString service_address_for_display(const QString& endpoint);

} // namespace zorvik
