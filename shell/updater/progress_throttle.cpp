/*
 * Adds each chunk to a pending total and releases it through take, which starts a new interval
 * only when there are bytes to report.
 */
#include "progress_throttle.h"

namespace talvorin::updater {

std::optional<std::uint64_t> ProgressThrottle::add(std::uint64_t length, Clock::time_point now)
{
    m_pending += length;
    if (m_last_report && now - *m_last_report < m_interval)
        return std::nullopt;
    return take(now);
}

std::optional<std::uint64_t> ProgressThrottle::take(Clock::time_point now)
{
    if (m_pending == 0)
        return std::nullopt;
    m_last_report = now;
    auto bytes = m_pending;
    m_pending = 0;
    return bytes;
}

}
