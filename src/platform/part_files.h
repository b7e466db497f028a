// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Part files: the hidden files a download writes beside its target before it replaces it.
//
// Each is named ".zorvik-<16 lower-case hex digits>.part" and is locked (flock, exclusive)
// by the open file that writes it, for as long as that file is open. The lock ends with the
// process, however it ends (a crash, kill -9, a logout), so the next download into the same
// folder can tell a part file whose writer is gone from one that a running copy of the
// program is writing, and removes only the first.
//
// Why a lock and not a file without a name (O_TMPFILE, then linkat): vfat, exFAT, NFS and
// most FUSE file systems, where music often lives, have no O_TMPFILE, so the lock is needed
// anyway; the tagging step works on a path; and bytes kept for a resume must outlive one call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace zorvik {

// A file descriptor, closed when the object ends.
class FileDescriptor final {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and says whether the close succeeded (it can report a late write error).
    [[nodiscard]] bool close_checked();
    void reset(int fd = -1);
    // Hands the descriptor over to the caller.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// Whether `name` (no folder) is a part file's name.
bool is_part_file_name(std::string_view name);

// A new part file in a folder, open for writing and locked; removed when the object ends
// unless it was put in its target's place.
class PartFile final {
public:
    PartFile() = default;
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // 0 on success, else the errno of the failed attempt. A file system without locks gets
    // an unlocked file, which no clean-up can then take for abandoned (it cannot lock it
    // either).
    [[nodiscard]] int create_in(const std::string& folder);

    // 0 on success, else errno. Handles short writes and interrupted calls.
    [[nodiscard]] int write_all(const char* data, std::size_t size);
    // Empties the file, for a body that starts again from zero. 0 or errno.
    [[nodiscard]] int truncate();

    const std::string& path() const { return path_; }
    // Bytes in the file.
    std::uint64_t size() const { return written_; }
    // The file is still under its name and holds what this object wrote: nobody removed,
    // replaced or changed it meanwhile.
    bool intact() const;

    // Makes the bytes durable (unless told not to), then puts the file in the target's
    // place. 0 or errno.
    [[nodiscard]] int commit(const std::string& target, bool durable = true);

private:
    static constexpr std::uint64_t kWritebackStep = 8u << 20;
    FileDescriptor fd_;
    // The same open file as fd_, so the lock outlasts fd_'s checked close until the rename.
    FileDescriptor lock_;
    std::string path_;
    std::uint64_t written_ = 0;
    std::uint64_t flushed_from_ = 0;
};

// Removes from `folder` the part files whose writer is gone, and nothing else: only a
// regular file (a symbolic link is never followed) of the part-file pattern, owned by this
// process's user, with no other name, that no one holds locked. Any doubt leaves the file
// where it is. Returns how many were removed.
std::size_t remove_abandoned_part_files(const std::string& folder);

} // namespace zorvik
