// SPDX-License-Identifier: GPL-3.0-or-later
// A network part of another version of the program: it loads, and its factory refuses the
// version it is asked for.
extern "C" __attribute__((visibility("default"))) void* zorvik_network_part(const char*) {
    return nullptr;
}
