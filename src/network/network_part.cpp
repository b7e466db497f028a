// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/network_part.h"

#include "music/save_song.h"
#include "music/search_request.h"
#include "platform/curl_transfer.h"
#include "platform/proxy.h"
#include "web/web_fetch_api.h"

#include <cstring>
#include <memory>
#include <utility>

namespace zorvik {
namespace {

// Adapts SearchRequest to the SongSearch interface handed across the library boundary; run and
// abort go straight to the request.
class Search final : public SongSearch {
public:
    explicit Search(SearchQuery query) : request_(std::move(query)) {}

    SearchOutcome run() override { return request_.run(); }
    void abort() override { request_.abort(); }

private:
    SearchRequest request_;
};

class Part final : public NetworkPart {
public:
    // Forwards to the code linked into this library, which holds its own copy of platform/ state.
    Text web_fetch_api(const WebFetchApiArgs& args) override { return zorvik::web_fetch_api(args); }

    std::unique_ptr<SongSearch> search(SearchQuery query) override {
        return std::make_unique<Search>(std::move(query));
    }

    SavedSong save_song_asking_again(SongToSave song, const SongHandle& record,
                                     const SaveSongHooks& hooks) override {
        return zorvik::save_song_asking_again(std::move(song), record, hooks);
    }

    void set_proxy_policy(const ProxyPolicy& policy) override { zorvik::set_proxy_policy(policy); }

    void warm_up(const ProxyPolicy& policy) override {
        // The result is dropped at once; the call is made for what it sets up in libcurl, and
        // libproxy is prepared only when the policy follows the system.
        static_cast<void>(make_curl_easy());
        if (policy.mode == ProxyMode::System) {
            prepare_libproxy();
        }
    }
};

} // namespace
} // namespace zorvik

// extern "C" leaves the name unmangled and default visibility exports it, so it can be looked up
// by the name in kNetworkPartFactory.
extern "C" __attribute__((visibility("default"))) zorvik::NetworkPart*
zorvik_network_part(const char* version) {
    static zorvik::Part part;
    // Every matching call gets the same static Part; a null or different version string gets
    // nullptr.
    return version != nullptr && std::strcmp(version, zorvik::kNetworkPartVersion) == 0 ? &part
                                                                                        : nullptr;
}
