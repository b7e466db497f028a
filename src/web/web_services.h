// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The fetch routines as the pages reach them: through the network part (network/), which
// the program loads on first use, so that libcurl and its kind are not loaded before a page
// goes online. web_services() comes from the network/ target the program is linked with: the
// program opens the shared library; tests link web/ itself.

#include "web/web_fetch_api.h"

namespace zorvik {

class WebServices {
public:
    virtual ~WebServices() = default;

    // web_fetch_api. When the network part cannot be loaded: empty Text, and in `status_text`
    // why, naming the library that is missing.
    // Pumps events: the caller's widget may be gone when this returns.
    virtual Text web_fetch_api(const WebFetchApiArgs& args) = 0;

protected:
    WebServices() = default;
    WebServices(const WebServices&) = default;
    WebServices& operator=(const WebServices&) = default;
};

// Loads the network part on the first call (the program; tests have it linked in). Never
// fails: when the part cannot be loaded, what it returns says so in each call's own failure.
WebServices& web_services();

// Starts opening the network part on a worker thread and returns at once, so that the first
// search or quote of a user who has just opened its page finds it loaded; the first call of
// web_services() or song_services() waits for it. Does nothing once it has been started,
// loaded or where it is linked in. Call from the main thread.
void preload_network_part();

} // namespace zorvik
