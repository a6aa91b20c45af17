// Lookups of the map from guest address to translated function, and the cost of the timer poll
// on a hot back edge.

#include "cpu/function_map.h"
#include "cpu/translated.h"
#include "host/mod/host_state.h"
#include "sys/guest_memory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

namespace recomp {
namespace {

constexpr uint32_t image_start = 0x401000;
constexpr uint32_t image_end = 0x4A0119;
constexpr std::size_t function_count = 10'400;
constexpr std::size_t lookups = 4096;

void some_function(CpuContext&) {}
void other_function(CpuContext&) {}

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

template <typename Find>
void run_lookups(benchmark::State& state, Find find) {
    const auto& queries = registered().queries;
    for (auto _ : state) {
        for (uint32_t address : queries)
            benchmark::DoNotOptimize(find(address));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(queries.size()));
}

void BM_Lookup_UnorderedMap(benchmark::State& state) {
    std::unordered_map<uint32_t, TranslatedFunction> map;
    for (std::size_t i = 0; i < function_count; ++i)
        map[registered().addresses[i]] = function_for(i);
    run_lookups(state, [&](uint32_t address) {
        auto it = map.find(address);
        return it == map.end() ? nullptr : it->second;
    });
    state.counters["anchor"] = 1;
}
BENCHMARK(BM_Lookup_UnorderedMap);

void BM_Lookup_FunctionMap(benchmark::State& state) {
    FunctionMap map;
    for (std::size_t i = 0; i < function_count; ++i)
        map.insert(registered().addresses[i], function_for(i));
    run_lookups(state, [&](uint32_t address) { return map.find(address); });
}
BENCHMARK(BM_Lookup_FunctionMap);

// The limit: one load from an array over the whole image span.
void BM_Lookup_DenseArray(benchmark::State& state) {
    std::vector<TranslatedFunction> dense(image_end - image_start + 1, nullptr);
    for (std::size_t i = 0; i < function_count; ++i)
        dense[registered().addresses[i] - image_start] = function_for(i);
    run_lookups(state, [&](uint32_t address) { return dense[address - image_start]; });
}
BENCHMARK(BM_Lookup_DenseArray);

// The whole dispatcher path: lookup, the watched test and the (unpredictable) call. Not a lookup
// variant, so it has a family of its own.
void BM_DispatchPath_TranslatedFunction(benchmark::State& state) {
    static HostState host = new_host_state("game");
    auto context = std::make_unique<CpuContext>();
    context->host = &host;
    context->memory = sys::reserve_guest_memory();
    for (std::size_t i = 0; i < function_count; ++i)
        context->functions.insert(registered().addresses[i], function_for(i));
    const auto& queries = registered().queries;
    for (auto _ : state) {
        for (uint32_t address : queries)
            dispatch(*context, address);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(queries.size()));
}
BENCHMARK(BM_DispatchPath_TranslatedFunction);

// A hot loop as translated code writes it: a guest load and add per pass, with or without the
// back-edge poll.
template <bool Poll>
void hot_loop(benchmark::State& state) {
    static HostState host = new_host_state("game");
    auto context = std::make_unique<CpuContext>();
    context->host = &host;
    context->memory = sys::reserve_guest_memory();
    CpuContext& ctx = *context;
    timer_pending.store(0);
    for (auto _ : state) {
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
}

void BM_BackEdge_WithoutPoll(benchmark::State& state) {
    hot_loop<false>(state);
    state.counters["anchor"] = 1;
}
BENCHMARK(BM_BackEdge_WithoutPoll);

void BM_BackEdge_WithPoll(benchmark::State& state) {
    hot_loop<true>(state);
}
BENCHMARK(BM_BackEdge_WithPoll);

} // namespace
} // namespace recomp

BENCHMARK_MAIN();
