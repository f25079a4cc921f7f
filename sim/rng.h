#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace sim {

// Everything random in the simulation is derived from the seed through these
// hashes, so a given seed always produces the same day.
constexpr uint64_t mix64(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

inline uint64_t hash_of(std::initializer_list<uint64_t> parts)
{
    uint64_t h = 0x51ed270b27d3a1f5ULL;
    for (uint64_t p : parts)
        h = mix64(h ^ mix64(p));
    return h;
}

// A uniform number in [0, 1) from a hash.
inline double unit(uint64_t h) { return static_cast<double>(h >> 11) * 0x1.0p-53; }

class Rng {
public:
    explicit Rng(uint64_t seed)
        : m_state(mix64(seed))
    {
    }

    uint64_t next()
    {
        m_state += 0x9e3779b97f4a7c15ULL;
        return mix64(m_state);
    }
    double uniform() { return unit(next()); }
    // An integer in [lo, hi].
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
    bool chance(double p) { return uniform() < p; }
    template<typename T, size_t N>
    T const& pick(T const (&items)[N])
    {
        return items[next() % N];
    }

private:
    uint64_t m_state;
};

}
