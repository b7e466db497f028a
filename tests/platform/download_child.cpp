// SPDX-License-Identifier: GPL-3.0-or-later
// A second process for the part-file tests: one download, which the test kills half-way or
// lets run beside its own.
//
// Usage: platform_download_child <url> <target>     exit status 0 when the file was saved

#include "platform/download.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <url> <target>\n", argv[0]);
        return 2;
    }
    const zorvik::DownloadResult result =
        zorvik::download_to_file(argv[1], QString::fromLocal8Bit(argv[2]));
    return result.ok ? 0 : 1;
}
