// The bulk paths of REP MOVS and REP STOS against memmove, std::fill_n and memset, each anchor
// built as any program would build it.
#include "bench/support/check.h"
#include "cpu/context.h"
#include "cpu/instructions.h"
#include "cpu/memory.h"
#include "host/mod/host_state.h"
#include "sys/guest_memory.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace recomp;
using bench::at_least;
using bench::check_result;
using bench::Measure;

// Runs the emulated rep movs and rep stos, and the host calls they are compared with, over the
// same two areas of guest memory. Each benchmark builds its own Guest, prepares the areas before
// the timed loop, then reads the destination back and hands it to check_result with the expected
// bytes, so speed is not the only thing looked at. The areas start 32 MiB apart and the largest
// size is 16 MiB, so source and destination never overlap. The checks at the end pair runtime and
// anchor by benchmark name, size suffix included.
constexpr uint32_t source_address = 0x01000000;
constexpr uint32_t destination_address = 0x03000000;

// The context keeps a pointer to the host member beside it, so a Guest has to stay where it was
// built: a copy's context would still point into the first object.
struct Guest {
    HostState host;
    CpuContext context;

    Guest() {
        context.memory = sys::reserve_guest_memory();
        context.host = &host;
    }
};

// Copies the range out through the host pointer, without the guest accessors, so the result stays
// valid whatever happens to guest memory later.
std::vector<uint8_t> guest_bytes(Guest& guest, uint32_t address, uint32_t length) {
    const uint8_t* at = guest.context.memory + address;
    return {at, at + length};
}

// The seed is fixed, so two calls with the same length give the same bytes, and the runtime and
// memmove benchmarks copy identical data.
std::vector<uint8_t> random_bytes(uint32_t length) {
    std::vector<uint8_t> bytes(length);
    std::mt19937 random(7);
    std::generate(bytes.begin(), bytes.end(), [&] { return uint8_t(random()); });
    return bytes;
}

// The guest view of a dword pattern repeated over `length` bytes.
std::vector<uint8_t> pattern_bytes(uint32_t pattern, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    // Lowest byte first, as x86 stores a dword: 0x12345678 becomes 78 56 34 12, and byte 4 starts
    // again with 78.
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(pattern >> (8 * (i % 4)));
    return bytes;
}

void BM_RepMovs_Runtime(benchmark::State& state) {
    Guest guest;
    auto bytes = static_cast<uint32_t>(state.range(0));
    auto source = random_bytes(bytes);
    copy_to_guest(guest.context, source_address, source);
    // The destination starts as zeros, so a copy that did nothing or stopped early would differ
    // from the random source in the final comparison.
    fill_guest(guest.context, destination_address, 0, bytes);
    for (auto _ : state) {
        // A repeated movs moves esi and edi past the data and counts ecx down to zero. Without
        // setting all three again, the second pass would have nothing left to copy.
        guest.context.esi = source_address;
        guest.context.edi = destination_address;
        // The count is in dwords, not bytes: 65536 bytes give 16384. The registered sizes are
        // multiples of 4, so no tail is lost.
        guest.context.ecx = bytes / 4;
        movs(guest.context, 4, true);
        // Makes the compiler assume that the memory is read here, so it can't drop the stores of a
        // pass that the next one overwrites.
        benchmark::ClobberMemory();
    }
    // Widened before the multiplication, since 256 passes of 16 MiB already reach 2^32.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    check_result(state, "the copy", guest_bytes(guest, destination_address, bytes), source);
}
// Each argument is appended to the benchmark's name in decimal, so 64 << 10 registers
// BM_RepMovs_Runtime/65536. The checks below look for that form.
BENCHMARK(BM_RepMovs_Runtime)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

void BM_RepMovs_Memmove(benchmark::State& state) {
    Guest guest;
    auto bytes = static_cast<uint32_t>(state.range(0));
    // The anchor works on the same guest addresses as the runtime benchmark, only through the host
    // pointer, so both sides have the same placement and alignment.
    uint8_t* memory = guest.context.memory;
    auto source = random_bytes(bytes);
    std::memcpy(memory + source_address, source.data(), bytes);
    std::memset(memory + destination_address, 0, bytes);
    for (auto _ : state) {
        std::memmove(memory + destination_address, memory + source_address, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    check_result(state, "the copy", guest_bytes(guest, destination_address, bytes), source);
}
BENCHMARK(BM_RepMovs_Memmove)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

// Four different bytes, so a store in the wrong byte order or shifted by a byte would show. No
// memset can produce this pattern, hence the std::fill_n anchor.
constexpr uint32_t dword_pattern = 0x12345678;
// Four equal bytes, so that a memset of 0x5A writes exactly what the dword stores do.
constexpr uint32_t byte_pattern = 0x5A5A5A5A;

// The shared body of both runtime fills. It stores dwords for either pattern, so any difference
// between the two comes from the value in eax alone.
template <uint32_t Pattern>
void rep_stos(benchmark::State& state) {
    Guest guest;
    auto bytes = static_cast<uint32_t>(state.range(0));
    fill_guest(guest.context, destination_address, 0, bytes);
    for (auto _ : state) {
        // A repeated stos uses up edi and ecx, so both are set again for every pass; 1 MiB makes
        // 262144 dwords.
        guest.context.edi = destination_address;
        guest.context.ecx = bytes / 4;
        guest.context.eax = Pattern;
        stos(guest.context, 4, true);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    check_result(state, "the stored pattern", guest_bytes(guest, destination_address, bytes),
                 pattern_bytes(Pattern, bytes));
}

void BM_RepStos_Runtime(benchmark::State& state) {
    rep_stos<dword_pattern>(state);
}
BENCHMARK(BM_RepStos_Runtime)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

void BM_RepStos_RuntimeByte(benchmark::State& state) {
    rep_stos<byte_pattern>(state);
}
BENCHMARK(BM_RepStos_RuntimeByte)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

void BM_RepStos_FillN(benchmark::State& state) {
    Guest guest;
    auto bytes = static_cast<uint32_t>(state.range(0));
    uint8_t* memory = guest.context.memory;
    std::memset(memory + destination_address, 0, bytes);
    for (auto _ : state) {
        // The count is in dwords here too. The result is compared with the same pattern_bytes as
        // the runtime's, so both sides must leave identical memory.
        std::fill_n(reinterpret_cast<uint32_t*>(memory + destination_address), bytes / 4,
                    dword_pattern);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    check_result(state, "the stored pattern", guest_bytes(guest, destination_address, bytes),
                 pattern_bytes(dword_pattern, bytes));
}
BENCHMARK(BM_RepStos_FillN)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

void BM_RepStos_Memset(benchmark::State& state) {
    Guest guest;
    auto bytes = static_cast<uint32_t>(state.range(0));
    uint8_t* memory = guest.context.memory;
    std::memset(memory + destination_address, 0, bytes);
    for (auto _ : state) {
        // The cast keeps the low byte, 0x5A, and the length is in bytes, unlike the dword counts
        // of the other fills.
        std::memset(memory + destination_address, uint8_t(byte_pattern), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    check_result(state, "the stored pattern", guest_bytes(guest, destination_address, bytes),
                 pattern_bytes(byte_pattern, bytes));
}
BENCHMARK(BM_RepStos_Memset)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

// #size turns the argument's text into the name's suffix, so it has to be the plain decimal
// number: 64 << 10 would give a name that no benchmark has. The label must be a string literal,
// because it is joined to the literal before it. The last check has no semicolon; the line using
// the macro supplies it.
#define RECOMP_BULK_CHECKS(size, label)                                                            \
    RECOMP_BENCH_CHECK({.name = "RepMovs/" label,                                                  \
                        .benchmark = "BM_RepMovs_Runtime/" #size,                                  \
                        .anchor = "BM_RepMovs_Memmove/" #size,                                     \
                        .measure = Measure::Throughput,                                            \
                        .target = at_least(0.8)});                                                 \
    RECOMP_BENCH_CHECK({.name = "RepStos/" label,                                                  \
                        .benchmark = "BM_RepStos_Runtime/" #size,                                  \
                        .anchor = "BM_RepStos_FillN/" #size,                                       \
                        .measure = Measure::Throughput,                                            \
                        .target = at_least(0.8)});                                                 \
    RECOMP_BENCH_CHECK({.name = "RepStos/Byte/" label,                                             \
                        .benchmark = "BM_RepStos_RuntimeByte/" #size,                              \
                        .anchor = "BM_RepStos_Memset/" #size,                                      \
                        .measure = Measure::Throughput,                                            \
                        .target = at_least(0.8)})

// These three sizes are the Arg values above: 64 << 10, 1 << 20 and 16 << 20. A size changed in
// one place has to change in the other.
RECOMP_BULK_CHECKS(65536, "64KiB");
RECOMP_BULK_CHECKS(1048576, "1MiB");
RECOMP_BULK_CHECKS(16777216, "16MiB");

} // namespace
