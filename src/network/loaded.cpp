// SPDX-License-Identifier: GPL-3.0-or-later
// The network part as the program reaches it: libzorvik_network.so, opened ahead on a worker
// thread once a page that goes online is shown (preload_network_part), else on the first call,
// from its place relative to the program's own file (ZORVIK_NETWORK_PART_DIR from the folder
// of /proc/self/exe, in the build tree as once installed), never through LD_LIBRARY_PATH.
// Until it loads, every call fails with why and the next call tries again.
#include "network/network_part.h"

#include "codepage/codepage.h"
#include "platform/shared_library.h"

#include <exception>
#include <filesystem>
#include <future>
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
    void warm_up(const ProxyPolicy& /*policy*/) override {}

private:
    Text why_;
};

// The library, and its part when the library is of this version.
struct OpenedPart final {
    SharedLibrary library;
    NetworkPart* part = nullptr;
};

OpenedPart open_part(const std::string& path) {
    OpenedPart opened{SharedLibrary(path)};
    const auto factory =
        reinterpret_cast<NetworkPartFactory>(opened.library.symbol(kNetworkPartFactory));
    opened.part = factory != nullptr ? factory(kNetworkPartVersion) : nullptr;
    return opened;
}

// The part being opened ahead of its first use. Only the main thread touches the future.
std::future<OpenedPart>& preloading() {
    static std::future<OpenedPart> opening;
    return opening;
}

NetworkPart*& loaded_part() {
    static NetworkPart* loaded = nullptr;
    return loaded;
}

NetworkPart& part() {
    static SharedLibrary library;
    static MissingPart missing;
    NetworkPart*& loaded = loaded_part();
    if (loaded != nullptr) {
        return *loaded;
    }
    const std::string path = part_path();
    OpenedPart opened;
    try {
        opened = preloading().valid() ? preloading().get() : open_part(path);
    } catch (const std::exception&) {
        // Out of memory while it was opened (on the worker, or here): one more try here.
        opened = open_part(path);
    }
    if (!opened.library.ok()) {
        missing.set_why(say("无法加载网络功能所需的 " + opened.library.failed_library() +
                            "，请重新安装 Zorvik。（" + opened.library.error() + "）"));
        return missing;
    }
    if (opened.part == nullptr) {
        missing.set_why(say(std::filesystem::path(path).filename().string() +
                            " 不是本版本 Zorvik 的网络功能库，请重新安装 Zorvik。"));
        return missing;
    }
    opened.part->set_proxy_policy(proxy_policy());
    library = std::move(opened.library);
    loaded = opened.part;
    return *loaded;
}

} // namespace

void set_network_part_path(std::string path) {
    // One being opened from the old place is not the one asked for now.
    if (preloading().valid()) {
        try {
            static_cast<void>(preloading().get());
        } catch (const std::exception&) {
            // Dropped all the same.
        }
    }
    path_for_tests() = std::move(path);
}

WebServices& web_services() {
    return part();
}

SongServices& song_services() {
    return part();
}

void preload_network_part() {
    if (loaded_part() != nullptr || preloading().valid()) {
        return;
    }
    try {
        preloading() =
            std::async(std::launch::async, [path = part_path(), policy = proxy_policy()] {
                OpenedPart opened = open_part(path);
                if (opened.part != nullptr) {
                    opened.part->warm_up(policy);
                }
                return opened;
            });
    } catch (const std::exception&) {
        // No thread (or memory) to spare: the first action opens it, as without a preload.
    }
}

} // namespace zorvik
