// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/download.h"

#include "support/server/test_server.h"
#include "support/test_files.h"
#include "support/test_text.h"
#include "support/trust_test_ca.h"

#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using test::LocalServer;
using test::names_in;
using test::read_file;
using test::Scheme;
using test::ServerCert;
using test::utf8;
using test::write_file;

// Written before each failure case, so the test can prove that a failed download leaves the file
// byte for byte as it was.
constexpr char kOldContent[] = "the song that was here before";

// path.string() yields the native narrow bytes, and fromStdString reads them as UTF-8, which keeps
// the non-ASCII target name intact.
QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Routes shared by the tests: files of several shapes and the ways a server can let a
// download down.
void add_routes(LocalServer& server) {
    // A 22-byte body (19 text characters plus three control bytes), so any text-mode conversion
    // would show. Its length is the total the progress test expects.
    server.serve_text("/song.mp3", 200, "ID3 small song body\x01\x02\x03", {}, "audio/mpeg");
    server.serve_text("/empty.mp3", 200, "");
    // The body is served without an announced length, so progress reports no total for it.
    server.serve_generated("/chunked.mp3", 300000, true);
    // /hop1 reaches the song through a 302 and then a 301. /loop points at itself, so following it
    // must hit the redirect limit.
    server.serve_redirect("/hop1", 302, "/hop2");
    server.serve_redirect("/hop2", 301, "/song.mp3");
    server.serve_redirect("/loop", 302, "/loop");
    server.serve_text("/missing.mp3", 404, "<html>not found</html>");
    server.serve_text("/broken-server.mp3", 500, "<html>oops</html>");
    // Announces 200000 bytes, sends half, then drops the connection.
    server.on("GET", "/halfway.mp3", LocalServer::cut_short(200000, 100000, "audio/mpeg"));
    // The same without a length: chunks, and no closing chunk.
    server.on("GET", "/halfway-chunked.mp3", [](const httplib::Request&, httplib::Response& res) {
        // The provider is called with the number of bytes already sent. The first call writes
        // 100000 bytes; the call at offset 100000 returns false, ending the body without a closing
        // chunk.
        res.set_chunked_content_provider(
            "audio/mpeg", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= 100000) {
                    return false;
                }
                const std::string piece = LocalServer::generated_body(100000);
                return sink.write(piece.data(), piece.size());
            });
    });
}

// Each test gets a trusted test CA, a fresh temporary folder and an HTTPS server carrying the
// shared routes. Members are built in declaration order and destroyed in reverse.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        ASSERT_TRUE(server_.ok());
        add_routes(server_);
    }

    // A non-ASCII file name, so every path the download handles goes through UTF-8 conversion.
    fs::path target() const { return folder_.path() / "歌曲-歌手.mp3"; }

    // Nothing but the target (when expected) may remain in the folder.
    void expect_folder_holds_only_target() const {
        // Comparing against a one-name set catches any leftover temporary or part file, as well as
        // a missing target.
        EXPECT_EQ(names_in(folder_.path()), std::set<std::string>{target().filename().string()});
    }

    test::TrustTestCa trust_ca_;
    test::TempDir folder_;
    LocalServer server_{Scheme::Https};
};

// Each case checks content, size, status and the no-cache request headers. The /hop1 case reports
// 200 because the status is that of the final reply after the redirects. An empty body must
// replace a 400000-byte file with an empty one.
TEST_F(DownloadTest, SavesExactlyTheServedBytes) {
    struct Case {
        const char* path;
        std::string expected;
        bool existing_file;
    };
    const Case cases[] = {
        {"/song.mp3", "ID3 small song body\x01\x02\x03", false},
        {"/song.mp3", "ID3 small song body\x01\x02\x03", true},
        {"/chunked.mp3", LocalServer::generated_body(300000), false},
        {"/hop1", "ID3 small song body\x01\x02\x03", true},
        {"/empty.mp3", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Removing the target lets the cases without an existing file start from an empty folder.
        fs::remove(target());
        if (c.existing_file) {
            // Longer than some bodies, so a replace that only overwrites would show.
            write_file(target(), std::string(400000, 'x'));
        }
        // Clearing the request log makes last_request refer to this case's request only.
        server_.clear_requests();

        const DownloadResult result = download_to_file(server_.url(c.path), qpath(target()));

        EXPECT_TRUE(result.ok) << utf8(result.message);
        EXPECT_TRUE(result.message.empty());
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.bytes_written, c.expected.size());
        EXPECT_EQ(read_file(target()), c.expected);
        expect_folder_holds_only_target();
        const auto last = server_.last_request();
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->method, "GET");
        EXPECT_EQ(last->header("Cache-Control"), "no-cache");
        EXPECT_EQ(last->header("Pragma"), "no-cache");
    }
}

// A replaced file keeps its permission bits, but a set-user-ID, set-group-ID or sticky bit
// never passes to downloaded bytes.
TEST_F(DownloadTest, KeepsThePermissionBitsOfAReplacedFileAndNothingMore) {
    // Pairs of mode before and after the download. For example, 04755 becomes 0755 (set-user-ID
    // dropped), 06777 becomes 0777 and 01644 becomes 0644 (sticky bit dropped).
    const std::pair<mode_t, mode_t> cases[] = {
        {0640, 0640}, {0755, 0755}, {04755, 0755}, {02775, 0775}, {06777, 0777}, {01644, 0644},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before);
        write_file(target(), kOldContent);
        ASSERT_EQ(::chmod(target().c_str(), before), 0);

        ASSERT_TRUE(download_to_file(server_.url("/song.mp3"), qpath(target())).ok);

        struct stat st {};
        ASSERT_EQ(::stat(target().c_str(), &st), 0);
        // Masking with 07777 compares only the permission and special bits, leaving out the
        // file-type bits.
        EXPECT_EQ(st.st_mode & 07777, after);
        EXPECT_EQ(read_file(target()), "ID3 small song body\x01\x02\x03");
    }
}

// A file nobody may write, or this process may not, is no place for a download: it fails
// before any request, and the file stays.
TEST_F(DownloadTest, AReadOnlyFileIsNeverReplaced) {
    write_file(target(), kOldContent);
    ASSERT_EQ(::chmod(target().c_str(), 0444), 0);
    // A 0444 file counts as read-only, while a missing path and a folder do not.
    EXPECT_TRUE(is_read_only_file(qpath(target())));
    EXPECT_FALSE(is_read_only_file(qpath(folder_.path() / "missing.mp3")));
    EXPECT_FALSE(is_read_only_file(qpath(folder_.path())));

    const DownloadResult result = download_to_file(server_.url("/song.mp3"), qpath(target()));

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(utf8(result.message), "下载失败：" + target().string() + " 是只读文件，不能替换");
    // A request count of zero shows the read-only check runs before any network traffic.
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_EQ(read_file(target()), kOldContent);
    expect_folder_holds_only_target();
}

TEST_F(DownloadTest, FailuresLeaveTheExistingFileAlone) {
    // The port belongs to a server destroyed at the end of the inner scope, so a connection to it
    // is expected to be refused.
    int refused_port = 0;
    {
        LocalServer gone;
        refused_port = gone.port();
    }
    // A certificate outside the trusted test CA makes the TLS handshake fail, which is reported as
    // a network error with status 0.
    LocalServer self_signed(Scheme::Https, ServerCert::SelfSigned);
    self_signed.serve_text("/song.mp3", 200, "untrusted");
    ASSERT_TRUE(self_signed.ok());

    struct Case {
        std::string url;
        std::string message_part;
        long status;
    };
    // The halfway routes report 200 because their head arrived before the cut. /loop reports the
    // 302 it stopped on. Failures before any reply report 0.
    const Case cases[] = {
        {server_.url("/missing.mp3"), "下载失败：服务器返回 404", 404},
        {server_.url("/broken-server.mp3"), "下载失败：服务器返回 500", 500},
        {server_.url("/halfway.mp3"), "下载失败：", 200},
        {server_.url("/halfway-chunked.mp3"), "下载失败：", 200},
        {server_.url("/loop"), "下载失败：重定向次数过多", 302},
        {"http://127.0.0.1:" + std::to_string(refused_port) + "/song.mp3", "下载失败：网络错误（",
         0},
        {self_signed.url("/song.mp3"), "下载失败：网络错误（", 0},
        // Only http and https: a download never reads local files or other schemes.
        {"file:///etc/passwd", "下载失败：下载地址无效", 0},
        {"ftp://127.0.0.1/song.mp3", "下载失败：下载地址无效", 0},
        {"", "下载失败：下载地址为空", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Rewriting the file for each case means every case starts from the old content.
        write_file(target(), kOldContent);

        const DownloadResult result = download_to_file(c.url, qpath(target()));

        EXPECT_FALSE(result.ok);
        EXPECT_NE(utf8(result.message).find(c.message_part), std::string::npos)
            << utf8(result.message);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(read_file(target()), kOldContent);
        expect_folder_holds_only_target();
    }
}

// Even with no old file to protect, a cut-short or error body must leave the folder empty rather
// than saving a partial file.
TEST_F(DownloadTest, PartialBodiesAreNeverSavedEvenWithoutAnOldFile) {
    for (const char* path : {"/halfway.mp3", "/halfway-chunked.mp3", "/missing.mp3"}) {
        SCOPED_TRACE(path);
        const DownloadResult result = download_to_file(server_.url(path), qpath(target()));
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(names_in(folder_.path()).empty());
    }
}

// Each bad save place must fail before any request is made. The final check shows that none of
// them created anything beside a-file.
TEST_F(DownloadTest, BadSavePlacesFailBeforeAnyRequest) {
    write_file(folder_.path() / "a-file", "x");
    struct Case {
        QString path;
        std::string message_part;
    };
    const Case cases[] = {
        {QString(), "下载失败：保存位置为空"},
        {qpath(folder_.path()), "保存位置是一个文件夹"},
        {qpath(folder_.path()) + "/", "保存位置是一个文件夹"},
        {qpath(folder_.path() / "no-such-folder" / "x.mp3"), "无法写入文件"},
        {qpath(folder_.path() / "a-file" / "x.mp3"), "无法写入文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        server_.clear_requests();
        const DownloadResult result = download_to_file(server_.url("/song.mp3"), c.path);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(utf8(result.message).find(c.message_part), std::string::npos)
            << utf8(result.message);
        EXPECT_EQ(server_.request_count(), 0u);
    }
    EXPECT_EQ(names_in(folder_.path()), std::set<std::string>{"a-file"});
}

// Makes a folder refuse new files for its lifetime: by mode for ordinary users, by the
// immutable flag for root (which ignores modes).
class UnwritableFolder final {
public:
    // Root ignores mode bits, so for root the folder is marked immutable through the filesystem
    // flags ioctl instead. active_ is set only when the chosen change took effect.
    explicit UnwritableFolder(const fs::path& folder) : folder_(folder) {
        if (::geteuid() != 0) {
            active_ = ::chmod(folder_.c_str(), 0555) == 0;
            return;
        }
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            active_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
    }
    // The immutable flag is cleared or write permission restored, so the temporary folder can
    // later be removed. For ordinary users the mode is set to 0755, not to the earlier mode.
    ~UnwritableFolder() {
        if (!active_) {
            return;
        }
        if (::geteuid() != 0) {
            ::chmod(folder_.c_str(), 0755);
            return;
        }
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool active() const { return active_; }

private:
    fs::path folder_;
    bool active_ = false;
};

// If a probe file can still be created, the folder could not be made unwritable here, so the test
// skips rather than failing for an unrelated reason.
TEST_F(DownloadTest, UnwritableFolderIsReportedAndTheOldFileKept) {
    write_file(target(), kOldContent);
    UnwritableFolder guard(folder_.path());
    const fs::path probe = folder_.path() / "probe";
    if (const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600); fd >= 0) {
        ::close(fd);
        fs::remove(probe);
        GTEST_SKIP() << "cannot make a folder unwritable here";
    }

    const DownloadResult result = download_to_file(server_.url("/song.mp3"), qpath(target()));

    EXPECT_FALSE(result.ok);
    EXPECT_NE(utf8(result.message).find("下载失败：无法写入文件 " + target().string()),
              std::string::npos)
        << utf8(result.message);
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_EQ(read_file(target()), kOldContent);
    expect_folder_holds_only_target();
}

// Lowers the largest file this process may write (ulimit -f), the way a full disk would stop
// a write. The signal such a write raises keeps its default, which ends the process.
class FileSizeLimit final {
public:
    // SIGXFSZ is reset to its default so that a write past the limit ends the process instead of
    // being ignored. Only the soft limit is lowered, which lets the destructor raise it back.
    explicit FileSizeLimit(rlim_t bytes) {
        previous_handler_ = std::signal(SIGXFSZ, SIG_DFL);
        active_ = ::getrlimit(RLIMIT_FSIZE, &previous_) == 0;
        if (active_) {
            rlimit lowered = previous_;
            lowered.rlim_cur = bytes;
            active_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
        }
    }
    ~FileSizeLimit() {
        if (active_) {
            ::setrlimit(RLIMIT_FSIZE, &previous_);
        }
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    rlimit previous_{};
    bool active_ = false;
    void (*previous_handler_)(int) = SIG_DFL;
};

// Under a file-size limit the write fails with EFBIG and is reported; the process lives on
// (SIGXFSZ used to end it, exit status 153, leaving a hidden ".part" file). Run in a child
// process, so a regression shows as that child's death. Everything the child makes is made
// and removed inside it: it ends with _Exit, which runs no destructors.
TEST(DownloadUnderAFileSizeLimit, TheWriteFailsAndTheOldFileStays) {
    // The threadsafe style re-runs the test binary to start the child, which suits a process that
    // already runs server threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Server and folder live in an inner scope so their destructors run before _Exit. Exit code 2
    // means setup failed, 1 means a check failed and 0 means both checks passed.
    const auto download_under_limit = [] {
        bool reported = false;
        bool kept = false;
        {
            LocalServer server; // plain http: no certificates to leave behind
            test::TempDir folder;
            if (!server.ok() || !folder.ok()) {
                std::_Exit(2);
            }
            server.serve_generated("/big.mp3", 4 * 1024 * 1024);
            const fs::path target = folder.path() / "歌曲-歌手.mp3";
            write_file(target, kOldContent);
            DownloadResult result;
            {
                // A 1 MiB limit against a 4 MiB body. The limit's scope closes before the target
                // is read and the folder cleaned.
                FileSizeLimit limit(1024 * 1024);
                if (!limit.active()) {
                    std::_Exit(2);
                }
                result = download_to_file(server.url("/big.mp3"), qpath(target));
            }
            reported = !result.ok && utf8(result.message) == "下载失败：无法写入文件 " +
                                                                 target.string() + "（文件过大）";
            kept = read_file(target) == kOldContent &&
                   names_in(folder.path()) == std::set<std::string>{target.filename().string()};
        }
        std::_Exit(reported && kept ? 0 : 1);
    };
    // A child killed by SIGXFSZ, or one exiting 1 or 2, fails the exit-code-0 check.
    EXPECT_EXIT(download_under_limit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(DownloadTest, CancelStopsAStalledDownloadAndCleansUp) {
    // The server sends 5000 body bytes and then goes silent for 30 seconds.
    server_.serve_stall_mid_body("/stalled.mp3", 5000, std::chrono::seconds(30));
    write_file(target(), kOldContent);
    // The flag is set by a timer once the first part arrived, so this also shows that events
    // run during the download.
    bool cancel = false;
    std::uint64_t last_received = 0;
    std::optional<std::uint64_t> last_total;
    QTimer watch;
    // The timer fires every 10 ms only if events are pumped while download_to_file runs. cancel
    // latches once 5000 bytes have arrived.
    QObject::connect(&watch, &QTimer::timeout, [&] { cancel = cancel || last_received == 5000; });
    watch.start(10);
    DownloadOptions options;
    options.cancelled = [&cancel] { return cancel; };
    options.progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        last_received = received;
        last_total = total;
    };

    const DownloadResult result =
        download_to_file(server_.url("/stalled.mp3"), qpath(target()), options);
    // Releasing the stall after the call returns lets the server's handler finish before the
    // server is torn down.
    server_.release_stalls();

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(utf8(result.message), "下载已取消");
    EXPECT_EQ(last_received, 5000u);
    // The announced length is 5016 while only 5000 bytes arrive, so progress carries the header's
    // total rather than the bytes received.
    EXPECT_EQ(last_total, std::optional<std::uint64_t>(5016));
    EXPECT_EQ(read_file(target()), kOldContent);
    expect_folder_holds_only_target();
}

TEST_F(DownloadTest, AServerThatFallsSilentIsGivenUp) {
    server_.serve_stall_mid_body("/stalled.mp3", 5000, std::chrono::seconds(30));
    DownloadOptions options;
    // A one-second stall timeout against a 30-second stall, so the download gives up long before
    // the server would go on.
    options.stall_timeout_seconds = 1;

    const DownloadResult result =
        download_to_file(server_.url("/stalled.mp3"), qpath(target()), options);
    server_.release_stalls();

    EXPECT_FALSE(result.ok);
    EXPECT_NE(utf8(result.message).find("下载失败：网络错误（"), std::string::npos);
    EXPECT_TRUE(names_in(folder_.path()).empty());
}

TEST_F(DownloadTest, ProgressKnowsTheTotalOnlyWhenAnnounced) {
    struct Case {
        const char* path;
        std::optional<std::uint64_t> total;
    };
    // 22 is the announced length of /song.mp3. /chunked.mp3 announces none.
    for (const Case& c : {Case{"/song.mp3", 22}, Case{"/chunked.mp3", std::nullopt}}) {
        SCOPED_TRACE(c.path);
        std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> calls;
        DownloadOptions options;
        options.progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
            calls.emplace_back(received, total);
        };
        const DownloadResult result =
            download_to_file(server_.url(c.path), qpath(target()), options);
        ASSERT_TRUE(result.ok);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().first, result.bytes_written);
        EXPECT_EQ(calls.back().second, c.total);
        // Progress never goes backwards. With a plain less-than comparison, equal consecutive
        // values still count as sorted.
        EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; }));
    }
}

// VmRSS is given in kB. stoull skips the leading spaces and stops at " kB", and the result is
// scaled to bytes. The function returns 0 if the line is absent.
std::uint64_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

TEST_F(DownloadTest, ALargeBodyStreamsToDiskWithoutGrowingMemory) {
    // A 256 MiB body, so growth under 32 MiB of resident memory shows the body is streamed to
    // disk.
    constexpr std::size_t kSize = 256u * 1024 * 1024;
    LocalServer plain; // no TLS: the point is the memory, not the cipher
    ASSERT_TRUE(plain.ok());
    plain.serve_generated("/large.mp3", kSize);
    const std::uint64_t before = resident_bytes();
    std::uint64_t peak = before;
    DownloadOptions options;
    // Memory is sampled only at progress calls, so the peak is the highest value seen at those
    // moments.
    options.progress = [&](std::uint64_t, std::optional<std::uint64_t>) {
        peak = std::max(peak, resident_bytes());
    };

    const DownloadResult result =
        download_to_file(plain.url("/large.mp3"), qpath(target()), options);

    ASSERT_TRUE(result.ok) << utf8(result.message);
    EXPECT_EQ(result.bytes_written, kSize);
    // peak starts at before and only grows, so the subtraction cannot wrap.
    EXPECT_LT(peak - before, 32u * 1024 * 1024) << "resident memory grew with the body";
    // Byte i of the body is 'a' + i % 26: compare piece by piece, never the whole file at once.
    std::ifstream in(target(), std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint64_t offset = 0;
    bool same = true;
    // The file is read in 1 MiB blocks while offset counts the bytes checked. On a mismatch offset
    // stays at the first differing byte. The loop ends when a read returns nothing.
    while (same) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        if (in.gcount() <= 0) {
            break;
        }
        for (std::streamsize i = 0; i < in.gcount(); ++i, ++offset) {
            if (block[i] != static_cast<char>('a' + offset % 26)) {
                same = false;
                break;
            }
        }
    }
    EXPECT_TRUE(same) << "first difference at byte " << offset;
    // offset must reach kSize, which also catches a file that is correct but too short.
    EXPECT_EQ(offset, kSize);
}

} // namespace
} // namespace zorvik
