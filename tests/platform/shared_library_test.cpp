// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a library: what the dynamic linker could not load is named, whatever the reason.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace zorvik {
namespace {

// Three ways to fail: the path is missing, a library it depends on is missing, or the file is not
// a shared object. Each time failed_library() gives only the file name, error() contains it, and
// symbol() gives nullptr.
TEST(SharedLibrary, NamesTheLibraryThatCouldNotBeLoaded) {
    struct Case {
        const char* what;
        std::string path;
        std::string failed;
    };
    const Case cases[] = {
        {"the library itself is missing", "/nonexistent/zorvik/libzorvik_network.so",
         "libzorvik_network.so"},
        {"a library it needs is missing", ZORVIK_TEST_NEEDS_GONE, "libzorvik_test_gone.so"},
        {"it is no library", "/proc/self/status", "status"},
    };
    for (const Case& c : cases) {
        const SharedLibrary library(c.path);
        EXPECT_FALSE(library.ok()) << c.what;
        EXPECT_EQ(library.failed_library(), c.failed) << c.what << ": " << library.error();
        EXPECT_NE(library.error().find(c.failed), std::string::npos) << c.what;
        EXPECT_EQ(library.symbol("zorvik_network_part"), nullptr) << c.what;
    }
}

TEST(SharedLibrary, FindsItsFunctionsWhileOpenAndMoves) {
    SharedLibrary library(ZORVIK_TEST_GONE);
    ASSERT_TRUE(library.ok()) << library.error();
    EXPECT_TRUE(library.error().empty());
    EXPECT_TRUE(library.failed_library().empty());
    // symbol() returns an untyped address, which is cast to the known signature; the function
    // returns 1.
    const auto gone = reinterpret_cast<int (*)()>(library.symbol("zorvik_test_gone"));
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone(), 1);
    EXPECT_EQ(library.symbol("no_such_function"), nullptr);

    // Moving hands over the open handle, so the source reports not ok and finds no symbols.
    SharedLibrary moved(std::move(library));
    EXPECT_TRUE(moved.ok());
    EXPECT_FALSE(library.ok()); // a moved-from library is closed
    EXPECT_EQ(library.symbol("zorvik_test_gone"), nullptr);
    EXPECT_NE(moved.symbol("zorvik_test_gone"), nullptr);
}

TEST(LibraryNamedIn, TakesTheFileNameOfTheMessagesFirstPart) {
    const std::pair<const char*, const char*> cases[] = {
        {"libcurl.so.4: cannot open shared object file: No such file or directory", "libcurl.so.4"},
        {"/usr/lib/x86_64-linux-gnu/zorvik/libzorvik_network.so: cannot open shared object file: "
         "No such file or directory",
         "libzorvik_network.so"},
        {"/usr/lib/x86_64-linux-gnu/libQt6Qml.so.6: version `Qt_6.9' not found (required by "
         "/usr/lib/x86_64-linux-gnu/zorvik/libzorvik_network.so)",
         "libQt6Qml.so.6"},
        {"no colon here", ""},
        {": nothing before it", ""},
        {"", ""},
    };
    // The name is the file name of the text before the first colon, so for the version error only
    // the first path counts and not the one after "required by"; a message with no colon or
    // nothing before it gives an empty name.
    for (const auto& [message, name] : cases) {
        EXPECT_EQ(library_named_in(message), name) << message;
    }
}

} // namespace
} // namespace zorvik
