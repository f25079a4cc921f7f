#pragma once

#include <cstdint>

namespace sim {

// Simulated time in epoch milliseconds: it starts at the real time of start-up,
// runs `speed` times faster than the wall clock, and can be pushed forward.
class SimClock {
public:
    SimClock(int64_t real_start_ms, double speed)
        : m_real_start(real_start_ms)
        , m_speed(speed)
    {
    }

    int64_t now(int64_t real_now_ms) const
    {
        auto run = static_cast<double>(real_now_ms - m_real_start) * m_speed;
        return m_real_start + static_cast<int64_t>(run) + m_offset;
    }
    int64_t start() const { return m_real_start; }
    double speed() const { return m_speed; }
    void advance(int64_t by_ms)
    {
        if (by_ms > 0)
            m_offset += by_ms;
    }

private:
    int64_t m_real_start;
    double m_speed;
    int64_t m_offset = 0;
};

}
