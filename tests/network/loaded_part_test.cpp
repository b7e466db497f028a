// SPDX-License-Identifier: GPL-3.0-or-later
// The real network part, opened as the program opens it as the music page is shown: the search
// and the download go through it, under the proxy policy the program chose before it was loaded
// (the part keeps its own copy of the policy, handed over as it loads).
#include "codepage/codepage.h"
#include "music/download_window.h"
#include "music/music_page.h"
#include "music/result_list.h"
#include "music/song_file_name.h"
#include "network/network_part.h"
#include "platform/proxy.h"
#include "platform/ui/timed_notice.h"
#include "support/demo/demo_music_service.h"
#include "support/server/forward_proxy.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

namespace zorvik {
namespace {

using test::DemoMusicService;
using test::ForwardProxy;

bool part_is_mapped() {
    void* handle = ::dlopen(ZORVIK_NETWORK_PART, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        ::dlclose(handle);
    }
    return handle != nullptr;
}

TEST(LoadedPart, SearchesAndSavesThroughTheProgramsProxyPolicy) {
    DemoMusicService service;
    ForwardProxy proxy;
    ASSERT_TRUE(service.ok() && proxy.ok());
    set_network_part_path(ZORVIK_NETWORK_PART);
    // Chosen before the part is loaded, as the program chooses it at start.
    set_proxy_policy({ProxyMode::Address, proxy.url()});
    ASSERT_FALSE(part_is_mapped());

    DownloadState state;
    MusicPage page(state, QString::fromStdString(service.endpoint()));
    // The page on the screen is enough: the part loads while the keyword is typed.
    page.show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!part_is_mapped() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(part_is_mapped()) << "showing the page did not load the network part";
    auto* keyword = page.findChild<QLineEdit*>(QStringLiteral("编辑框4"));
    auto* search = page.findChild<QPushButton*>(QStringLiteral("按钮5"));
    auto* list = page.findChild<ResultList*>(QStringLiteral("超级列表框1"));
    ASSERT_TRUE(keyword && search && list);
    keyword->setText(QStringLiteral("晴天"));
    {
        const ScopedNoticeRecorder notices;
        search->click();
        EXPECT_TRUE(notices.notices().empty()) << ansi_to_utf8(notices.notices().front().text);
    }
    ASSERT_EQ(list->song_count(), test::kDemoPageSongs);
    ASSERT_FALSE(proxy.targets().empty());
    EXPECT_EQ(proxy.targets().front(), service.endpoint());

    const SongHandle song = ResultList::song_of(list->topLevelItem(0));
    ASSERT_NE(song, nullptr);
    state.pending_download_url = song->url;
    state.pending_title = song->title;
    state.pending_author = song->author;
    state.pending_file_name = song_file_name(song->title, song->author);
    state.write_tags = false;
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    DownloadWindow window(state, folder.path());
    window.show();
    const std::size_t proxied_before = proxy.targets().size();
    {
        const ScopedNoticeRecorder notices(kNoticeTimedOut);
        window.findChild<QPushButton*>(QStringLiteral("按钮2"))->click();
        ASSERT_EQ(notices.notices().size(), 1u);
        EXPECT_EQ(ansi_to_utf8(notices.notices().front().text), "下载完毕");
    }
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
    ASSERT_GT(proxy.targets().size(), proxied_before);
    EXPECT_EQ(proxy.targets()[proxied_before], ansi_to_utf8(song->url));
}

} // namespace
} // namespace zorvik
