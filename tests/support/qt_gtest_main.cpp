// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest main for tests that need a QApplication: widgets, the event pump, the clipboard.
// They run without the developer's proxy.
#include "support/proxy_free_environment.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    zorvik::test::clear_proxy_environment();
    // Widget tests run without a display unless the caller chose a platform.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
