// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A shared library opened with dlopen and closed with the object. What the program loads only
// on first use (network/network_part.h) comes through here, so a library that cannot be
// loaded becomes a value naming what is missing instead of a crash.

#include <string>
#include <string_view>

namespace zorvik {

class SharedLibrary final {
public:
    SharedLibrary() = default;
    // Opens the library at `path` with every symbol bound now and none of them shared with
    // what is loaded already. It stays mapped until the process ends, even once the object
    // has closed it: a thread or an object of its making may outlive the object.
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool ok() const { return handle_ != nullptr; }
    // Why it did not open, in the dynamic linker's words; empty when it opened.
    const std::string& error() const { return error_; }
    // The library the dynamic linker could not load: the library itself, or one it needs
    // ("libcurl.so.4"), by its file name; empty when it opened.
    const std::string& failed_library() const { return failed_library_; }
    // The address of `name`; nullptr when the library has no such symbol or is not open.
    void* symbol(const char* name) const;

private:
    void close();

    void* handle_ = nullptr;
    std::string error_;
    std::string failed_library_;
};

// The file name of the library a message of the dynamic linker is about: its first part,
// before ": " ("/usr/lib/x/libcurl.so.4: cannot open shared object file: ..." gives
// "libcurl.so.4"); empty when there is no such part.
std::string library_named_in(std::string_view dl_error);

} // namespace zorvik
