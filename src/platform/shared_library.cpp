// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace zorvik {

// dlerror() returns the linker's last message or null, so a null falls back to a fixed text;
// failed_library_ is then drawn from that message first.
SharedLibrary::SharedLibrary(const std::string& path) {
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ != nullptr) {
        return;
    }
    const char* why = ::dlerror();
    error_ = why != nullptr ? why : "dlopen failed";
    // Should the message not start with a name, the path itself is fed through the same parser as
    // "path: ", so "/opt/x/libfoo.so" gives "libfoo.so"; an empty path leaves ": ", whose colon at
    // 0 gives empty.
    failed_library_ = library_named_in(error_);
    if (failed_library_.empty()) {
        failed_library_ = library_named_in(path + ": ");
    }
}

SharedLibrary::~SharedLibrary() {
    close();
}

// The source is left with a null handle, so its destructor closes nothing.
SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)),
      failed_library_(std::move(other.failed_library_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    // The guard keeps a self-move from closing the library it holds.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
        failed_library_ = std::move(other.failed_library_);
    }
    return *this;
}

void SharedLibrary::close() {
    if (handle_ != nullptr) {
        ::dlclose(handle_);
        // Cleared so that a later close(), from the destructor or a move assignment, does not call
        // dlclose twice.
        handle_ = nullptr;
    }
}

void* SharedLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

std::string library_named_in(std::string_view dl_error) {
    const std::size_t colon = dl_error.find(": ");
    // A colon at 0 means the message starts with ": " and names nothing.
    if (colon == std::string_view::npos || colon == 0) {
        return {};
    }
    const std::string_view path = dl_error.substr(0, colon);
    // Only the file name is kept: "/usr/lib/libz.so.1" gives "libz.so.1", and a bare "libz.so.1"
    // is kept whole.
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace zorvik
