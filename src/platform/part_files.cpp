// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/part_files.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {
namespace {

constexpr std::string_view kPrefix = ".zorvik-";
constexpr std::string_view kSuffix = ".part";
constexpr std::size_t kHexDigits = 16;

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Closes a directory stream on every path out.
class Directory final {
public:
    explicit Directory(DIR* dir) : dir_(dir) {}
    ~Directory() {
        if (dir_ != nullptr) {
            ::closedir(dir_);
        }
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

// Removes the part file `name` of the folder open as `folder_fd` when its writer is gone.
bool remove_if_abandoned(int folder_fd, const char* name) {
    // O_NOFOLLOW: a symbolic link fails here. O_NONBLOCK: a FIFO named like ours does not
    // hang the open; it is no regular file and stays.
    const FileDescriptor file(
        ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_uid != ::geteuid() || opened.st_nlink != 1) {
        return false;
    }
    // A writer holds its lock from just after creating the file until it is renamed or
    // removed; a lock we cannot take (or a file system without locks) means hands off.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    // The name may have changed hands between the open and the lock.
    struct stat named {};
    if (::fstatat(folder_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(named, opened)) {
        return false;
    }
    // Removed while still locked, so a writer that locks it after us sees it gone.
    return ::unlinkat(folder_fd, name, 0) == 0;
}

} // namespace

bool FileDescriptor::close_checked() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
}

void FileDescriptor::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

bool is_part_file_name(std::string_view name) {
    if (name.size() != kPrefix.size() + kHexDigits + kSuffix.size() ||
        name.substr(0, kPrefix.size()) != kPrefix ||
        name.substr(name.size() - kSuffix.size()) != kSuffix) {
        return false;
    }
    for (const char c : name.substr(kPrefix.size(), kHexDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

PartFile::~PartFile() {
    // Removed before the lock goes, so no clean-up ever sees it unlocked under its name; and
    // only while the name is still this file's.
    struct stat ours {};
    struct stat named {};
    if (!path_.empty() && ::fstat(lock_.get(), &ours) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
        same_file(ours, named)) {
        ::unlink(path_.c_str());
    }
    fd_.reset();
    lock_.reset();
}

int PartFile::create_in(const std::string& folder) {
    for (int attempt = 0; attempt < 32; ++attempt) {
        unsigned char random[kHexDigits / 2];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            return errno != 0 ? errno : EIO;
        }
        static constexpr char hex[] = "0123456789abcdef";
        std::string name = folder + "/" + std::string(kPrefix);
        for (unsigned char byte : random) {
            name += hex[byte >> 4];
            name += hex[byte & 0x0f];
        }
        name += kSuffix;
        // 0666 so the finished song gets the user's usual permissions (umask applies).
        FileDescriptor fd(
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.valid()) {
            if (errno != EEXIST) {
                return errno;
            }
            continue;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                continue; // a clean-up holds it for removal: it is gone in a moment
            }
            // No locks here: such a file is never taken for abandoned either.
        }
        // A clean-up may have removed it between the open and the lock.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) != 0) {
            return errno;
        }
        if (::lstat(name.c_str(), &named) != 0 || !same_file(opened, named)) {
            continue;
        }
        FileDescriptor lock(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!lock.valid()) {
            const int error = errno;
            ::unlink(name.c_str());
            return error;
        }
        fd_.reset(fd.release());
        lock_.reset(lock.release());
        path_ = std::move(name);
        written_ = 0;
        flushed_from_ = 0;
        return 0;
    }
    return EEXIST;
}

int PartFile::write_all(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_.get(), data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        written_ += static_cast<std::uint64_t>(n);
    }
    // Starts writing back what has piled up, so the final flush has little left to wait for.
    // Only a hint: a failure here shows again, and is reported, at the final fdatasync.
    if (written_ - flushed_from_ >= kWritebackStep) {
        (void)::sync_file_range(fd_.get(), static_cast<off_t>(flushed_from_),
                                static_cast<off_t>(written_ - flushed_from_),
                                SYNC_FILE_RANGE_WRITE);
        flushed_from_ = written_;
    }
    return 0;
}

int PartFile::truncate() {
    if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0) {
        return errno;
    }
    written_ = 0;
    flushed_from_ = 0;
    return 0;
}

bool PartFile::intact() const {
    struct stat opened {};
    struct stat named {};
    return fd_.valid() && !path_.empty() && ::fstat(fd_.get(), &opened) == 0 &&
           ::lstat(path_.c_str(), &named) == 0 && same_file(opened, named) &&
           S_ISREG(opened.st_mode) && opened.st_nlink == 1 &&
           static_cast<std::uint64_t>(opened.st_size) == written_ &&
           ::lseek(fd_.get(), 0, SEEK_CUR) == static_cast<off_t>(written_);
}

int PartFile::commit(const std::string& target, bool durable) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        // Replacing a file keeps the permissions its owner gave it, but never a set-user-ID,
        // set-group-ID or sticky bit: those belonged to the old bytes, not to a download.
        if (::fchmod(fd_.get(), existing.st_mode & 0777) != 0) {
            return errno;
        }
    }
    if (durable && ::fdatasync(fd_.get()) != 0) {
        return errno;
    }
    if (!fd_.close_checked()) {
        return errno;
    }
    if (::rename(path_.c_str(), target.c_str()) != 0) {
        return errno;
    }
    path_.clear();
    lock_.reset();
    return 0;
}

std::size_t remove_abandoned_part_files(const std::string& folder) {
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
        return 0;
    }
    // The stream owns folder_fd from here on.
    const Directory dir(::fdopendir(folder_fd));
    if (dir.get() == nullptr) {
        ::close(folder_fd);
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) &&
            is_part_file_name(entry->d_name) && remove_if_abandoned(folder_fd, entry->d_name)) {
            ++removed;
        }
    }
    return removed;
}

} // namespace zorvik
