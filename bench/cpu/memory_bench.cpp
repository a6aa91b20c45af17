// Guest memory access under the window rule against plain host memory, and the back-edge poll on
// the same guest loop.
#include "bench/support/check.h"
#include "cpu/context.h"
#include "cpu/instructions.h"
#include "cpu/memory.h"
#include "cpu/translated.h"
#include "host/mod/host_state.h"
#include "sys/guest_memory.h"

#include <vector>

namespace {

using namespace recomp;
using bench::at_most;
using bench::check_result;
using bench::Measure;

constexpr uint32_t source_address = 0x01000000;
constexpr uint32_t destination_address = 0x03000000;

struct Guest {
    HostState host;
    CpuContext context;

    Guest() {
        context.memory = sys::reserve_guest_memory();
        context.host = &host;
    }
};

constexpr std::size_t sum_bytes = 1 << 20;

std::vector<uint32_t> sum_values() {
    std::vector<uint32_t> values(sum_bytes / 4);
    for (uint32_t i = 0; i < values.size(); ++i)
        values[i] = i * 2654435761u;
    return values;
}

uint32_t expected_sum() {
    uint32_t sum = 0;
    for (uint32_t value : sum_values())
        sum += value;
    return sum;
}

void fill_sum_source(Guest& guest) {
    auto values = sum_values();
    copy_to_guest(guest.context, source_address,
                  std::span(reinterpret_cast<const uint8_t*>(values.data()), sum_bytes));
}

// A megabyte of dwords summed through the accessors, with the memory view taken once, as a
// translated function may take it at its entry; with a poll per pass when asked.
template <bool Poll>
void guest_dword_sum(benchmark::State& state) {
    Guest guest;
    fill_sum_source(guest);
    timer_pending.store(0);
    uint32_t sum = 0;
    for (auto _ : state) {
        GuestMemory memory(guest.context);
        // Opaque bounds, so that the compiler can't prove the window test away.
        uint32_t start = source_address;
        uint32_t end = source_address + sum_bytes;
        benchmark::DoNotOptimize(start);
        benchmark::DoNotOptimize(end);
        sum = 0;
        for (uint32_t at = start; at != end; at += 4) {
            sum += memory.read<uint32_t>(at);
            if constexpr (Poll)
                poll(guest.context);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * sum_bytes);
    check_result(state, "the sum", sum, expected_sum());
}

void BM_DwordSum_Guest(benchmark::State& state) {
    guest_dword_sum<false>(state);
}
BENCHMARK(BM_DwordSum_Guest);

void BM_DwordSum_GuestPolled(benchmark::State& state) {
    guest_dword_sum<true>(state);
}
BENCHMARK(BM_DwordSum_GuestPolled);

// The same through the context on every access: the base is loaded again for each one, since
// the window path's call could have changed it as far as the compiler knows.
void BM_DwordSum_GuestContext(benchmark::State& state) {
    Guest guest;
    fill_sum_source(guest);
    uint32_t sum = 0;
    for (auto _ : state) {
        CpuContext& context = guest.context;
        uint32_t start = source_address;
        uint32_t end = source_address + sum_bytes;
        benchmark::DoNotOptimize(start);
        benchmark::DoNotOptimize(end);
        sum = 0;
        for (uint32_t at = start; at != end; at += 4)
            sum += read_u32(context, at);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * sum_bytes);
    check_result(state, "the sum", sum, expected_sum());
}
BENCHMARK(BM_DwordSum_GuestContext);

void BM_DwordSum_Native(benchmark::State& state) {
    std::vector<uint32_t> values = sum_values();
    uint32_t sum = 0;
    for (auto _ : state) {
        const uint32_t* data = values.data();
        std::size_t count = values.size();
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(count);
        sum = 0;
        for (std::size_t i = 0; i != count; ++i)
            sum += data[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * sum_bytes);
    check_result(state, "the sum", sum, expected_sum());
}
BENCHMARK(BM_DwordSum_Native);

// The window test costs about one native pass on a loop that does nothing else.
RECOMP_BENCH_CHECK({.name = "DwordSum",
                    .benchmark = "BM_DwordSum_Guest",
                    .anchor = "BM_DwordSum_Native",
                    .measure = Measure::Time,
                    .target = at_most(2.0)});
RECOMP_BENCH_CHECK({.name = "DwordSum/Context",
                    .benchmark = "BM_DwordSum_GuestContext",
                    .anchor = "BM_DwordSum_Native",
                    .measure = Measure::Time,
                    .target = at_most(2.0)});
RECOMP_BENCH_CHECK({.name = "BackEdge/DwordSum",
                    .benchmark = "BM_DwordSum_GuestPolled",
                    .anchor = "BM_DwordSum_Guest",
                    .measure = Measure::Time,
                    .target = at_most(1.2)});

} // namespace
