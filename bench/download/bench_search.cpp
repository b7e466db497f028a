// SPDX-License-Identifier: GPL-3.0-or-later
// The search page's fill step: from the reply's bytes to the rows in 超级列表框1, each holding
// its song, against a QJsonDocument-based fill of a QTreeWidget of the same size in the same
// run.
// Goals: the list filled within 10 ms of a ten-song reply's arrival, within 250 ms of a
// 1000-song reply's.
//
// Usage: bench_search [runs]      (default 15; the median run counts)

#include "common/bench_report.h"
#include "music/result_list.h"
#include "music/search_paging.h"
#include "music/search_results.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What the service sends for a page of `songs` results, short lyrics included.
zorvik::Bytes reply_of(int songs) {
    std::string body = R"({"code":200,"data":[)";
    for (int i = 0; i < songs; ++i) {
        const std::string n = std::to_string(i);
        // Every object after the first gets a leading comma, so the array stays valid JSON: three
        // songs give "{…},{…},{…}".
        body += (i == 0 ? "{" : ",{");
        // Each song's songid is 186000 plus its index, so a ten-song reply carries 186000 to
        // 186009. Titles differ only by the index after them, and every song carries short lyrics.
        body += R"("type":"netease","link":"http://music.example.cn/song?id=)" + n +
                R"(","songid":)" + std::to_string(186000 + i) + R"(,"title":"晴天 )" + n +
                R"(","author":"周杰伦","lrc":"[00:00.00] 晴天\n[00:01.00] 作词：周杰伦",)"
                R"("url":"http://music.example.cn/song/media/outer/url?id=)" +
                n + R"(.mp3","pic":"http://p1.music.example.cn/)" + n + R"(.jpg"})";
    }
    // The array is closed and followed by an empty "error" member, after the "code" member that
    // opened the body.
    body += R"(],"error":""})";
    return zorvik::Bytes(body.begin(), body.end());
}

// The baseline: Qt's own JSON reader filling the same list the same way.
int fill_with_qjson(const zorvik::Bytes& reply, QTreeWidget& list, std::vector<QString>& urls,
                    std::vector<std::pair<QString, QString>>& extras) {
    // All three outputs are emptied first, so every timed run fills from nothing instead of piling
    // rows onto the previous run's.
    list.clear();
    urls.clear();
    extras.clear();
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(
        reinterpret_cast<const char*>(reply.data()), static_cast<qsizetype>(reply.size())));
    // A reply with no "data" array yields an empty array, so nothing is added and 0 is returned.
    const QJsonArray data = doc.object().value(QStringLiteral("data")).toArray();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(data.size());
    for (const QJsonValue& value : data) {
        const QJsonObject song = value.toObject();
        // The number arrives as a double and is truncated toward zero to a qint32 before becoming
        // the third column's text, so 186003 shows as "186003".
        const double id = song.value(QStringLiteral("songid")).toDouble();
        rows.append(
            new QTreeWidgetItem(QStringList{song.value(QStringLiteral("title")).toString(),
                                            song.value(QStringLiteral("author")).toString(),
                                            QString::number(static_cast<qint32>(std::trunc(id)))}));
        // The url, cover and lyrics go into vectors whose index matches the row's, standing for
        // the row data the other fill keeps with each song.
        urls.push_back(song.value(QStringLiteral("url")).toString());
        extras.emplace_back(song.value(QStringLiteral("pic")).toString(),
                            song.value(QStringLiteral("lrc")).toString());
    }
    // All rows are added in one call rather than one at a time.
    list.addTopLevelItems(rows);
    return static_cast<int>(rows.size());
}

template <typename Fill> double median_ms(int runs, Fill fill) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        fill();
        // Only the fill is timed. The painting triggered by processEvents falls outside the
        // measured span.
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // What the window does between two searches: paint the rows it was given.
        QApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    // With the times sorted, index size/2 is the median: 15 runs give index 7, and an even count
    // takes the upper of the two middle values. main never passes fewer than one run, so the
    // vector is never empty.
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // An offscreen platform lets the bench run without a display, while a platform already chosen
    // in the environment is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, which the clamp turns into a single run, as it
    // does for "0" or a negative count.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    zorvik::ResultList list;
    list.resize(296, 223);
    list.show();
    QTreeWidget plain;
    plain.setColumnCount(3);
    plain.resize(296, 223);
    plain.show();
    // One paging object serves every run; each run calls start on it before taking a page.
    zorvik::SearchPaging paging;

    struct Size final {
        int songs;
        double goal_ms;
    };
    const Size sizes[] = {{10, 10.0}, {1000, 250.0}};

    std::printf("search reply to filled list, median of %d runs\n\n", runs);
    std::printf("%8s %10s %12s %14s %8s %10s %8s\n", "songs", "reply KB", "ours ms",
                "QJsonDocument", "ratio", "goal ms", "");
    bool all_met = true;
    for (const Size& size : sizes) {
        const zorvik::Bytes reply = reply_of(size.songs);
        std::vector<QString> baseline_urls;
        std::vector<std::pair<QString, QString>> baseline_extras;
        const double ours = median_ms(runs, [&] {
            // Clearing the list and restarting paging inside the timed step makes every run fill
            // the same first page from an empty list.
            list.clear_songs();
            paging.start({});
            zorvik::SearchParse parse = zorvik::parse_search_reply(reply);
            list.append_songs(paging.take_page(std::move(parse.rows)));
        });
        // This checks the state left by the last run of ours: the song count must match, and the
        // first row must carry its song.
        const bool filled = list.song_count() == size.songs &&
                            zorvik::ResultList::song_of(list.topLevelItem(0)) != nullptr;
        int baseline_rows = 0;
        const double baseline = median_ms(runs, [&] {
            baseline_rows = fill_with_qjson(reply, plain, baseline_urls, baseline_extras);
        });
        // The goal applies to ours alone. The baseline must only produce the right row count, and
        // the ratio is reported but not judged.
        const bool met = filled && baseline_rows == size.songs && ours <= size.goal_ms;
        all_met = all_met && met;
        std::printf("%8d %10.1f %12.3f %14.3f %7.1fx %10.0f %8s\n", size.songs,
                    static_cast<double>(reply.size()) / 1024.0, ours, baseline, ours / baseline,
                    size.goal_ms, filled ? zorvik::bench::verdict(met) : "WRONG");
        zorvik::bench::report("search list filled, " + std::to_string(size.songs) + " songs",
                              zorvik::bench::format("%.3f ms", ours), "QJsonDocument fill",
                              zorvik::bench::format("%.3f ms", baseline), ours / baseline,
                              zorvik::bench::format("<= %.0f ms", size.goal_ms),
                              zorvik::bench::verdict(met));
    }
    // The exit status is 1 if either size missed its goal or filled wrongly.
    return all_met ? 0 : 1;
}
