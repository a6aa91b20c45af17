#pragma once

// How a benchmark declares what it is held to. Each pair of a benchmark and its anchor is one
// check, declared in the benchmark's own source:
//
//     RECOMP_BENCH_CHECK({.name = "RepMovs/64KiB",
//                         .benchmark = "BM_RepMovs_Runtime/65536",
//                         .anchor = "BM_RepMovs_Memmove/65536",
//                         .measure = Measure::Throughput,
//                         .target = at_least(0.8)});
//
// scripts/bench runs the two as interleaved repetitions and compares the median of the
// per-repetition ratios with the target. Benchmark names are given without the suffixes that
// Google Benchmark adds for timing ("/real_time", "/manual_time", "/iterations:3").

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace recomp::bench {

enum class Measure {
    // The benchmark's throughput over the anchor's: above 1 is faster than the anchor.
    Throughput,
    // The benchmark's time per iteration over the anchor's: below 1 is faster than the anchor.
    Time,
};

// The range the median ratio must fall in; an open side is unbounded. A check with both sides
// open is printed but can't fall short.
struct Target {
    double low{-std::numeric_limits<double>::infinity()};
    double high{std::numeric_limits<double>::infinity()};
};

constexpr Target at_least(double low) {
    return {.low = low};
}
constexpr Target at_most(double high) {
    return {.high = high};
}
constexpr Target between(double low, double high) {
    return {.low = low, .high = high};
}
constexpr Target no_target() {
    return {};
}

struct Check {
    const char* name;      // what `scripts/bench NAME` selects; unique over every benchmark
    const char* benchmark; // the runtime's benchmark
    const char* anchor;    // what it is compared with, doing the same work on the same data
    Measure measure;
    Target target;
    int repetitions{5}; // at least 5; more where one repetition swings
};

bool declare(const Check& check);

#define RECOMP_BENCH_CONCAT_INNER(a, b) a##b
#define RECOMP_BENCH_CONCAT(a, b) RECOMP_BENCH_CONCAT_INNER(a, b)
#define RECOMP_BENCH_CHECK(...)                                                                    \
    [[maybe_unused]] static const bool RECOMP_BENCH_CONCAT(recomp_bench_check_, __COUNTER__) =     \
        ::recomp::bench::declare(::recomp::bench::Check __VA_ARGS__)

namespace detail {

// A test build spoils every result before it is checked, to show that a wrong one fails.
#ifdef RECOMP_BENCH_WRONG_RESULT
inline constexpr bool spoil_results = true;
#else
inline constexpr bool spoil_results = false;
#endif

template <typename T>
void spoil(T& value) {
    if constexpr (std::is_integral_v<T>) {
        value ^= 1;
    } else if constexpr (requires { value.second; }) {
        spoil(value.second); // a map entry's value
    } else if (!value.empty()) {
        spoil(*value.begin());
    } else if constexpr (requires { value.resize(1); }) {
        value.resize(1);
    }
}

std::string describe_mismatch(std::string_view what);

} // namespace detail

// Fails the benchmark unless what it produced equals what it must be (the anchor's result, or the
// input it must reproduce). Call it outside the timed loop. Returns whether the result held.
template <typename T>
bool check_result(benchmark::State& state, std::string_view what, T produced, const T& expected) {
    if constexpr (detail::spoil_results)
        detail::spoil(produced);
    if (produced == expected)
        return true;
    state.SkipWithError(detail::describe_mismatch(what).c_str());
    return false;
}

} // namespace recomp::bench
