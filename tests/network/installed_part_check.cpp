// SPDX-License-Identifier: GPL-3.0-or-later
// Copied beside the installed program, this opens the network part as the program does, from
// the place relative to its own file, and says whether it could: exit code 0 when the part
// answered a request (a refused connection counts), 1 with why when it did not load.
#include "codepage/codepage.h"
#include "web/web_services.h"

#include <cstdio>
#include <string>

int main() {
    zorvik::Text status;
    static_cast<void>(zorvik::web_services().web_fetch_api(
        {.url = "http://127.0.0.1:1/", .timeout_seconds = 5, .status_text = &status}));
    const std::string said = zorvik::ansi_to_utf8(status);
    if (said.find("无法加载") != std::string::npos ||
        said.find("不是本版本") != std::string::npos) {
        std::fprintf(stderr, "%s\n", said.c_str());
        return 1;
    }
    std::printf("the installed network part answered: %s\n", said.c_str());
    return 0;
}
