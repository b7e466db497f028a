// SPDX-License-Identifier: GPL-3.0-or-later
// The network part as the program reaches it: libzorvik_network.so, opened on the first call
// from its place relative to the program's own file (ZORVIK_NETWORK_PART_DIR from the folder
// of /proc/self/exe, in the build tree as once installed), never through LD_LIBRARY_PATH.
// Until it loads, every call fails with why and the next call tries again.
#include "network/network_part.h"

#include "codepage/codepage.h"
#include "platform/shared_library.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace zorvik {
namespace {

std::string& path_for_tests() {
    static std::string path;
    return path;
}

std::string part_path() {
    if (!path_for_tests().empty()) {
        return path_for_tests();
    }
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (program.parent_path() / ZORVIK_NETWORK_PART_DIR / kNetworkPartFile)
        .lexically_normal()
        .string();
}

class FailedSearch final : public SongSearch {
public:
    explicit FailedSearch(Text why) : why_(std::move(why)) {}

    SearchOutcome run() override {
        SearchOutcome outcome;
        outcome.failure = say("搜索失败：") + why_;
        return outcome;
    }
    void abort() override {}

private:
    Text why_;
};

// Stands in while the library cannot be loaded: every call fails with why.
class MissingPart final : public NetworkPart {
public:
    void set_why(Text why) { why_ = std::move(why); }

    Text web_fetch_api(const WebFetchApiArgs& args) override {
        if (args.status_text != nullptr) {
            *args.status_text = why_;
        }
        return {};
    }

    std::unique_ptr<SongSearch> search(SearchQuery /*query*/) override {
        return std::make_unique<FailedSearch>(why_);
    }

    SavedSong save_song_asking_again(SongToSave /*song*/, const SongHandle& /*record*/,
                                     const SaveSongHooks& /*hooks*/) override {
        SavedSong saved;
        saved.message = say("下载失败：") + why_;
        return saved;
    }

    void set_proxy_policy(const ProxyPolicy& /*policy*/) override {}

private:
    Text why_;
};

NetworkPart& part() {
    static SharedLibrary library;
    static NetworkPart* loaded = nullptr;
    static MissingPart missing;
    if (loaded != nullptr) {
        return *loaded;
    }
    const std::string path = part_path();
    SharedLibrary opened(path);
    if (!opened.ok()) {
        missing.set_why(say("无法加载网络功能所需的 " + opened.failed_library() +
                            "，请重新安装 Zorvik。（" + opened.error() + "）"));
        return missing;
    }
    const auto factory = reinterpret_cast<NetworkPartFactory>(opened.symbol(kNetworkPartFactory));
    NetworkPart* const found = factory != nullptr ? factory(kNetworkPartVersion) : nullptr;
    if (found == nullptr) {
        missing.set_why(say(std::filesystem::path(path).filename().string() +
                            " 不是本版本 Zorvik 的网络功能库，请重新安装 Zorvik。"));
        return missing;
    }
    found->set_proxy_policy(proxy_policy());
    library = std::move(opened);
    loaded = found;
    return *loaded;
}

} // namespace

void set_network_part_path(std::string path) {
    path_for_tests() = std::move(path);
}

WebServices& web_services() {
    return part();
}

SongServices& song_services() {
    return part();
}

} // namespace zorvik
