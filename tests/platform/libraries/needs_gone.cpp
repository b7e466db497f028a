// SPDX-License-Identifier: GPL-3.0-or-later
// A library that needs libzorvik_test_gone.so, which the dynamic linker cannot find: loading
// it fails the way the network part fails when libcurl or Qt Qml is missing.
extern "C" int zorvik_test_gone();

extern "C" __attribute__((visibility("default"))) void* zorvik_network_part(const char*) {
    return zorvik_test_gone() != 0 ? nullptr : nullptr;
}
