// SPDX-License-Identifier: GPL-3.0-or-later
// A library that is built but never where the dynamic linker looks: what needs_gone.cpp
// needs, so that one cannot be loaded.
extern "C" __attribute__((visibility("default"))) int zorvik_test_gone() {
    return 1;
}
