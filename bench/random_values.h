// The benchmarks' operands: uniform values in [-1, 1), the same sequence for
// the same seed, so that the library and its peer work on the same numbers.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

inline std::vector<float> random_floats(size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (auto& x : v)
        x = u(rng);
    return v;
}
