#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace talvorin::updater {

// Coalesces a download's received chunks into fewer progress reports: at most
// one per interval, the bytes held back carried into the next report. The page
// adds up the reported lengths, so every byte is reported exactly once and
// what it computes does not change; it only sees larger, rarer steps.
class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // 20 reports a second at most.
    static constexpr Clock::duration kDefaultInterval = std::chrono::milliseconds(50);

    explicit ProgressThrottle(Clock::duration interval = kDefaultInterval)
        : m_interval(interval)
    {
    }

    // A chunk of `length` bytes arrived at `now`. Returns the bytes to report
    // now (this chunk and any held back), or nothing when the last report is
    // younger than the interval.
    std::optional<std::uint64_t> add(std::uint64_t length, Clock::time_point now);

    // Reports what is held back, whatever the time (a timer that fired, or the
    // end of the download); nothing when nothing is held back.
    std::optional<std::uint64_t> take(Clock::time_point now);

    bool holds_bytes() const { return m_pending > 0; }

private:
    Clock::duration m_interval;
    std::optional<Clock::time_point> m_last_report;
    std::uint64_t m_pending { 0 };
};

}
