#pragma once

// The statistics the benchmarks print: the least, middle and greatest of a run of figures, and the
// machine's load beside them, since the machine the benchmarks run on is shared.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace kestrune_bench {

struct Spread {
    double min;
    double median;
    double max;
};

// The least, the middle (the upper one of an even count) and the greatest of at least one figure.
inline Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return { values.front(), values[values.size() / 2], values.back() };
}

inline double median(std::vector<double> values)
{
    return spread(std::move(values)).median;
}

// The machine's load average over the last minute, or -1 where it cannot be read.
inline double load_average()
{
    double load = -1;
    if (auto* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1;
        std::fclose(file);
    }
    return load;
}

// "load 1.2", printed beside a figure.
inline std::string load_text()
{
    return fmt::format("load {:.1f}", load_average());
}

} // namespace kestrune_bench
