// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/download.h"

#include "codepage/codepage.h"
#include "platform/curl_transfer.h"
#include "platform/proxy.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {
namespace {

std::string errno_reason(int error) {
    switch (error) {
    case ENOSPC:
        return "磁盘空间不足";
    case EDQUOT:
        return "超出磁盘配额";
    case EACCES:
    case EPERM:
        return "没有写入权限";
    case EROFS:
        return "只读文件系统";
    case ENOENT:
        return "文件夹不存在";
    case ENOTDIR:
        return "路径中有一部分不是文件夹";
    case EISDIR:
        return "保存位置是一个文件夹";
    case ENAMETOOLONG:
        return "文件名过长";
    case EFBIG:
        return "文件过大";
    default:
        return std::strerror(error);
    }
}

Text cannot_write(const QString& target, int error) {
    return say("下载失败：无法写入文件 " + ansi_to_utf8(from_qstring(target)) + "（" +
               errno_reason(error) + "）");
}

class FileDescriptor final {
public:
    FileDescriptor() = default;
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and says whether the close succeeded (it can report a late write error).
    bool close_checked() {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// A uniquely named file beside the target, removed when the object ends unless it was
// renamed over the target.
class PartFile final {
public:
    PartFile() = default;
    ~PartFile() {
        fd_.reset();
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // 0 on success, else the errno of the failed attempt.
    int create_in(const std::string& folder) {
        for (int attempt = 0; attempt < 32; ++attempt) {
            unsigned char random[8];
            if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
                return errno != 0 ? errno : EIO;
            }
            static constexpr char hex[] = "0123456789abcdef";
            std::string name = folder + "/.zorvik-";
            for (unsigned char byte : random) {
                name += hex[byte >> 4];
                name += hex[byte & 0x0f];
            }
            name += ".part";
            // 0666 so the finished song gets the user's usual permissions (umask applies).
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                fd_.reset(fd);
                path_ = std::move(name);
                return 0;
            }
            if (errno != EEXIST) {
                return errno;
            }
        }
        return EEXIST;
    }

    // 0 on success, else errno. Handles short writes and interrupted calls.
    int write_all(const char* data, std::size_t size) {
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

    const std::string& path() const { return path_; }

    // Makes the bytes durable (unless told not to), then puts the file in the target's place.
    // 0 or errno.
    int commit(const std::string& target, bool durable = true) {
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
        return 0;
    }

private:
    static constexpr std::uint64_t kWritebackStep = 8u << 20;
    FileDescriptor fd_;
    std::string path_;
    std::uint64_t written_ = 0;
    std::uint64_t flushed_from_ = 0;
};

struct Transfer final {
    PartFile* file = nullptr;
    std::uint64_t max_bytes = 0; // 0: no limit
    bool too_large = false;
    // Also tells when a reply's head broke off (a status line, then the connection closed),
    // which libcurl takes for a complete, empty response: that must not replace a song.
    ResponseHeadWatch watch{kResponseHeadCap};
    std::uint64_t received = 0;
    int write_error = 0;
    bool unreadable_length = false; // of the latest response
    bool chunked = false;
};

size_t note_head(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    const ResponseHeadWatch::Seen seen = transfer->watch.take(line);
    if (seen.kind == ResponseHeadWatch::Line::Status) {
        transfer->unreadable_length = false;
        transfer->chunked = false;
    } else if (seen.kind == ResponseHeadWatch::Line::Field) {
        transfer->unreadable_length =
            transfer->unreadable_length || announces_unreadable_length(line);
        transfer->chunked = transfer->chunked || announces_chunked_body(line);
    }
    return seen.stop ? 0 : line.size();
}

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->max_bytes != 0 && transfer->received + bytes > transfer->max_bytes) {
        transfer->too_large = true;
        return 0;
    }
    if (const int error = transfer->file->write_all(data, bytes); error != 0) {
        transfer->write_error = error;
        return 0; // libcurl stops with CURLE_WRITE_ERROR
    }
    transfer->received += bytes;
    return bytes;
}

std::optional<std::uint64_t> announced_length(CURL* easy) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

Text network_failure(CURLcode code, const char* detail) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return say("下载失败：下载地址无效");
    case CURLE_TOO_MANY_REDIRECTS:
        return say("下载失败：重定向次数过多");
    case CURLE_PARTIAL_FILE:
        return say("下载失败：连接中断，文件不完整");
    default:
        break;
    }
    const char* reason =
        (detail != nullptr && detail[0] != '\0') ? detail : curl_easy_strerror(code);
    return say(std::string("下载失败：网络错误（") + reason + "）");
}

// A write past the file-size limit (ulimit -f) raises SIGXFSZ, which ends the process unless
// it is ignored; ignored, the write fails with EFBIG and is reported like any failed write.
// A handler someone installed on purpose stays.
void ignore_file_size_signal() {
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        ::signal(SIGXFSZ, SIG_IGN);
    }
}

} // namespace

bool is_read_only_file(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // No write bit at all counts even for root, whom access() lets write anything.
    return (st.st_mode & 0222) == 0 || ::access(name.constData(), W_OK) != 0;
}

namespace {

// The target and its folder, as the file system names them.
struct Places final {
    QFileInfo info;
    std::string target;
    std::string folder;
};

// The address and the target checked before anything is created; the reason they cannot be
// used, or nothing.
std::optional<Text> unusable(const std::string& url, const QString& target_path) {
    if (url.empty()) {
        return say("下载失败：下载地址为空");
    }
    if (target_path.isEmpty()) {
        return say("下载失败：保存位置为空");
    }
    if (target_path.endsWith(QLatin1Char('/')) || QFileInfo(target_path).isDir()) {
        return say("下载失败：保存位置是一个文件夹，请写上文件名");
    }
    if (is_read_only_file(target_path)) {
        return say("下载失败：" + ansi_to_utf8(from_qstring(target_path)) +
                   " 是只读文件，不能替换");
    }
    return std::nullopt;
}

void configure(CurlOptions& curl, Transfer& transfer, const curl_slist* headers, char* error_text,
               const DownloadOptions& options) {
    curl.safe_defaults()
        .set(CURLOPT_HTTPGET, 1L)
        .set(CURLOPT_HTTPHEADER, headers)
        .set(CURLOPT_USERAGENT, "Mozilla/5.0 (X11; Linux x86_64) Zorvik")
        .set(CURLOPT_FAILONERROR, 1L)
        .set(CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds)
        .set(CURLOPT_LOW_SPEED_LIMIT, 1L)
        .set(CURLOPT_LOW_SPEED_TIME, options.stall_timeout_seconds)
        // Larger reads mean fewer system calls per megabyte; memory stays fixed.
        .set(CURLOPT_BUFFERSIZE, 256L * 1024L)
        .set(CURLOPT_ERRORBUFFER, error_text)
        .set(CURLOPT_WRITEFUNCTION, &write_body)
        .set(CURLOPT_WRITEDATA, &transfer)
        .set(CURLOPT_HEADERFUNCTION, &note_head)
        .set(CURLOPT_HEADERDATA, &transfer);
}

struct Run final {
    TransferResult outcome;
    bool cancelled = false;
};

// The transfer, reporting progress and asking whether to stop between polls.
Run run(CURL* h, Transfer& transfer, const curl_slist* headers, const DownloadOptions& options) {
    using Clock = std::chrono::steady_clock;
    auto last_report = Clock::now();
    Run run;
    const auto between_polls = [&]() {
        if (options.progress && Clock::now() - last_report >= std::chrono::milliseconds(50)) {
            last_report = Clock::now();
            options.progress(transfer.received, announced_length(h));
        }
        if (options.cancelled && options.cancelled()) {
            run.cancelled = true;
            return true;
        }
        return false;
    };
    run.outcome = perform_following(h, transfer.watch,
                                    {true, options.max_redirects, headers, {}, {}}, between_polls);
    if (options.progress) {
        options.progress(transfer.received, announced_length(h));
    }
    return run;
}

// Why the body in the temporary file may not replace the target; nothing when it may.
std::optional<Text> failure_of(const Run& run, const Transfer& transfer, long status, CURL* h,
                               const char* error_text, const QString& target_path) {
    const CURLcode code = run.outcome.code;
    if (run.cancelled && code == CURLE_ABORTED_BY_CALLBACK) {
        return say("下载已取消");
    }
    // Before anything the reply says: a proxy's refusal is no answer of the server's.
    if (run.outcome.proxy_failure.fault != ProxyFault::None) {
        return say("下载失败：") + proxy_failure_text(run.outcome.proxy_failure);
    }
    if (code == CURLE_WRITE_ERROR && transfer.too_large) {
        return say("下载失败：文件过大");
    }
    if (code == CURLE_WRITE_ERROR && transfer.write_error != 0) {
        return cannot_write(target_path, transfer.write_error);
    }
    if (transfer.watch.over_cap()) {
        return say("下载失败：服务器回复的头部信息过多");
    }
    if (run.outcome.refused == RedirectRefusal::LeavesHttps) {
        return say("下载失败：下载地址从 https 重定向到了不加密的 http 地址，已拒绝");
    }
    if (run.outcome.refused == RedirectRefusal::BadTarget) {
        return say("下载失败：服务器给出的重定向地址无效");
    }
    if (code == CURLE_OK && transfer.watch.head_open()) {
        return network_failure(CURLE_PARTIAL_FILE, nullptr);
    }
    if (code == CURLE_HTTP_RETURNED_ERROR || (code == CURLE_OK && (status < 200 || status > 299))) {
        return say("下载失败：服务器返回 " + std::to_string(status));
    }
    if (code != CURLE_OK) {
        return network_failure(code, error_text);
    }
    // libcurl already reports a body cut short of its Content-Length; asked again here
    // because a partial song must never replace a whole one. A length libcurl could not read
    // leaves nothing to check the body against.
    if (transfer.unreadable_length && !transfer.chunked) {
        return say("下载失败：服务器回复的文件长度无效");
    }
    if (const auto length = announced_length(h); length && *length != transfer.received) {
        return network_failure(CURLE_PARTIAL_FILE, nullptr);
    }
    return std::nullopt;
}

// Lets before_commit look at the finished file and puts it in its place. Fills in `result`.
void commit(PartFile& part, const Places& places, const QString& target_path,
            const DownloadOptions& options, DownloadResult& result) {
    QString final_path = target_path;
    std::string final_target = places.target;
    if (options.before_commit) {
        const CommitPlan plan = options.before_commit(
            QFile::decodeName(QByteArray::fromStdString(part.path())), target_path);
        if (!plan.go_on) {
            result.message = plan.message;
            return;
        }
        if (!plan.target_path.isEmpty() && plan.target_path != target_path) {
            const QFileInfo moved(plan.target_path);
            if (moved.absolutePath() != places.info.absolutePath() || moved.isDir()) {
                result.message = say("下载失败：保存位置无效");
                return;
            }
            if (is_read_only_file(plan.target_path)) {
                result.message = say("下载失败：" + ansi_to_utf8(from_qstring(plan.target_path)) +
                                     " 是只读文件，不能替换");
                return;
            }
            final_path = plan.target_path;
            final_target = QFile::encodeName(moved.absoluteFilePath()).toStdString();
        }
    }
    if (const int error = part.commit(final_target, options.durable); error != 0) {
        result.message = cannot_write(final_path, error);
        return;
    }
    result.saved_path = final_path;
    result.ok = true;
}

} // namespace

DownloadResult download_to_file(const std::string& url, const QString& target_path,
                                const DownloadOptions& options) {
    DownloadResult result;
    if (auto why = unusable(url, target_path)) {
        result.message = std::move(*why);
        return result;
    }
    Places places{QFileInfo(target_path), {}, {}};
    places.target = QFile::encodeName(places.info.absoluteFilePath()).toStdString();
    places.folder = QFile::encodeName(places.info.absolutePath()).toStdString();
    ignore_file_size_signal();

    // The file first: a place that cannot be written fails before any network traffic.
    PartFile part;
    if (const int error = part.create_in(places.folder); error != 0) {
        result.message = cannot_write(target_path, error);
        return result;
    }

    // The handle: the address alone can be refused (too long for libcurl), which is the
    // user's input; anything else refused is ours.
    CurlEasy easy = make_curl_easy();
    CurlSlist headers;
    if (!easy || !append_header(headers, "Cache-Control: no-cache") ||
        !append_header(headers, "Pragma: no-cache")) {
        result.message = say("下载失败：网络组件无法初始化");
        return result;
    }
    CurlOptions curl(easy.get());
    if (!curl.set(CURLOPT_URL, url.c_str()).ok()) {
        result.message = say("下载失败：下载地址无效");
        return result;
    }
    Transfer transfer;
    transfer.file = &part;
    transfer.max_bytes = options.max_body_bytes;
    char error_text[CURL_ERROR_SIZE] = {};
    configure(curl, transfer, headers.get(), error_text, options);
    if (!curl.ok()) {
        result.message = say("下载失败：网络组件无法初始化");
        return result;
    }

    // Run it, then read the outcome.
    const Run outcome = run(easy.get(), transfer, headers.get(), options);
    if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status) != CURLE_OK) {
        result.status = 0; // no response to speak of
    }
    result.bytes_written = transfer.received;
    if (auto why =
            failure_of(outcome, transfer, result.status, easy.get(), error_text, target_path)) {
        result.message = std::move(*why);
        return result;
    }
    commit(part, places, target_path, options, result);
    return result;
}

} // namespace zorvik
