// SPDX-License-Identifier: GPL-3.0-or-later
// Part files: a crashed or killed download leaves one, the next download into the folder
// removes it; one that a running writer holds, and anything that is not the program's own,
// stays.
#include "platform/part_files.h"

#include "platform/download.h"
#include "support/server/test_certs.h"
#include "support/server/test_server.h"
#include "support/test_files.h"
#include "support/test_text.h"

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared by hand for posix_spawn below, which hands the test's own environment to the child.
extern char** environ;

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using test::LocalServer;
using test::names_in;
using test::read_file;
using test::utf8;
using test::write_file;

using namespace std::chrono_literals;

// A name matching the program's part-file pattern, used as the file a crash left behind.
constexpr char kAbandoned[] = ".zorvik-0123456789abcdef.part";

TEST(PartFileName, IsTheProgramsOwnPatternOnly) {
    // The accepted pattern is ".zorvik-", exactly 16 lowercase hex digits, then ".part". Uppercase
    // digits, 15 or 17 digits, a non-hex digit, a missing leading dot, an extra suffix, a short
    // extension, a capitalised prefix and the empty name are all rejected.
    const std::pair<const char*, bool> cases[] = {
        {".zorvik-0123456789abcdef.part", true},
        {".zorvik-ffffffffffffffff.part", true},
        {".zorvik-0123456789ABCDEF.part", false},
        {".zorvik-0123456789abcde.part", false},
        {".zorvik-0123456789abcdef0.part", false},
        {".zorvik-0123456789abcdeg.part", false},
        {"zorvik-0123456789abcdef.part", false},
        {".zorvik-0123456789abcdef.part.mp3", false},
        {".zorvik-0123456789abcdef.par", false},
        {".Zorvik-0123456789abcdef.part", false},
        {"", false},
    };
    for (const auto& [name, ours] : cases) {
        EXPECT_EQ(is_part_file_name(name), ours) << name;
    }
}

// A lock another open file holds on `path`, as another process would: flock locks belong to
// the open file, not to the process.
class HeldLock final {
public:
    // Opens read-only and tries a non-blocking exclusive flock, so construction never waits. held_
    // is false if the open failed or another open file already holds the lock. fd_ is declared
    // before held_, so it is initialised first and held_ can test it.
    explicit HeldLock(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
          held_(fd_.valid() && ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {}
    bool held() const { return held_; }

private:
    FileDescriptor fd_;
    bool held_;
};

// True only if a fresh open file can take the exclusive lock, meaning no other open file held it
// at that moment.
bool lockable(const fs::path& path) {
    return HeldLock(path).held();
}

TEST(PartFile, IsLockedWhileOpenAndGoesUnlessCommitted) {
    test::TempDir folder;
    ASSERT_TRUE(folder.ok());
    std::string path;
    {
        PartFile part;
        // create_in and write_all are expected to return 0 on success.
        ASSERT_EQ(part.create_in(folder.path().string()), 0);
        path = part.path();
        EXPECT_TRUE(is_part_file_name(fs::path(path).filename().string()));
        ASSERT_EQ(part.write_all("abc", 3), 0);
        EXPECT_TRUE(part.intact());
        // The PartFile's own lock makes the probe fail while the file is being written.
        EXPECT_FALSE(lockable(path)) << "a part file being written must be locked";
        // The sweep counts no removals and skips the locked file, though its name matches the
        // pattern.
        EXPECT_EQ(remove_abandoned_part_files(folder.path().string()), 0u);
        EXPECT_TRUE(fs::exists(path));
    }
    // Leaving scope without commit is expected to remove the part file.
    EXPECT_FALSE(fs::exists(path));

    PartFile part;
    ASSERT_EQ(part.create_in(folder.path().string()), 0);
    ASSERT_EQ(part.write_all("song", 4), 0);
    const fs::path target = folder.path() / "song.mp3";
    ASSERT_EQ(part.commit(target.string()), 0);
    EXPECT_EQ(read_file(target), "song");
    // Once committed, the target can be locked again by another open file.
    EXPECT_TRUE(lockable(target)) << "the lock ends with the rename";
    // Only the committed name remains; no part file is left beside it.
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"song.mp3"});
}

// Every kind of entry a folder of songs may hold under or near the pattern: only the
// program's own regular file, of its own user, unlocked, goes.
TEST(AbandonedPartFiles, OnlyTheProgramsOwnUnlockedFilesGo) {
    test::TempDir folder;
    test::TempDir elsewhere;
    ASSERT_TRUE(folder.ok() && elsewhere.ok());
    const fs::path& f = folder.path();
    // Lives outside the folder and is the target of a symlink there, to show the sweep never
    // reaches through a link.
    const fs::path precious = elsewhere.path() / "precious.mp3";
    write_file(precious, "precious");

    write_file(f / kAbandoned, "left by a crash");
    write_file(f / ".zorvik-1111111111111111.part", "being written");
    // This lock stands in for a running writer on that part file.
    const HeldLock writer(f / ".zorvik-1111111111111111.part");
    ASSERT_TRUE(writer.held());
    write_file(f / ".zorvik-0123456789ABCDEF.part", "not our pattern");
    write_file(f / "歌曲-歌手.mp3", "a song");
    // A pattern-named symlink to a file, then one to a folder, a real folder and a FIFO: none is a
    // regular file, so each must stay.
    fs::create_symlink(precious, f / ".zorvik-2222222222222222.part");
    fs::create_symlink(elsewhere.path(), f / ".zorvik-3333333333333333.part");
    fs::create_directory(f / ".zorvik-4444444444444444.part");
    ASSERT_EQ(::mkfifo((f / ".zorvik-5555555555555555.part").c_str(), 0600), 0);
    write_file(f / ".zorvik-6666666666666666.part", "also named elsewhere");
    // A pattern-named regular file that also has a second name; the test expects both names to
    // remain.
    fs::create_hard_link(f / ".zorvik-6666666666666666.part", f / "linked.mp3");
    // Another user's: only root can make one here.
    const fs::path foreign = f / ".zorvik-7777777777777777.part";
    write_file(foreign, "another user's");
    // chown succeeds only as root. Otherwise the file is removed, so the expected listing below
    // still holds.
    if (::chown(foreign.c_str(), 65534, 65534) != 0) {
        fs::remove(foreign);
        std::printf("not root: no file of another user in this run\n");
    }
    // The expected listing after the sweep is everything present now, minus the one abandoned
    // file.
    std::set<std::string> stays = names_in(f);
    stays.erase(kAbandoned);

    // Exactly one entry is removed.
    EXPECT_EQ(remove_abandoned_part_files(f.string()), 1u);

    EXPECT_EQ(names_in(f), stays);
    EXPECT_EQ(read_file(precious), "precious");
    EXPECT_EQ(read_file(f / "linked.mp3"), "also named elsewhere");
    // A folder that does not exist yields zero removals.
    EXPECT_EQ(remove_abandoned_part_files((f / "no-such-folder").string()), 0u);
}

// --- a second process ---------------------------------------------------------------------

// The child program (download_child.cpp) downloading `url` to `target`; killed, if still
// running, when the object ends.
class DownloadChild final {
public:
    // Builds a null-terminated argv whose pointers point into args, which lives until the
    // constructor returns, after the spawn. On a spawn failure pid_ is reset to -1, so started()
    // reports false and the destructor does nothing.
    DownloadChild(const std::string& url, const fs::path& target) {
        std::vector<std::string> args = {ZORVIK_DOWNLOAD_CHILD, url, target.string()};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
    }
    // Kills and reaps a child still running when the object ends, so a failed assertion leaves
    // neither a running download nor a zombie.
    ~DownloadChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Copying is deleted: two copies would both kill and wait on the same pid.
    DownloadChild(const DownloadChild&) = delete;
    DownloadChild& operator=(const DownloadChild&) = delete;

    bool started() const { return pid_ > 0; }
    // The raw wait status.
    int kill_now() { return end(SIGKILL); }
    // end(0) sends no signal and only waits for the child to exit on its own.
    int wait() { return end(0); }

private:
    // Returns the status waitpid filled in, or -1 if it filled nothing. Clearing pid_ stops the
    // destructor from signalling a pid that has already been reaped.
    int end(int signal) {
        int status = -1;
        if (signal != 0) {
            ::kill(pid_, signal);
        }
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    pid_t pid_ = -1;
};

// Names and sizes, as the report shows a folder.
std::map<std::string, std::uintmax_t> listing(const fs::path& folder) {
    // A map, so entries come out sorted by name.
    std::map<std::string, std::uintmax_t> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] = entry.file_size();
    }
    return files;
}

// Prints each entry's size and name for the test log; %ju matches std::uintmax_t.
void show(const char* when, const fs::path& folder) {
    std::printf("%s:\n", when);
    for (const auto& [name, size] : listing(folder)) {
        std::printf("  %10ju  %s\n", size, name.c_str());
    }
}

// The name of a part file in `folder` holding at least `bytes`, once one does; waits on the
// folder until `deadline`.
std::optional<std::string> wait_for_part_file(const fs::path& folder, std::uintmax_t bytes,
                                              std::chrono::steady_clock::time_point deadline) {
    // Polls every 5 ms and returns the first part file, in name order, whose size reaches `bytes`.
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& [name, size] : listing(folder)) {
            if (is_part_file_name(name) && size >= bytes) {
                return name;
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

class SecondProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        ASSERT_TRUE(server_.ok());
        // Set up with kFirstBytes and 120 s, so the child's part file reaches kFirstBytes while
        // its download stays unfinished.
        server_.serve_stall_mid_body("/stalled.flac", kFirstBytes, 120s);
        server_.serve_text("/other.mp3", 200, "another song");
    }
    // Releases the stalled response, so a test that ended early does not leave the server holding
    // it.
    void TearDown() override { server_.release_stalls(); }

    // 300000 bytes: the size the child's part file must reach before a test acts on it.
    static constexpr std::size_t kFirstBytes = 300000;
    test::TempDir folder_;
    LocalServer server_; // plain http: the child trusts no test CA
};

TEST_F(SecondProcessTest, AKilledDownloadLeavesAPartFileTheNextDownloadRemoves) {
    // A song saved earlier under a non-ASCII name; the sweep must leave it alone.
    write_file(folder_.path() / "歌曲-歌手.mp3", "a song saved before");
    DownloadChild child(server_.url("/stalled.flac"), folder_.path() / "被杀死的.flac");
    ASSERT_TRUE(child.started());
    const auto part =
        wait_for_part_file(folder_.path(), kFirstBytes, std::chrono::steady_clock::now() + 120s);
    ASSERT_TRUE(part.has_value()) << "the child never wrote its part file";
    show("while the child downloads", folder_.path());

    // SIGKILL gives the child no chance to clean up, so its part file stays behind.
    const int status = child.kill_now();
    // Checks that the child died from that signal and did not exit by itself first.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    show("after kill -9", folder_.path());
    EXPECT_TRUE(fs::exists(folder_.path() / *part));

    // The next download into the same folder is expected to sweep the abandoned part file.
    const DownloadResult result =
        download_to_file(server_.url("/other.mp3"),
                         QString::fromStdString((folder_.path() / "下一首.mp3").string()));
    show("after the next download into the folder", folder_.path());

    ASSERT_TRUE(result.ok) << utf8(result.message);
    // Only the earlier song and the new one remain; the killed child's part file is gone and its
    // target was never made.
    EXPECT_EQ(names_in(folder_.path()), (std::set<std::string>{"歌曲-歌手.mp3", "下一首.mp3"}));
    EXPECT_EQ(read_file(folder_.path() / "歌曲-歌手.mp3"), "a song saved before");
}

TEST_F(SecondProcessTest, APartFileARunningCopyWritesIsLeftAlone) {
    const fs::path theirs = folder_.path() / "另一个进程的.flac";
    DownloadChild child(server_.url("/stalled.flac"), theirs);
    ASSERT_TRUE(child.started());
    const auto part =
        wait_for_part_file(folder_.path(), kFirstBytes, std::chrono::steady_clock::now() + 120s);
    ASSERT_TRUE(part.has_value()) << "the child never wrote its part file";

    // Runs while the child still holds the lock on its own part file.
    const DownloadResult result = download_to_file(
        server_.url("/other.mp3"), QString::fromStdString((folder_.path() / "我的.mp3").string()));

    ASSERT_TRUE(result.ok) << utf8(result.message);
    // The sweep left the locked part file in place.
    EXPECT_TRUE(fs::exists(folder_.path() / *part));
    // The other copy then finishes its download as if nothing had happened.
    server_.release_stalls();
    // After the stall is released the child is expected to finish and exit with 0.
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The whole body is kFirstBytes + 16 = 300016 generated bytes, so the child's part file stayed
    // intact through the other download.
    EXPECT_EQ(read_file(theirs), LocalServer::generated_body(kFirstBytes + 16));
    // Only the two finished targets remain; both part files are gone.
    EXPECT_EQ(names_in(folder_.path()),
              (std::set<std::string>{theirs.filename().string(), "我的.mp3"}));
}

} // namespace
} // namespace zorvik
