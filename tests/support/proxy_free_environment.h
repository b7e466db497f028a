// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Tests run without the developer's proxy: every spelling of the proxy variables curl and
// libproxy read goes, and libproxy loads no modules, so no desktop proxy setting (GNOME, KDE,
// a PAC file) reaches a request either. CTest does the same for every test
// (tests/CMakeLists.txt); the test mains do it again for a test started by hand. A test that
// wants a proxy sets it itself.

#include <cstdlib>

namespace zorvik::test {

inline constexpr const char* kProxyVariables[] = {
    "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",       "ALL_PROXY",
    "no_proxy",   "NO_PROXY",   "ftp_proxy",   "FTP_PROXY",   "PX_CONFIG_ORDER",
};

// A folder that does not exist: libproxy then has its built-in reading of the environment
// only.
inline constexpr const char* kNoLibproxyModules = "/nonexistent/zorvik-no-libproxy-modules";

inline void clear_proxy_environment() {
    for (const char* name : kProxyVariables) {
        ::unsetenv(name);
    }
    ::setenv("PX_MODULE_PATH", kNoLibproxyModules, 1);
}

} // namespace zorvik::test
