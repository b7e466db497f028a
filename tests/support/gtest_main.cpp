// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest main for tests without a QApplication, run without the developer's proxy.
#include "support/proxy_free_environment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    zorvik::test::clear_proxy_environment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
