/*
 * Collects the checks that benchmark sources declare and supplies the programs' main. The
 * declarations run as static initialisers, so the list is complete before main starts. Main then
 * either prints it as JSON and leaves, or hands over to Google Benchmark.
 */
#include "bench/support/check.h"

#include <cstdio>
#include <fmt/format.h>
#include <string_view>

namespace recomp::bench {
namespace {

// A static inside a function is built on first use, so a declaration from another source can't
// reach the list before it exists.
std::vector<Check>& declared() {
    static std::vector<Check> checks;
    return checks;
}

std::string json_string(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            quoted += fmt::format("\\u{:04x}", c);
            continue;
        }
        quoted += c;
    }
    return quoted + '"';
}

// JSON has no infinity, so an open side is written as null.
std::string json_bound(double bound) {
    return std::isfinite(bound) ? fmt::format("{}", bound) : "null";
}

// One JSON object a line, for scripts/bench.
void print_checks() {
    for (const Check& check : declared()) {
        fmt::print("{{\"name\": {}, \"benchmark\": {}, \"anchor\": {}, \"measure\": \"{}\", "
                   "\"low\": {}, \"high\": {}, \"repetitions\": {}}}\n",
                   json_string(check.name), json_string(check.benchmark), json_string(check.anchor),
                   check.measure == Measure::Throughput ? "throughput" : "time",
                   json_bound(check.target.low), json_bound(check.target.high), check.repetitions);
    }
}

} // namespace

// The result is always true; it lets the macro run this call as a variable's initialiser.
bool declare(const Check& check) {
    declared().push_back(check);
    return true;
}

std::string detail::describe_mismatch(std::string_view what) {
    return fmt::format("wrong result: {} differs from what it must be", what);
}

} // namespace recomp::bench

// Every benchmark program's entry: Google Benchmark's, plus --list_checks for scripts/bench.
int main(int argc, char** argv) {
    // The flag is looked for before Google Benchmark sees the arguments, which would report it as
    // unrecognised.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--list_checks") {
            recomp::bench::print_checks();
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
