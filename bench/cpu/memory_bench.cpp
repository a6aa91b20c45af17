// Guest memory access under the window rule against plain host memory, and the bulk paths of
// REP MOVS and REP STOS against memmove and memset.
#include "cpu/context.h"
#include "cpu/instructions.h"
#include "cpu/memory.h"
#include "host/mod/host_state.h"
#include "sys/guest_memory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace recomp;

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

void fill_sum_source(Guest& guest) {
    for (uint32_t i = 0; i < sum_bytes / 4; ++i)
        write_u32(guest.context, source_address + 4 * i, i * 2654435761u);
}

// A megabyte of dwords summed through the accessors, with the memory view taken once, as a
// translated function may take it at its entry.
void BM_DwordSum_Guest(benchmark::State& state) {
    Guest guest;
    fill_sum_source(guest);
    for (auto _ : state) {
        GuestMemory memory(guest.context);
        // Opaque bounds, so that the compiler can't prove the window test away.
        uint32_t start = source_address;
        uint32_t end = source_address + sum_bytes;
        benchmark::DoNotOptimize(start);
        benchmark::DoNotOptimize(end);
        uint32_t sum = 0;
        for (uint32_t at = start; at != end; at += 4)
            sum += memory.read<uint32_t>(at);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * sum_bytes);
}
BENCHMARK(BM_DwordSum_Guest);

// The same through the context on every access: the base is loaded again for each one, since
// the window path's call could have changed it as far as the compiler knows.
void BM_DwordSum_GuestContext(benchmark::State& state) {
    Guest guest;
    fill_sum_source(guest);
    for (auto _ : state) {
        CpuContext& context = guest.context;
        uint32_t start = source_address;
        uint32_t end = source_address + sum_bytes;
        benchmark::DoNotOptimize(start);
        benchmark::DoNotOptimize(end);
        uint32_t sum = 0;
        for (uint32_t at = start; at != end; at += 4)
            sum += read_u32(context, at);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * sum_bytes);
}
BENCHMARK(BM_DwordSum_GuestContext);

void BM_DwordSum_Native(benchmark::State& state) {
    std::vector<uint32_t> values(sum_bytes / 4);
    for (uint32_t i = 0; i < values.size(); ++i)
        values[i] = i * 2654435761u;
    for (auto _ : state) {
        const uint32_t* data = values.data();
        std::size_t count = values.size();
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(count);
        uint32_t sum = 0;
        for (std::size_t i = 0; i != count; ++i)
            sum += data[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * sum_bytes);
    state.counters["anchor"] = 1;
}
BENCHMARK(BM_DwordSum_Native);

void BM_RepMovs_Runtime(benchmark::State& state) {
    Guest guest;
    auto bytes = static_cast<uint32_t>(state.range(0));
    fill_guest(guest.context, source_address, 0x5A, bytes);
    fill_guest(guest.context, destination_address, 0, bytes);
    for (auto _ : state) {
        guest.context.esi = source_address;
        guest.context.edi = destination_address;
        guest.context.ecx = bytes / 4;
        movs(guest.context, 4, true);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_RepMovs_Runtime)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

void BM_RepMovs_Memmove(benchmark::State& state) {
    Guest guest;
    auto bytes = static_cast<uint32_t>(state.range(0));
    uint8_t* memory = guest.context.memory;
    std::memset(memory + source_address, 0x5A, bytes);
    std::memset(memory + destination_address, 0, bytes);
    for (auto _ : state) {
        std::memmove(memory + destination_address, memory + source_address, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["anchor"] = 1;
}
BENCHMARK(BM_RepMovs_Memmove)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

void BM_RepStos_Runtime(benchmark::State& state) {
    Guest guest;
    auto bytes = static_cast<uint32_t>(state.range(0));
    fill_guest(guest.context, destination_address, 0, bytes);
    for (auto _ : state) {
        guest.context.edi = destination_address;
        guest.context.ecx = bytes / 4;
        guest.context.eax = 0x12345678;
        stos(guest.context, 4, true);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_RepStos_Runtime)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

void BM_RepStos_Memset(benchmark::State& state) {
    Guest guest;
    auto bytes = static_cast<uint32_t>(state.range(0));
    uint8_t* memory = guest.context.memory;
    std::memset(memory + destination_address, 0, bytes);
    for (auto _ : state) {
        std::memset(memory + destination_address, 0x78, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["anchor"] = 1;
}
BENCHMARK(BM_RepStos_Memset)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

} // namespace

BENCHMARK_MAIN();
