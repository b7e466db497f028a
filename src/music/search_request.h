// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One request to the music-search service: a page of results for a keyword and a source,
// and, when it fails, what the user is told. The first search, every further page and an
// expired song's address asked again all go through here, so they send the same request and
// fail with the same words.

#include "music/search_results.h"
#include "platform/automation.h"
#include "text/text.h"

#include <QString>

#include <string>

namespace zorvik {

struct SearchQuery final {
    QString endpoint; // as parse_service_address accepted it
    Text keyword;     // as typed
    std::string type; // "netease" or "kugou"
    int page = 1;
};

struct SearchOutcome final {
    // The service answered with a JSON document; `parse` holds its rows (none when it has no
    // "data" array).
    bool ok = false;
    SearchParse parse;
    // Why it failed, ready for timed_notice: "搜索失败：…" naming the service's host (or the
    // proxy, "代理服务器…", when that is what failed) and how to choose another service.
    // Empty when ok, and when aborted.
    Text failure;
    // Ended by abort(): nothing to tell the user.
    bool aborted = false;
};

// One request that another handler may end while it waits, as a new search ends the paging
// of the old one.
class SearchRequest final {
public:
    explicit SearchRequest(SearchQuery query);
    ~SearchRequest();
    SearchRequest(const SearchRequest&) = delete;
    SearchRequest& operator=(const SearchRequest&) = delete;

    // POSTs the query's form to the service with the headers such services expect and reads
    // the reply. Once only. Pumps events: the caller's widget may be gone when this returns.
    SearchOutcome run();
    // From a handler that runs while run() waits: run() returns soon after, aborted.
    void abort();

private:
    SearchQuery query_;
    ObjectRef request_;
    bool aborted_ = false;
};

// A SearchRequest run to its end. Pumps events: the caller's widget may be gone when this
// returns.
SearchOutcome request_search(const SearchQuery& query);

} // namespace zorvik
