// SPDX-License-Identifier: GPL-3.0-or-later
// zorvik_demo_music_service [--port N]: the demo music-search service on 127.0.0.1, until
// Ctrl+C. Its first line of output is the address to give Zorvik.

#include "support/demo/demo_music_service.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long wanted = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || wanted < 0 || wanted > 65535) {
                std::fprintf(stderr, "zorvik_demo_music_service: no such port: %s\n", argv[i]);
                return 2;
            }
            port = static_cast<int>(wanted);
        } else {
            std::fprintf(stderr, "usage: zorvik_demo_music_service [--port N]\n");
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }

    // Blocked before the server's threads start, so only sigwait below receives them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    zorvik::test::DemoMusicService service(zorvik::test::Scheme::Http, port,
                                           [](const std::string& keyword) {
                                               std::printf("收到搜索：%s\n", keyword.c_str());
                                               std::fflush(stdout);
                                           });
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
