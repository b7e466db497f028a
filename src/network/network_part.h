// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The network part: libcurl, Qt Qml, libproxy and TagLib, with the code of platform/,
// script/, web/ and music/ that uses them, built as the shared library libzorvik_network.so.
// The program opens it as a page that goes online is first shown, or at the latest on the
// first search, download or quote (loaded.cpp), so its start and
// its idle memory pay for none of it; tests and the other programs that link the layers
// directly have the same code linked in (linked.cpp). The library exports one symbol, the
// factory below: only this interface crosses, never data.

#include "music/song_services.h"
#include "platform/proxy.h"
#include "web/web_services.h"

#include <string>

namespace zorvik {

class NetworkPart : public WebServices, public SongServices {
public:
    // Hands over the program's proxy policy as the part is loaded: the part holds its own
    // copy of platform/, and so of the policy.
    virtual void set_proxy_policy(const ProxyPolicy& policy) = 0;
    // What a first request would otherwise do on the window's thread: libcurl's global state
    // and, when `policy` asks the desktop, libproxy's modules. Called on the thread that
    // opened the part, before any other call.
    virtual void warm_up(const ProxyPolicy& policy) = 0;
};

// The library's file name, and the factory's name and the version it must be given: a library
// of another version of the program is refused, since its interface may differ.
inline constexpr char kNetworkPartFile[] = "libzorvik_network.so";
inline constexpr char kNetworkPartFactory[] = "zorvik_network_part";
inline constexpr char kNetworkPartVersion[] = ZORVIK_VERSION "/1";

using NetworkPartFactory = NetworkPart* (*)(const char* version);

// For tests of the loading (loaded.cpp): the library to open instead of the one beside the
// program; empty brings that one back. A part loaded already stays.
void set_network_part_path(std::string path);

} // namespace zorvik

// The factory: the part, or nullptr when `version` is not kNetworkPartVersion.
extern "C" zorvik::NetworkPart* zorvik_network_part(const char* version);
