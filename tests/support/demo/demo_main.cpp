// SPDX-License-Identifier: GPL-3.0-or-later
// zorvik_demo_music_service [--port N] [--expire-after SECONDS]: the demo music-search service
// on 127.0.0.1, until Ctrl+C. Its first line of output is the address to give Zorvik. With
// --expire-after, the song addresses it hands out answer 403 once that many seconds have
// passed, as a real service's signed addresses do.

#include "support/demo/demo_music_service.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    int port = 0;
    long expire_after = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long wanted = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || wanted < 0 || wanted > 65535) {
                std::fprintf(stderr, "zorvik_demo_music_service: no such port: %s\n", argv[i]);
                return 2;
            }
            port = static_cast<int>(wanted);
        } else if (std::strcmp(argv[i], "--expire-after") == 0 && i + 1 < argc) {
            char* end = nullptr;
            expire_after = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || expire_after < 1 || expire_after > 86400) {
                std::fprintf(stderr,
                             "zorvik_demo_music_service: --expire-after takes 1 to 86400 "
                             "seconds, not %s\n",
                             argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: zorvik_demo_music_service [--port N] "
                                 "[--expire-after SECONDS]\n");
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }

    // Blocked before the server's threads start, so only sigwait below receives them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    zorvik::test::DemoMusicService service(
        zorvik::test::Scheme::Http, port,
        [](const std::string& keyword, const std::string& page) {
            std::printf("收到搜索：%s（第 %s 页）\n", keyword.c_str(), page.c_str());
            std::fflush(stdout);
        },
        std::chrono::seconds(expire_after));
    if (!service.ok()) {
        std::fprintf(stderr, "zorvik_demo_music_service: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("%s\n", service.endpoint().c_str());
    std::printf("演示音乐搜索服务已启动，按 Ctrl+C 停止。在另一个终端运行：\n"
                "    ./scripts/run.sh --music-service %s\n",
                service.endpoint().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop, &received);
    return 0;
}
