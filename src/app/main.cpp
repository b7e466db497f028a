// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"

// Runs the program with the quote endpoints built in.
int main(int argc, char** argv) {
    return zorvik::run_application(argc, argv, zorvik::default_endpoints());
}
