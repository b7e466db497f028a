// SPDX-License-Identifier: GPL-3.0-or-later
// The network part linked into the executable itself: the tests, the benchmarks and the smoke
// program, which link the layers directly. Nothing is loaded; the calls go straight to the
// code of web/ and music/, and every setting of the layers (the proxy policy, a test's
// stand-ins) is the one they see.
#include "network/network_part.h"

namespace zorvik {
namespace {

NetworkPart& part() {
    return *zorvik_network_part(kNetworkPartVersion);
}

} // namespace

WebServices& web_services() {
    return part();
}

SongServices& song_services() {
    return part();
}

void preload_network_part() {}

} // namespace zorvik
