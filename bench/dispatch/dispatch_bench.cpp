// Lookups of the map from guest address to translated function, the whole dispatch path, and the
// cost of the timer poll on a bare back edge.
#include "bench/support/check.h"
#include "cpu/function_map.h"
#include "cpu/translated.h"
#include "host/mod/host_state.h"
#include "sys/guest_memory.h"

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

namespace recomp {
namespace {

using bench::at_least;
using bench::at_most;
using bench::check_result;
using bench::Measure;

constexpr uint32_t image_start = 0x401000;
constexpr uint32_t image_end = 0x4A0119;
constexpr std::size_t function_count = 10'400;
constexpr std::size_t lookups = 4096;

// Each leaves a mark, so that a pass over the queries shows which functions ran.
void some_function(CpuContext& context) {
    context.eax += 1;
}
void other_function(CpuContext& context) {
    context.eax += 0x10000;
}

struct Registered {
    std::vector<uint32_t> addresses; // every registered address
    std::vector<uint32_t> queries;   // drawn at random from them
};

const Registered& registered() {
    static Registered data = [] {
        Registered r;
        std::mt19937 random(42);
        std::uniform_int_distribution<uint32_t> anywhere(image_start, image_end);
        while (r.addresses.size() < function_count) {
            uint32_t address = anywhere(random);
            if (std::find(r.addresses.begin(), r.addresses.end(), address) == r.addresses.end())
                r.addresses.push_back(address);
        }
        std::uniform_int_distribution<std::size_t> pick(0, function_count - 1);
        for (std::size_t i = 0; i < lookups; ++i)
            r.queries.push_back(r.addresses[pick(random)]);
        return r;
    }();
    return data;
}

TranslatedFunction function_for(std::size_t i) {
    return i % 2 ? some_function : other_function;
}

// What every lookup must answer for the queries, in order.
std::vector<uintptr_t> expected_answers() {
    const auto& r = registered();
    std::unordered_map<uint32_t, std::size_t> index;
    for (std::size_t i = 0; i < r.addresses.size(); ++i)
        index[r.addresses[i]] = i;
    std::vector<uintptr_t> answers;
    for (uint32_t address : r.queries)
        answers.push_back(reinterpret_cast<uintptr_t>(function_for(index.at(address))));
    return answers;
}

// The eax left by calling the function of every query once, starting from zero.
uint32_t expected_marks() {
    CpuContext context;
    for (uintptr_t answer : expected_answers())
        reinterpret_cast<TranslatedFunction>(answer)(context);
    return context.eax;
}

template <typename Find>
void run_lookups(benchmark::State& state, Find find) {
    const auto& queries = registered().queries;
    for (auto _ : state) {
        for (uint32_t address : queries)
            benchmark::DoNotOptimize(find(address));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(queries.size()));
    std::vector<uintptr_t> answers;
    for (uint32_t address : queries)
        answers.push_back(reinterpret_cast<uintptr_t>(find(address)));
    check_result(state, "the functions found", answers, expected_answers());
}

void BM_Lookup_UnorderedMap(benchmark::State& state) {
    std::unordered_map<uint32_t, TranslatedFunction> map;
    for (std::size_t i = 0; i < function_count; ++i)
        map[registered().addresses[i]] = function_for(i);
    run_lookups(state, [&](uint32_t address) {
        auto it = map.find(address);
        return it == map.end() ? nullptr : it->second;
    });
}
BENCHMARK(BM_Lookup_UnorderedMap);

void BM_Lookup_FunctionMap(benchmark::State& state) {
    FunctionMap map;
    for (std::size_t i = 0; i < function_count; ++i)
        map.insert(registered().addresses[i], function_for(i));
    run_lookups(state, [&](uint32_t address) { return map.find(address); });
}
BENCHMARK(BM_Lookup_FunctionMap);

std::vector<TranslatedFunction> dense_array() {
    std::vector<TranslatedFunction> dense(image_end - image_start + 1, nullptr);
    for (std::size_t i = 0; i < function_count; ++i)
        dense[registered().addresses[i] - image_start] = function_for(i);
    return dense;
}

// The limit: one load from an array over the whole image span.
void BM_Lookup_DenseArray(benchmark::State& state) {
    auto dense = dense_array();
    run_lookups(state, [&](uint32_t address) { return dense[address - image_start]; });
}
BENCHMARK(BM_Lookup_DenseArray);

RECOMP_BENCH_CHECK({.name = "Lookup/UnorderedMap",
                    .benchmark = "BM_Lookup_FunctionMap",
                    .anchor = "BM_Lookup_UnorderedMap",
                    .measure = Measure::Throughput,
                    .target = at_least(3.0)});
RECOMP_BENCH_CHECK({.name = "Lookup/DenseArray",
                    .benchmark = "BM_Lookup_FunctionMap",
                    .anchor = "BM_Lookup_DenseArray",
                    .measure = Measure::Time,
                    .target = at_most(2.0)});

// The whole dispatcher path: lookup, the watched test and the (unpredictable) call.
void BM_DispatchPath_TranslatedFunction(benchmark::State& state) {
    static HostState host = new_host_state("game");
    auto context = std::make_unique<CpuContext>();
    context->host = &host;
    context->memory = sys::reserve_guest_memory();
    for (std::size_t i = 0; i < function_count; ++i)
        context->functions.insert(registered().addresses[i], function_for(i));
    const auto& queries = registered().queries;
    uint32_t marks = 0;
    for (auto _ : state) {
        context->eax = 0;
        for (uint32_t address : queries)
            dispatch(*context, address);
        marks = context->eax;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(queries.size()));
    check_result(state, "the functions called", marks, expected_marks());
}
BENCHMARK(BM_DispatchPath_TranslatedFunction);

// The same calls through the function pointers of the dense array.
void BM_DispatchPath_DenseArray(benchmark::State& state) {
    auto dense = dense_array();
    auto context = std::make_unique<CpuContext>();
    const auto& queries = registered().queries;
    uint32_t marks = 0;
    for (auto _ : state) {
        context->eax = 0;
        for (uint32_t address : queries) {
            auto* function = dense[address - image_start];
            benchmark::DoNotOptimize(function);
            function(*context);
        }
        marks = context->eax;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(queries.size()));
    check_result(state, "the functions called", marks, expected_marks());
}
BENCHMARK(BM_DispatchPath_DenseArray);

RECOMP_BENCH_CHECK({.name = "DispatchPath",
                    .benchmark = "BM_DispatchPath_TranslatedFunction",
                    .anchor = "BM_DispatchPath_DenseArray",
                    .measure = Measure::Time,
                    .target = at_most(2.0)});

// A bare loop as translated code writes it, a guest load and add per pass, with or without the
// back-edge poll.
template <bool Poll>
void bare_loop(benchmark::State& state) {
    static HostState host = new_host_state("game");
    auto context = std::make_unique<CpuContext>();
    context->host = &host;
    context->memory = sys::reserve_guest_memory();
    CpuContext& ctx = *context;
    write_u32(ctx, 0x500000, 3);
    timer_pending.store(0);
    for (auto _ : state) {
        ctx.eax = 0;
        ctx.ecx = 4096;
        ctx.esi = 0x500000;
        for (;;) {
            ctx.eax += read_u32(ctx, ctx.esi);
            ctx.esi = 0x500000 + ((ctx.esi + 4) & 0xFFF);
            ctx.ecx -= 1;
            ctx.zf = ctx.ecx == 0;
            if (ctx.zf)
                break;
            if constexpr (Poll)
                poll(ctx);
        }
        benchmark::DoNotOptimize(ctx.eax);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
    // Every dword of the page is read four times, and only the first holds anything.
    check_result(state, "the loop's sum", ctx.eax, uint32_t(4 * 3));
}

void BM_BackEdge_WithoutPoll(benchmark::State& state) {
    bare_loop<false>(state);
}
BENCHMARK(BM_BackEdge_WithoutPoll);

void BM_BackEdge_WithPoll(benchmark::State& state) {
    bare_loop<true>(state);
}
BENCHMARK(BM_BackEdge_WithPoll);

// Only the cost of one load and branch against nothing: shown, held to nothing. The poll's
// target is on the guest dword loop (bench/cpu).
RECOMP_BENCH_CHECK({.name = "BackEdge/Bare",
                    .benchmark = "BM_BackEdge_WithPoll",
                    .anchor = "BM_BackEdge_WithoutPoll",
                    .measure = Measure::Time,
                    .target = bench::no_target()});

} // namespace
} // namespace recomp
