// SPDX-License-Identifier: GPL-3.0-or-later
// The result list as it grows page by page, and as it is sorted.
//
// Paging stays linear: a page of 50 songs arriving when 4950 are listed (page 100) costs at
// most 1.5 times what the first page costs, from the reply's bytes to the rows, in the
// service's order and sorted by title. Sorting 5000 rows by each column costs at most 3 times
// QTreeWidget::sortItems on the same texts in items without our row data.
//
// Usage: bench_paging [runs]      (default 15; the median run counts)

#include "common/bench_report.h"
#include "music/result_list.h"
#include "music/search_paging.h"
#include "music/search_results.h"

#include <QApplication>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPageSongs = 50;
constexpr int kPages = 100;

// Page `page` of the service's reply: fifty songs whose titles and authors do not come in
// order, each at an address of its own.
zorvik::Bytes reply_of(int page) {
    std::string body = R"({"code":200,"data":[)";
    for (int i = 0; i < kPageSongs; ++i) {
        const int n = (page - 1) * kPageSongs + i;
        const std::string scrambled = std::to_string((n * 7919) % 100003);
        body += (i == 0 ? "{" : ",{");
        body += R"("title":"晴天 )" + scrambled + R"(","author":"歌手 )" + std::to_string(n % 37) +
                R"(","songid":)" + std::to_string(186000 + n) +
                R"(,"url":"http://music.example.cn/song?id=)" + std::to_string(n) +
                R"(.mp3","pic":"","lrc":""})";
    }
    body += R"(],"error":""})";
    return zorvik::Bytes(body.begin(), body.end());
}

double median_ms(int runs, const std::function<void()>& before,
                 const std::function<void()>& timed) {
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        before();
        const auto start = Clock::now();
        timed();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::nth_element(ms.begin(), ms.begin() + runs / 2, ms.end());
    return ms[static_cast<std::size_t>(runs / 2)];
}

// What the page does when a page of results arrives.
void take(const zorvik::Bytes& reply, zorvik::SearchPaging& paging, zorvik::ResultList& list) {
    zorvik::SearchParse parse = zorvik::parse_search_reply(reply);
    list.append_songs(paging.take_page(std::move(parse.rows)));
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    std::vector<zorvik::Bytes> replies;
    for (int page = 1; page <= kPages; ++page) {
        replies.push_back(reply_of(page));
    }
    zorvik::ResultList list;
    list.resize(296, 223);
    list.show();
    zorvik::SearchPaging paging;

    bool all_met = true;
    std::printf("a page of %d songs from the reply to the rows, median of %d runs\n\n", kPageSongs,
                runs);
    std::printf("%-18s %12s %14s %8s %8s\n", "order", "page 1 ms", "page 100 ms", "ratio", "");
    for (const int sort_column : {-1, 0}) {
        const auto start_over = [&] {
            list.clear_songs();
            paging.start({});
            if (sort_column >= 0) {
                list.sort_by(sort_column, Qt::AscendingOrder);
            }
        };
        const double first =
            median_ms(runs, start_over, [&] { take(replies.front(), paging, list); });
        const double hundredth = median_ms(
            runs,
            [&] {
                start_over();
                for (int page = 1; page < kPages; ++page) {
                    take(replies[static_cast<std::size_t>(page - 1)], paging, list);
                }
            },
            [&] { take(replies.back(), paging, list); });
        const bool complete = list.song_count() == kPages * kPageSongs;
        const double ratio = hundredth / first;
        const bool met = complete && ratio <= 1.5;
        all_met = all_met && met;
        const char* order = sort_column < 0 ? "service's order" : "sorted by title";
        std::printf("%-18s %12.3f %14.3f %7.2fx %8s\n", order, first, hundredth, ratio,
                    complete ? zorvik::bench::verdict(met) : "WRONG");
        zorvik::bench::report(std::string("page 100 of 50 songs appended, ") + order,
                              zorvik::bench::format("%.3f ms", hundredth), "page 1 appended",
                              zorvik::bench::format("%.3f ms", first), ratio, "<= 1.50x",
                              zorvik::bench::verdict(met));
    }

    // The same 5000 rows in a plain QTreeWidget, texts only.
    QTreeWidget plain;
    plain.setColumnCount(3);
    plain.resize(296, 223);
    plain.show();
    QList<QTreeWidgetItem*> items;
    for (int row = 0; row < list.song_count(); ++row) {
        const QTreeWidgetItem* ours = list.topLevelItem(row);
        items.append(new QTreeWidgetItem(QStringList{ours->text(0), ours->text(1), ours->text(2)}));
    }
    plain.addTopLevelItems(items);

    std::printf("\nsorting %d rows, median of %d runs\n\n", list.song_count(), runs);
    std::printf("%-8s %12s %16s %8s %8s\n", "column", "ours ms", "sortItems ms", "ratio", "");
    for (int column = 0; column < 3; ++column) {
        Qt::SortOrder order = Qt::DescendingOrder;
        const auto flip = [&order] {
            order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        };
        const double ours = median_ms(runs, flip, [&] { list.sort_by(column, order); });
        const double baseline = median_ms(runs, flip, [&] { plain.sortItems(column, order); });
        const double ratio = ours / baseline;
        const bool met = ratio <= 3.0;
        all_met = all_met && met;
        std::printf("%-8d %12.3f %16.3f %7.2fx %8s\n", column, ours, baseline, ratio,
                    zorvik::bench::verdict(met));
        zorvik::bench::report("sort 5000 rows by column " + std::to_string(column),
                              zorvik::bench::format("%.3f ms", ours), "QTreeWidget::sortItems",
                              zorvik::bench::format("%.3f ms", baseline), ratio, "<= 3.00x",
                              zorvik::bench::verdict(met));
    }
    return all_met ? 0 : 1;
}
