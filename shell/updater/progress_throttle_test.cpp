/*
 * Drives ProgressThrottle with made-up times, so the tests neither sleep nor depend on the
 * machine's speed. The run helper plays a list of chunks through add, finishes with take as a
 * download would, and returns the reports for comparison. The table also checks that the reported
 * bytes add up to the received ones. The last test calls the throttle directly to see how take and
 * add share one interval.
 */
#include "progress_throttle.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace talvorin::updater;
using namespace std::chrono_literals;

namespace {

struct Chunk {
    int at_ms;
    std::uint64_t length;
};

struct Report {
    int at_ms;
    std::uint64_t length;
    // Lets whole vectors of reports be compared with EXPECT_EQ.
    bool operator==(Report const&) const = default;
};

// Feeds the chunks, then ends the download at `end_ms`.
std::vector<Report> run(std::vector<Chunk> const& chunks, int end_ms)
{
    auto const start = ProgressThrottle::Clock::time_point {};
    ProgressThrottle throttle;
    std::vector<Report> reports;
    for (auto const& chunk : chunks)
        if (auto bytes = throttle.add(chunk.length, start + std::chrono::milliseconds(chunk.at_ms)))
            reports.push_back({ chunk.at_ms, *bytes });
    // The final take ignores the interval, so the last report may follow the previous one by less
    // than 50 ms.
    if (auto rest = throttle.take(start + std::chrono::milliseconds(end_ms)))
        reports.push_back({ end_ms, *rest });
    return reports;
}

struct ThrottleCase {
    char const* name;
    std::vector<Chunk> chunks;
    int end_ms;
    std::vector<Report> expected;
};

class Throttle : public testing::TestWithParam<ThrottleCase> { };

TEST_P(Throttle, ReportsEveryByteOnceAtMostTwentyTimesASecond)
{
    auto const& param = GetParam();
    auto reports = run(param.chunks, param.end_ms);
    EXPECT_EQ(reports, param.expected);
    auto received = std::accumulate(param.chunks.begin(), param.chunks.end(), std::uint64_t { 0 },
        [](std::uint64_t sum, Chunk const& c) { return sum + c.length; });
    auto reported = std::accumulate(reports.begin(), reports.end(), std::uint64_t { 0 },
        [](std::uint64_t sum, Report const& r) { return sum + r.length; });
    EXPECT_EQ(reported, received);
    // The last report is left out because it may come early. Writing i + 1 < size() also avoids
    // the unsigned wrap that size() - 1 would give for an empty list.
    for (std::size_t i = 1; i + 1 < reports.size(); ++i)
        EXPECT_GE(reports[i].at_ms - reports[i - 1].at_ms, 50) << "report " << i;
}

// In the burst case the first chunk is reported at once. Those at 1, 2 and 49 ms are held, and the
// one at exactly 50 ms releases 2 + 3 + 4 + 5 = 14 bytes. The chunks at 51 and 70 ms wait for the
// end, which reports 13.
INSTANTIATE_TEST_SUITE_P(Downloads, Throttle,
    testing::Values(
        ThrottleCase { "one_chunk", { { 0, 300 } }, 1, { { 0, 300 } } },
        ThrottleCase { "slow_chunks_pass_through", { { 0, 10 }, { 60, 20 }, { 200, 30 } }, 201,
            { { 0, 10 }, { 60, 20 }, { 200, 30 } } },
        ThrottleCase { "a_burst_is_coalesced_and_the_rest_reported_at_the_end",
            { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 49, 4 }, { 50, 5 }, { 51, 6 }, { 70, 7 } }, 80,
            { { 0, 1 }, { 50, 14 }, { 80, 13 } } },
        ThrottleCase { "empty_chunks_report_nothing", { { 0, 0 }, { 10, 0 } }, 20, {} },
        ThrottleCase { "nothing_held_back_means_no_final_report", { { 0, 5 }, { 100, 5 } }, 101,
            { { 0, 5 }, { 100, 5 } } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(Throttle, AFloodOfChunksBecomesTwentyReportsASecond)
{
    // 1,000 chunks of 16 KiB a second for two seconds.
    std::vector<Chunk> chunks;
    for (int at = 0; at < 2000; ++at)
        chunks.push_back({ at, 16384 });
    // Reports fall at 0, 50 and so on up to 1950 ms, which is 40, and the end adds one more.
    auto reports = run(chunks, 2000);
    EXPECT_EQ(reports.size(), 41u); // one every 50 ms, plus the rest at the end
    // The chunks from 1951 to 1999 ms are still held at the end, which makes 49.
    EXPECT_EQ(reports.back(), (Report { 2000, 49 * 16384 }));
}

TEST(Throttle, TakeStartsANewInterval)
{
    auto const start = ProgressThrottle::Clock::time_point {};
    ProgressThrottle throttle;
    EXPECT_EQ(throttle.add(1, start), 1u);
    EXPECT_FALSE(throttle.add(2, start + 10ms).has_value());
    EXPECT_TRUE(throttle.holds_bytes());
    EXPECT_EQ(throttle.take(start + 50ms), 2u); // a timer fired
    EXPECT_FALSE(throttle.holds_bytes());
    // This is 60 ms after the first report but only 10 ms after the take, so it is held only
    // because take restarted the interval.
    EXPECT_FALSE(throttle.add(3, start + 60ms).has_value());
    // Exactly 50 ms after the take the interval is over, and the held 3 bytes go out with these 4.
    EXPECT_EQ(throttle.add(4, start + 100ms), 7u);
}

}
