// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/download.h"

#include "codepage/codepage.h"
#include "platform/byte_ranges.h"
#include "platform/curl_transfer.h"
#include "platform/kept_download.h"
#include "platform/part_files.h"
#include "platform/proxy.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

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

// What the head of the latest reply said about the file and its ranges.
struct ReplyHead final {
    bool ranges = false;
    std::optional<std::string> entity_tag;
    std::optional<std::string> last_modified;
    std::optional<std::uint64_t> length;
    std::optional<ContentRange> content_range;
    int content_range_lines = 0;
};

// Where a request starts: the whole file (offset 0), or after kept bytes of a known file.
struct ResumeFrom final {
    std::uint64_t offset = 0;
    FileFacts facts;
};

struct Transfer final {
    PartFile* file = nullptr;
    std::uint64_t max_bytes = 0; // 0: no limit
    bool too_large = false;
    // Also tells when a reply's head broke off (a status line, then the connection closed),
    // which libcurl takes for a complete, empty response: that must not replace a song.
    ResponseHeadWatch watch{kResponseHeadCap};
    // Bytes in the file: kept bytes continued, and what arrived after them.
    std::uint64_t received = 0;
    int write_error = 0;
    bool unreadable_length = false; // of the latest response
    bool chunked = false;
    // What the request asked for, and what the latest reply's head said.
    ResumeFrom asked;
    ReplyHead head;
    // The latest reply's body belongs in the file, from body_start on; a body that does not
    // (a 3xx page) is never written.
    bool body_placed = false;
    std::uint64_t body_start = 0;
    // Of the file whose bytes are in `file`.
    FileFacts facts;
    // Body bytes received over the network, every request of the call.
    std::uint64_t fetched = 0;
    // A 416 or a 206 that does not continue the kept bytes: the whole file is asked for anew.
    bool restart_whole = false;
    // A 206 to a request for the whole file: a piece, which is no song.
    bool unasked_part = false;
    // The body arrived whole; whatever happens next, nothing of it is kept for a resume.
    bool complete = false;

    // For one new request for the whole file, after `file` was emptied.
    void start_over() {
        watch = ResponseHeadWatch(kResponseHeadCap);
        received = 0;
        unreadable_length = false;
        chunked = false;
        asked = ResumeFrom();
        head = ReplyHead();
        body_placed = false;
        body_start = 0;
        facts = FileFacts();
        restart_whole = false;
    }
};

void note_range_field(ReplyHead& head, std::string_view line) {
    const std::optional<HeaderField> field = split_header_line(line);
    if (!field) {
        return;
    }
    if (ascii_iequals(field->name, "accept-ranges")) {
        head.ranges = head.ranges || accepts_byte_ranges(field->value);
    } else if (ascii_iequals(field->name, "etag")) {
        head.entity_tag = std::string(field->value);
    } else if (ascii_iequals(field->name, "last-modified")) {
        head.last_modified = std::string(field->value);
    } else if (ascii_iequals(field->name, "content-length")) {
        head.length = parse_decimal(field->value);
    } else if (ascii_iequals(field->name, "content-range")) {
        ++head.content_range_lines;
        head.content_range = parse_content_range(field->value);
    }
}

// A 206 that continues the kept bytes exactly: from where they end to the end of the same
// file. A server that ignores If-Range still shows a changed file by its validator.
bool continues_kept_bytes(const Transfer& t) {
    const ReplyHead& head = t.head;
    if (head.content_range_lines != 1 || !head.content_range) {
        return false;
    }
    const ContentRange& range = *head.content_range;
    if (range.first != t.asked.offset || !range.complete_length ||
        range.last + 1 != *range.complete_length ||
        (t.asked.facts.total && *t.asked.facts.total != *range.complete_length) ||
        (!t.chunked && head.length && *head.length != range.last - range.first + 1)) {
        return false;
    }
    const Validator& kept = t.asked.facts.validator;
    if (kept.kind == Validator::Kind::EntityTag && head.entity_tag &&
        *head.entity_tag != kept.value) {
        return false;
    }
    return !(kept.kind == Validator::Kind::LastModified && head.last_modified &&
             *head.last_modified != kept.value);
}

// Once a reply's head is complete: where its body goes in the file. False stops the
// transfer there.
bool place_body(Transfer& t) {
    const int status = t.watch.status();
    const bool asked_range = t.asked.offset > 0;
    if (status == 416 && asked_range) {
        t.restart_whole = true;
        return false;
    }
    if (status < 200 || status > 299) {
        return true; // a head of 1xx (another follows) or a status the download fails on
    }
    if (status == 206) {
        if (!asked_range) {
            t.unasked_part = true;
            return false;
        }
        if (!continues_kept_bytes(t)) {
            t.restart_whole = true;
            return false;
        }
        t.facts = t.asked.facts;
        t.facts.ranges = true;
        t.facts.total = t.head.content_range->complete_length;
        t.body_start = t.asked.offset;
        t.body_placed = true;
        return true;
    }
    // The whole file, also the answer to an If-Range that no longer matches: from zero.
    if (t.file->size() > 0) {
        if (const int error = t.file->truncate(); error != 0) {
            t.write_error = error;
            return false;
        }
    }
    const ReplyHead& head = t.head;
    t.facts.ranges = head.ranges;
    t.facts.validator = pick_validator(
        head.entity_tag ? strong_entity_tag(*head.entity_tag) : std::nullopt,
        head.last_modified ? usable_last_modified(*head.last_modified) : std::nullopt);
    t.facts.total = t.chunked || t.unreadable_length ? std::nullopt : head.length;
    t.received = 0;
    t.body_start = 0;
    t.body_placed = true;
    return true;
}

size_t note_head(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    const ResponseHeadWatch::Seen seen = transfer->watch.take(line);
    if (seen.kind == ResponseHeadWatch::Line::Status) {
        transfer->unreadable_length = false;
        transfer->chunked = false;
        transfer->head = ReplyHead();
        transfer->body_placed = false;
    } else if (seen.kind == ResponseHeadWatch::Line::Field) {
        transfer->unreadable_length =
            transfer->unreadable_length || announces_unreadable_length(line);
        transfer->chunked = transfer->chunked || announces_chunked_body(line);
        note_range_field(transfer->head, line);
    }
    if (seen.stop) {
        return 0;
    }
    if (seen.kind == ResponseHeadWatch::Line::EndOfHead && !place_body(*transfer)) {
        return 0;
    }
    return line.size();
}

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (!transfer->body_placed) {
        return bytes; // not the file's bytes
    }
    if (transfer->max_bytes != 0 && transfer->received + bytes > transfer->max_bytes) {
        transfer->too_large = true;
        return 0;
    }
    if (const int error = transfer->file->write_all(data, bytes); error != 0) {
        transfer->write_error = error;
        return 0; // libcurl stops with CURLE_WRITE_ERROR
    }
    transfer->received += bytes;
    transfer->fetched += bytes;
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
            options.progress(transfer.received, transfer.facts.total);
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
        options.progress(transfer.received, transfer.facts.total);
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
    if (transfer.unasked_part) {
        return say("下载失败：服务器返回 206");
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
    if (const auto length = announced_length(h);
        length && *length != transfer.received - transfer.body_start) {
        return network_failure(CURLE_PARTIAL_FILE, nullptr);
    }
    // A continued file is checked as a whole, against the complete length of its 206.
    if (transfer.facts.total && *transfer.facts.total != transfer.received) {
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

// The request's own header lines: caches asked not to answer, and the rest of the file when
// kept bytes are continued. False when libcurl could not allocate.
bool request_headers(CurlSlist& headers, const ResumeFrom& from) {
    if (!append_header(headers, "Cache-Control: no-cache") ||
        !append_header(headers, "Pragma: no-cache")) {
        return false;
    }
    return from.offset == 0 ||
           (append_header(headers, "Range: bytes=" + std::to_string(from.offset) + "-") &&
            append_header(headers, "If-Range: " + from.facts.validator.value));
}

// After a first reply that cannot continue the kept bytes: one new request for the whole
// file, on the same handle, into the emptied file. The reason it could not be made, or
// nothing.
std::optional<Text> ask_for_whole_file(CURL* h, const std::string& url, Transfer& transfer,
                                       CurlSlist& headers, const QString& target_path) {
    if (const int error = transfer.file->truncate(); error != 0) {
        transfer.write_error = error;
        return cannot_write(target_path, error);
    }
    transfer.start_over();
    CurlSlist whole;
    if (!request_headers(whole, transfer.asked) ||
        !CurlOptions(h).set(CURLOPT_URL, url.c_str()).set(CURLOPT_HTTPHEADER, whole.get()).ok()) {
        return say("下载失败：网络组件无法初始化");
    }
    headers = std::move(whole);
    return std::nullopt;
}

// The caller's PartialDownload for the length of one call: marked busy, and given back what
// the call keeps. The call holds its own share, so the caller's object may go meanwhile.
class KeptSlot final {
public:
    explicit KeptSlot(PartialDownload* partial) {
        if (partial == nullptr) {
            return;
        }
        std::shared_ptr<KeptDownload> kept = KeptDownloadAccess::share(*partial);
        if (!kept->busy) {
            kept_ = std::move(kept);
            kept_->busy = true;
        }
    }
    ~KeptSlot() {
        if (kept_) {
            kept_->busy = false;
        }
    }
    KeptSlot(const KeptSlot&) = delete;
    KeptSlot& operator=(const KeptSlot&) = delete;

    // The kept bytes when they are for `target` and untouched since, and where the request
    // then starts. Any other kept bytes are removed.
    std::unique_ptr<PartFile> take_for(const std::string& target, ResumeFrom& from) {
        if (!kept_ || !kept_->file) {
            return nullptr;
        }
        std::unique_ptr<PartFile> file = std::move(kept_->file);
        const bool usable = kept_->target == target && file->size() > 0 && file->intact() &&
                            kept_->facts.resumable();
        if (usable) {
            from.offset = file->size();
            from.facts = kept_->facts;
        }
        kept_->clear();
        return usable ? std::move(file) : nullptr;
    }

    // After a call that saved nothing: keeps what `file` holds when it can be continued.
    void keep(std::unique_ptr<PartFile> file, const std::string& target, const QString& target_path,
              const FileFacts& facts) {
        if (!kept_ || file->size() == 0 || !facts.resumable()) {
            return;
        }
        kept_->file = std::move(file);
        kept_->target = target;
        kept_->target_path = target_path;
        kept_->facts = facts;
    }

private:
    std::shared_ptr<KeptDownload> kept_;
};

// A call that saved nothing may keep its bytes for the next try, unless what broke was the
// file itself, its size or the reply's head.
bool worth_keeping(const Transfer& transfer) {
    return !transfer.complete && !transfer.too_large && transfer.write_error == 0 &&
           !transfer.unasked_part && !transfer.watch.over_cap() &&
           !(transfer.unreadable_length && !transfer.chunked);
}

// The request, a second one for the whole file when the first could not continue the kept
// bytes, and the commit. Fills in `result`.
void fetch(const std::string& url, const QString& target_path, const Places& places,
           const DownloadOptions& options, Transfer& transfer, DownloadResult& result) {
    // The handle: the address alone can be refused (too long for libcurl), which is the
    // user's input; anything else refused is ours.
    CurlEasy easy = make_curl_easy();
    CurlSlist headers;
    if (!easy || !request_headers(headers, transfer.asked)) {
        result.message = say("下载失败：网络组件无法初始化");
        return;
    }
    CurlOptions curl(easy.get());
    if (!curl.set(CURLOPT_URL, url.c_str()).ok()) {
        result.message = say("下载失败：下载地址无效");
        return;
    }
    char error_text[CURL_ERROR_SIZE] = {};
    configure(curl, transfer, headers.get(), error_text, options);
    if (!curl.ok()) {
        result.message = say("下载失败：网络组件无法初始化");
        return;
    }

    // Run it, then read the outcome.
    Run outcome = run(easy.get(), transfer, headers.get(), options);
    if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status) != CURLE_OK) {
        result.status = 0; // no response to speak of
    }
    const bool refused_range = transfer.asked.offset > 0 && result.status == 416;
    if (!outcome.cancelled && (transfer.restart_whole || refused_range)) {
        if (auto why = ask_for_whole_file(easy.get(), url, transfer, headers, target_path)) {
            result.message = std::move(*why);
            return;
        }
        error_text[0] = '\0';
        outcome = run(easy.get(), transfer, headers.get(), options);
        if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status) != CURLE_OK) {
            result.status = 0;
        }
    }
    if (auto why =
            failure_of(outcome, transfer, result.status, easy.get(), error_text, target_path)) {
        result.message = std::move(*why);
        return;
    }
    transfer.complete = true;
    commit(*transfer.file, places, target_path, options, result);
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
    // Part files a crashed or killed run left here go before this one is made.
    remove_abandoned_part_files(places.folder);

    KeptSlot slot(options.resume);
    ResumeFrom from;
    std::unique_ptr<PartFile> part = slot.take_for(places.target, from);
    if (!part) {
        // The file first: a place that cannot be written fails before any network traffic.
        part = std::make_unique<PartFile>();
        if (const int error = part->create_in(places.folder); error != 0) {
            result.message = cannot_write(target_path, error);
            return result;
        }
    }

    Transfer transfer;
    transfer.file = part.get();
    transfer.max_bytes = options.max_body_bytes;
    transfer.asked = from;
    transfer.facts = from.facts;
    transfer.received = from.offset;
    fetch(url, target_path, places, options, transfer, result);
    result.bytes_written = part->size();
    result.bytes_fetched = transfer.fetched;
    result.resumed_from = transfer.body_start;
    if (!result.ok && worth_keeping(transfer)) {
        slot.keep(std::move(part), places.target, target_path, transfer.facts);
    }
    return result;
}

} // namespace zorvik
