// SPDX-License-Identifier: GPL-3.0-or-later
// A download that broke continues from the bytes it kept, or starts again from zero when the
// server's answer does not fit them; the saved file is always the server's whole file.
#include "platform/download.h"

#include "support/server/range_server.h"
#include "support/server/raw_listener.h"
#include "support/server/test_certs.h"
#include "support/test_files.h"
#include "support/test_text.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using test::names_in;
using test::RangeServer;
using test::read_file;
using test::ServedFile;
using test::utf8;
using Cut = RangeServer::Cut;
using Fault = RangeServer::Fault;

constexpr std::size_t kSize = 200000;
constexpr std::size_t kBreak = 80000;
constexpr char kDate[] = "Wed, 21 Oct 2015 07:28:00 GMT";

// Bytes that differ at every offset, so a file continued at a wrong place shows.
std::string random_body(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string body(size, '\0');
    for (char& c : body) {
        c = static_cast<char>(random() & 0xff);
    }
    return body;
}

Fault cut(Cut how, std::size_t after) {
    return Fault::cut_after(how, after);
}

const std::string kFirst = random_body(kSize, 1);
const std::string kSecond = random_body(kSize, 2);

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

std::set<std::string> part_files_in(const fs::path& folder) {
    std::set<std::string> parts;
    for (const std::string& name : names_in(folder)) {
        if (name.rfind(".zorvik-", 0) == 0) {
            parts.insert(name);
        }
    }
    return parts;
}

// What one try does and what the server saw of it.
struct Try final {
    bool ok;
    // After a failed try: bytes the object keeps.
    std::uint64_t kept;
    // Body bytes the try fetched, and the requests it made.
    std::uint64_t fetched;
    std::size_t requests;
    // The first request's Range and If-Range; empty when absent.
    std::string range;
    std::string if_range;
};

struct BreakCase final {
    const char* name;
    ServedFile file;
    // Queued for the requests, in order, across every try.
    std::vector<Fault> faults;
    // The server's file from the second try on, when it changed.
    std::optional<ServedFile> changed;
    std::vector<Try> tries;
};

const std::string kAt = std::to_string(kBreak);
const std::uint64_t kRest = kSize - kBreak;

std::vector<BreakCase> break_cases() {
    const ServedFile tagged{kFirst, "\"v1\"", kDate, true};
    const ServedFile retagged{kSecond, "\"v2\"", kDate, true};
    const Try breaks{false, kBreak, kBreak, 1, "", ""};
    const Try continues{true, 0, kRest, 1, "bytes=" + kAt + "-", "\"v1\""};
    const Try anew{true, 0, kSize, 1, "bytes=" + kAt + "-", "\"v1\""};
    const Try asks_twice{true, 0, kSize, 2, "bytes=" + kAt + "-", "\"v1\""};
    return {
        {"reset after k bytes", tagged, {cut(Cut::Reset, kBreak)}, {}, {breaks, continues}},
        {"stall time-out", tagged, {cut(Cut::Stall, kBreak)}, {}, {breaks, continues}},
        {"short body", tagged, {cut(Cut::Close, kBreak)}, {}, {breaks, continues}},
        {"a 200 to the range request",
         tagged,
         {cut(Cut::Close, kBreak), Fault::whole_file_instead()},
         {},
         {breaks, anew}},
        {"a 416",
         tagged,
         {cut(Cut::Close, kBreak), Fault::range_refused()},
         {},
         {breaks, asks_twice}},
        {"a 206 elsewhere than asked",
         tagged,
         {cut(Cut::Close, kBreak), Fault::range_from(kBreak - 100)},
         {},
         {breaks, asks_twice}},
        {"a changed ETag, answered with 200",
         tagged,
         {cut(Cut::Close, kBreak)},
         retagged,
         {breaks, anew}},
        {"a changed ETag on a 206 despite If-Range",
         tagged,
         {cut(Cut::Close, kBreak), Fault::if_range_ignored()},
         retagged,
         {breaks, asks_twice}},
        {"no Accept-Ranges",
         {kFirst, "\"v1\"", kDate, false},
         {cut(Cut::Close, kBreak)},
         {},
         {{false, 0, kBreak, 1, "", ""}, {true, 0, kSize, 1, "", ""}}},
        {"Last-Modified only",
         {kFirst, "", kDate, true},
         {cut(Cut::Reset, kBreak)},
         {},
         {breaks, {true, 0, kRest, 1, "bytes=" + kAt + "-", kDate}}},
        {"a weak ETag only",
         {kFirst, "W/\"v1\"", "", true},
         {cut(Cut::Close, kBreak)},
         {},
         {{false, 0, kBreak, 1, "", ""}, {true, 0, kSize, 1, "", ""}}},
        {"a weak ETag and Last-Modified",
         {kFirst, "W/\"v1\"", kDate, true},
         {cut(Cut::Close, kBreak)},
         {},
         {breaks, {true, 0, kRest, 1, "bytes=" + kAt + "-", kDate}}},
        {"no validator",
         {kFirst, "", "", true},
         {cut(Cut::Close, kBreak)},
         {},
         {{false, 0, kBreak, 1, "", ""}, {true, 0, kSize, 1, "", ""}}},
        {"the continued reply breaks too",
         tagged,
         {cut(Cut::Close, kBreak), cut(Cut::Reset, 50000)},
         {},
         {breaks,
          {false, kBreak + 50000, 50000, 1, "bytes=" + kAt + "-", "\"v1\""},
          {true, 0, kRest - 50000, 1, "bytes=" + std::to_string(kBreak + 50000) + "-", "\"v1\""}}},
        {"nothing arrived before the break",
         tagged,
         {cut(Cut::Reset, 0)},
         {},
         {{false, 0, 0, 1, "", ""}, {true, 0, kSize, 1, "", ""}}},
    };
}

class DownloadResumeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.ok()); }
    fs::path target() const { return folder_.path() / "歌曲-歌手.flac"; }

    test::TempDir folder_;
};

TEST_F(DownloadResumeTest, EachBreakEndsInTheServersWholeFile) {
    for (const BreakCase& c : break_cases()) {
        SCOPED_TRACE(c.name);
        fs::remove(target());
        RangeServer server(c.file);
        ASSERT_TRUE(server.ok());
        server.add_faults(c.faults);
        PartialDownload partial;
        DownloadOptions options;
        options.resume = &partial;
        options.stall_timeout_seconds = 1;

        for (std::size_t i = 0; i < c.tries.size(); ++i) {
            SCOPED_TRACE("try " + std::to_string(i + 1));
            const Try& expected = c.tries[i];
            if (i == 1 && c.changed) {
                server.set_file(*c.changed);
            }
            server.clear();

            const DownloadResult result = download_to_file(server.url(), qpath(target()), options);

            EXPECT_EQ(result.ok, expected.ok) << utf8(result.message);
            EXPECT_EQ(result.bytes_fetched, expected.fetched);
            if (expected.requests == 1) {
                // A reply given up after its head may have been written to the socket whole.
                EXPECT_EQ(server.body_bytes_sent(), expected.fetched);
            }
            EXPECT_EQ(partial.kept_bytes(), expected.kept);
            const auto requests = server.requests();
            ASSERT_EQ(requests.size(), expected.requests);
            EXPECT_EQ(requests[0].header("Range"), expected.range);
            EXPECT_EQ(requests[0].header("If-Range"), expected.if_range);
            if (expected.requests > 1) {
                // The new request asks for the whole file.
                EXPECT_EQ(requests[1].header_count("Range"), 0u);
                EXPECT_EQ(requests[1].header_count("If-Range"), 0u);
            }
            EXPECT_EQ(part_files_in(folder_.path()).size(), expected.kept > 0 ? 1u : 0u);
            if (expected.ok) {
                const std::string& whole = c.changed ? c.changed->body : c.file.body;
                EXPECT_TRUE(read_file(target()) == whole) << "the saved file differs";
                EXPECT_EQ(result.bytes_written, whole.size());
                EXPECT_EQ(result.resumed_from,
                          expected.fetched < kSize ? kSize - expected.fetched : 0u);
            } else {
                EXPECT_FALSE(fs::exists(target()));
            }
        }
        EXPECT_TRUE(part_files_in(folder_.path()).empty());
    }
}

// Keeps the bytes of a first try that broke after kBreak bytes of kFirst.
class KeptBytesTest : public DownloadResumeTest {
protected:
    void SetUp() override {
        DownloadResumeTest::SetUp();
        ASSERT_TRUE(server_.ok());
        server_.add_faults({cut(Cut::Close, kBreak)});
        options_.resume = &partial_;
        ASSERT_FALSE(download_to_file(server_.url(), qpath(target()), options_).ok);
        ASSERT_EQ(partial_.kept_bytes(), kBreak);
        EXPECT_EQ(partial_.total_bytes(), std::optional<std::uint64_t>(kSize));
        EXPECT_EQ(partial_.target(), qpath(target()));
        server_.clear();
    }

    RangeServer server_{ServedFile{kFirst, "\"v1\"", "", true}};
    PartialDownload partial_;
    DownloadOptions options_;
};

// A try that never reaches the file (an address refused, an expired address answered 403)
// keeps what was kept; a refreshed address for the same target continues it.
TEST_F(KeptBytesTest, SurviveTriesThatChangeNothingAndContinueUnderANewAddress) {
    int refused_port = 0;
    {
        test::RawListener gone;
        refused_port = gone.port();
    }
    test::RawListener expired(test::RawListener::response(403, "Forbidden", "expired"));
    ASSERT_TRUE(expired.ok());
    for (const std::string& url :
         {"http://127.0.0.1:" + std::to_string(refused_port) + "/song.mp3", expired.url("/s")}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(download_to_file(url, qpath(target()), options_).ok);
        EXPECT_EQ(partial_.kept_bytes(), kBreak);
    }
    // The expired address was asked for the rest of the file too.
    EXPECT_EQ(expired.last_request()->header("Range"), "bytes=" + kAt + "-");

    const DownloadResult result =
        download_to_file(server_.url("/song.mp3?signature=renewed"), qpath(target()), options_);

    ASSERT_TRUE(result.ok) << utf8(result.message);
    EXPECT_EQ(result.bytes_fetched, kRest);
    EXPECT_TRUE(read_file(target()) == kFirst);
    EXPECT_EQ(partial_.kept_bytes(), 0u);
}

// A resumed try follows the redirect rules: a redirect that is refused changes nothing; a hop
// that is followed passes Range and If-Range on.
TEST_F(KeptBytesTest, RedirectsKeepTheirRules) {
    const auto redirect_to = [](const std::string& location) {
        return "HTTP/1.1 302 Found\r\nLocation: " + location +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    };
    test::RawListener refused(redirect_to("ftp://127.0.0.1/song.flac"));
    test::RawListener hop(redirect_to(server_.url("/song.flac?signature=2")));
    ASSERT_TRUE(refused.ok() && hop.ok());

    const DownloadResult bad = download_to_file(refused.url("/song"), qpath(target()), options_);
    EXPECT_EQ(utf8(bad.message), "下载失败：服务器给出的重定向地址无效");
    EXPECT_EQ(partial_.kept_bytes(), kBreak);

    const DownloadResult result = download_to_file(hop.url("/song"), qpath(target()), options_);
    ASSERT_TRUE(result.ok) << utf8(result.message);
    EXPECT_EQ(result.bytes_fetched, kRest);
    EXPECT_EQ(hop.last_request()->header("Range"), "bytes=" + kAt + "-");
    EXPECT_EQ(server_.requests().at(0).header("Range"), "bytes=" + kAt + "-");
    EXPECT_EQ(server_.requests().at(0).header("If-Range"), "\"v1\"");
    EXPECT_TRUE(read_file(target()) == kFirst);
}

// A cancelled try keeps what arrived, like any break; the caller drops it by discarding or
// destroying the object.
TEST_F(KeptBytesTest, ACancelKeepsWhatArrived) {
    server_.add_faults({cut(Cut::Stall, 30000)});
    bool arrived = false;
    options_.progress = [&arrived](std::uint64_t received, std::optional<std::uint64_t>) {
        arrived = arrived || received == kBreak + 30000;
    };
    options_.cancelled = [&arrived] { return arrived; };

    const DownloadResult cancelled = download_to_file(server_.url(), qpath(target()), options_);
    EXPECT_EQ(utf8(cancelled.message), "下载已取消");
    EXPECT_EQ(partial_.kept_bytes(), kBreak + 30000);

    options_.cancelled = {};
    const DownloadResult result = download_to_file(server_.url(), qpath(target()), options_);
    ASSERT_TRUE(result.ok) << utf8(result.message);
    EXPECT_EQ(result.bytes_fetched, kRest - 30000);
    EXPECT_TRUE(read_file(target()) == kFirst);
}

TEST_F(KeptBytesTest, AnotherTargetStartsFromZeroAndDropsThem) {
    const fs::path other = folder_.path() / "别的歌.flac";

    const DownloadResult result = download_to_file(server_.url(), qpath(other), options_);

    ASSERT_TRUE(result.ok) << utf8(result.message);
    EXPECT_EQ(result.bytes_fetched, kSize);
    EXPECT_EQ(server_.requests().at(0).header_count("Range"), 0u);
    EXPECT_EQ(names_in(folder_.path()), std::set<std::string>{other.filename().string()});
}

TEST_F(KeptBytesTest, GoWithTheObjectOrOnDiscard) {
    ASSERT_EQ(part_files_in(folder_.path()).size(), 1u);
    // A download into the same folder meanwhile leaves them: this process holds their lock.
    ASSERT_TRUE(download_to_file(server_.url(), qpath(folder_.path() / "b.flac")).ok);
    EXPECT_EQ(part_files_in(folder_.path()).size(), 1u);

    PartialDownload moved = std::move(partial_);
    EXPECT_EQ(moved.kept_bytes(), kBreak);
    EXPECT_EQ(partial_.kept_bytes(), 0u);
    moved.discard();
    EXPECT_EQ(moved.kept_bytes(), 0u);
    EXPECT_TRUE(part_files_in(folder_.path()).empty());

    server_.add_faults({cut(Cut::Close, kBreak)});
    {
        PartialDownload scoped;
        options_.resume = &scoped;
        ASSERT_FALSE(download_to_file(server_.url(), qpath(target()), options_).ok);
        EXPECT_EQ(part_files_in(folder_.path()).size(), 1u);
    }
    EXPECT_TRUE(part_files_in(folder_.path()).empty());
}

// A window closed while its download runs takes its object with it; the call must not touch
// the object afterwards, and what it had is removed when it ends.
TEST_F(KeptBytesTest, TheObjectMayGoWhileTheCallRuns) {
    auto owned = std::make_unique<PartialDownload>(std::move(partial_));
    server_.add_faults({cut(Cut::Close, 30000)});
    options_.resume = owned.get();
    options_.progress = [&owned](std::uint64_t, std::optional<std::uint64_t>) { owned.reset(); };

    const DownloadResult result = download_to_file(server_.url(), qpath(target()), options_);

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(owned == nullptr);
    EXPECT_TRUE(names_in(folder_.path()).empty());
}

TEST_F(KeptBytesTest, ProgressShowsTheKeptBytesDone) {
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> calls;
    options_.progress = [&calls](std::uint64_t received, std::optional<std::uint64_t> total) {
        calls.emplace_back(received, total);
    };

    ASSERT_TRUE(download_to_file(server_.url(), qpath(target()), options_).ok);

    ASSERT_FALSE(calls.empty());
    for (const auto& [received, total] : calls) {
        EXPECT_GE(received, kBreak);
        EXPECT_EQ(total, std::optional<std::uint64_t>(kSize));
    }
    EXPECT_EQ(calls.back().first, kSize);
}

// The continued file is checked, tagged and put in place like any other: before_commit sees
// the whole file, the cap counts the whole file, a replaced file keeps its permission bits.
TEST_F(KeptBytesTest, TheWholeFileMeetsTheUsualRules) {
    test::write_file(target(), "the old song");
    ASSERT_EQ(::chmod(target().c_str(), 0640), 0);
    std::string seen;
    options_.before_commit = [&seen](const QString& temp, const QString&) {
        seen = read_file(temp.toStdString());
        return CommitPlan{};
    };
    options_.max_body_bytes = kSize - 1;
    const DownloadResult too_large = download_to_file(server_.url(), qpath(target()), options_);
    EXPECT_FALSE(too_large.ok);
    EXPECT_EQ(utf8(too_large.message), "下载失败：文件过大");
    EXPECT_EQ(partial_.kept_bytes(), 0u) << "a file past the cap is no start for another try";
    EXPECT_TRUE(part_files_in(folder_.path()).empty());

    server_.add_faults({cut(Cut::Close, kBreak)});
    options_.max_body_bytes = kSize;
    ASSERT_FALSE(download_to_file(server_.url(), qpath(target()), options_).ok);
    ASSERT_EQ(partial_.kept_bytes(), kBreak);
    const DownloadResult result = download_to_file(server_.url(), qpath(target()), options_);

    ASSERT_TRUE(result.ok) << utf8(result.message);
    EXPECT_EQ(result.bytes_fetched, kRest);
    EXPECT_TRUE(seen == kFirst);
    EXPECT_TRUE(read_file(target()) == kFirst);
    struct stat st {};
    ASSERT_EQ(::stat(target().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A second call with an object a running call uses (a handler nested in the first one's
// event pumping) downloads as if it had none, and leaves the first call's bytes alone.
TEST_F(KeptBytesTest, ANestedCallLeavesABusyObjectAlone) {
    RangeServer second(ServedFile{kFirst, "\"v1\"", "", true});
    ASSERT_TRUE(second.ok());
    const fs::path other = folder_.path() / "nested.flac";
    DownloadOptions nested_options;
    nested_options.resume = &partial_;
    std::optional<DownloadResult> nested;
    bool nesting = false;
    options_.progress = [&](std::uint64_t, std::optional<std::uint64_t>) {
        if (!nesting) {
            nesting = true;
            EXPECT_TRUE(partial_.busy());
            nested = download_to_file(second.url(), qpath(other), nested_options);
        }
    };

    const DownloadResult result = download_to_file(server_.url(), qpath(target()), options_);

    ASSERT_TRUE(nested.has_value());
    EXPECT_TRUE(nested->ok) << utf8(nested->message);
    EXPECT_EQ(nested->bytes_fetched, kSize);
    ASSERT_TRUE(result.ok) << utf8(result.message);
    EXPECT_EQ(result.bytes_fetched, kRest);
    EXPECT_TRUE(read_file(target()) == kFirst);
    EXPECT_TRUE(read_file(other) == kFirst);
    EXPECT_FALSE(partial_.busy());
}

// A 206 nobody asked for is a piece of a file, never a song.
TEST_F(DownloadResumeTest, APartialReplyToAWholeRequestFails) {
    test::RawListener server(test::RawListener::response(
        206, "Partial Content", "piece", {"Content-Range: bytes 0-4/100", "ETag: \"v1\""}));
    ASSERT_TRUE(server.ok());
    PartialDownload partial;
    DownloadOptions options;
    options.resume = &partial;

    const DownloadResult result = download_to_file(server.url("/s"), qpath(target()), options);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(utf8(result.message), "下载失败：服务器返回 206");
    EXPECT_EQ(partial.kept_bytes(), 0u);
    EXPECT_TRUE(names_in(folder_.path()).empty());
}

} // namespace
} // namespace zorvik
