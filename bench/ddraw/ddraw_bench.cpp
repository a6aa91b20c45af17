// DirectDraw's fills and blits and the DrawDib conversion against plain host loops over the same
// bytes.

#include "bench/support/check.h"
#include "cpu/context.h"
#include "cpu/memory.h"
#include "host/ddraw/ddraw.h"
#include "host/mod/heap.h"
#include "host/mod/host_state.h"
#include "sys/guest_memory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace recomp {
namespace {

using bench::at_least;
using bench::Measure;

// Times whole-frame operations at 640 by 480, each as a pair: the runtime's function on surfaces
// in guest memory, then a host loop or library call over buffers of the same size. The runtime
// sides share one Machine, whose guest heap supplies their surfaces and the bitmap, while the host
// sides use vectors. Setup stays outside the timed loops, and both sides of a pair count the same
// bytes or pixels per pass, so their rates compare directly. The results are not compared here,
// only the speeds.
constexpr uint32_t width = 640;
constexpr uint32_t height = 480;
constexpr uint32_t pixels = width * height;

// The context points at the host member of the same object, so a Machine must not be copied or
// moved once built.
struct Machine {
    Machine() : host(new_host_state("game")) {
        context.memory = sys::reserve_guest_memory();
        context.host = &host;
    }
    // Takes a new block from the guest heap on each call: 307200 bytes for 8-bit pixels, 614400
    // for 16-bit ones. It is cleared through the host pointer, so the pages have been written
    // before timing starts. The record holds the block's guest address, not a host pointer.
    DirectDrawSurfaceRecord surface(uint32_t bytes) {
        uint32_t block = guest_alloc(context, pixels * bytes);
        std::memset(context.memory + block, 0, pixels * bytes);
        return {width, height, block, 0, bytes, 0};
    }
    HostState host;
    CpuContext context;
};

Machine& machine() {
    static auto made = std::make_unique<Machine>();
    return *made;
}

void BM_Fill16_Runtime(benchmark::State& state) {
    auto& m = machine();
    auto surface = m.surface(2);
    for (auto _ : state) {
        // The two bytes of 0x1234 differ, so the fill can't be done as a memset of one byte; the
        // anchor is a 16-bit std::fill_n for the same reason. The rectangle covers the whole
        // surface.
        fill_surface_rect(m.context, surface, {0, 0, width, height}, 0x1234);
        benchmark::ClobberMemory();
    }
    // Two bytes a pixel, 614400 a pass, multiplied in 64 bits because the total soon passes 32.
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels * 2);
}
void BM_Fill16_FillN(benchmark::State& state) {
    std::vector<uint16_t> buffer(pixels);
    for (auto _ : state) {
        std::fill_n(buffer.data(), pixels, uint16_t{0x1234});
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels * 2);
}
void BM_Fill8_Runtime(benchmark::State& state) {
    auto& m = machine();
    auto surface = m.surface(1);
    for (auto _ : state) {
        // With one byte a pixel the fill is a plain byte fill, which memset can match exactly.
        fill_surface_rect(m.context, surface, {0, 0, width, height}, 0x34);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels);
}
void BM_Fill8_Memset(benchmark::State& state) {
    std::vector<uint8_t> buffer(pixels);
    for (auto _ : state) {
        std::memset(buffer.data(), 0x34, pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels);
}
// Rates are taken from wall time rather than the benchmark thread's CPU time, for both sides of
// each pair.
BENCHMARK(BM_Fill16_Runtime)->UseRealTime();
BENCHMARK(BM_Fill16_FillN)->UseRealTime();
BENCHMARK(BM_Fill8_Runtime)->UseRealTime();
BENCHMARK(BM_Fill8_Memset)->UseRealTime();
RECOMP_BENCH_CHECK({.name = "DirectDrawFill/16bit",
                    .benchmark = "BM_Fill16_Runtime",
                    .anchor = "BM_Fill16_FillN",
                    .measure = Measure::Throughput,
                    .target = at_least(0.8)});
RECOMP_BENCH_CHECK({.name = "DirectDrawFill/8bit",
                    .benchmark = "BM_Fill8_Runtime",
                    .anchor = "BM_Fill8_Memset",
                    .measure = Measure::Throughput,
                    .target = at_least(0.8)});

void BM_BltFast_Runtime(benchmark::State& state) {
    auto& m = machine();
    auto from = m.surface(2);
    auto to = m.surface(2);
    for (auto _ : state) {
        // The flag is false here and true in the keyed benchmark below, so this is the plain copy
        // that a single memcpy can stand for.
        blit_rect(m.context, to, 0, 0, from, {0, 0, width, height}, false, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels * 2);
}
void BM_BltFast_Memcpy(benchmark::State& state) {
    // Both vectors are written when they are constructed, so the timed copies don't pay for first
    // touching the pages.
    std::vector<uint16_t> from(pixels, 3), to(pixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), pixels * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels * 2);
}
BENCHMARK(BM_BltFast_Runtime)->UseRealTime();
BENCHMARK(BM_BltFast_Memcpy)->UseRealTime();
RECOMP_BENCH_CHECK({.name = "DirectDrawBltFast/Whole",
                    .benchmark = "BM_BltFast_Runtime",
                    .anchor = "BM_BltFast_Memcpy",
                    .measure = Measure::Throughput,
                    .target = at_least(0.8)});

// Every other pixel is the key.
void half_keyed(uint16_t* rows) {
    // Odd positions get 0, the key. Even ones get i | 1, which keeps them from ever being the key:
    // at i = 65536 the low 16 bits alone would be 0, but 65537 is cut to 1.
    for (uint32_t i = 0; i < pixels; ++i)
        rows[i] = (i & 1) ? 0 : static_cast<uint16_t>(i | 1);
}

void BM_KeyedBlit_Runtime(benchmark::State& state) {
    auto& m = machine();
    auto from = m.surface(2);
    auto to = m.surface(2);
    // Written straight into guest memory at the surface's address, so the runtime sees the same
    // alternating pixels as the host loop.
    half_keyed(reinterpret_cast<uint16_t*>(m.context.memory + from.pixels));
    for (auto _ : state) {
        blit_rect(m.context, to, 0, 0, from, {0, 0, width, height}, true, 0);
        benchmark::ClobberMemory();
    }
    // Skipped pixels count as well: each one is read and tested even though nothing is stored. The
    // host loop counts the same way.
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels * 2);
}
void BM_KeyedBlit_HostLoop(benchmark::State& state) {
    std::vector<uint16_t> from(pixels), to(pixels);
    half_keyed(from.data());
    for (auto _ : state) {
        // Positions holding the key leave the destination as it was, so this can't become one
        // block copy. Alternating keys also mean that no run is longer than one pixel.
        for (uint32_t i = 0; i < pixels; ++i)
            if (from[i] != 0)
                to[i] = from[i];
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels * 2);
}
BENCHMARK(BM_KeyedBlit_Runtime)->UseRealTime();
BENCHMARK(BM_KeyedBlit_HostLoop)->UseRealTime();
RECOMP_BENCH_CHECK({.name = "DirectDrawBltFast/HalfKeyed",
                    .benchmark = "BM_KeyedBlit_Runtime",
                    .anchor = "BM_KeyedBlit_HostLoop",
                    .measure = Measure::Throughput,
                    .target = at_least(0.8)});

void BM_DrawDib8_Runtime(benchmark::State& state) {
    auto& m = machine();
    // A packed bitmap: a 40-byte header, 256 palette entries of 4 bytes, then one byte a pixel.
    // The pixels therefore start at 40 + 1024 = 1064.
    uint32_t info = guest_alloc(m.context, 40 + 1024 + pixels);
    // Clears the header and palette, so fields not set below are 0 and every colour is black, like
    // the anchor's zero table. The pixels need no clearing, since each is written below.
    std::memset(m.context.memory + info, 0, 40 + 1024);
    write_u32(m.context, info, 40);
    write_u32(m.context, info + 4, width);
    // A negative height marks a bitmap stored top row first. Here -480 is stored as 0xFFFFFE20.
    write_u32(m.context, info + 8, static_cast<uint32_t>(-static_cast<int32_t>(height)));
    write_u16(m.context, info + 14, 8);
    // 13 is odd, so the indices run through all 256 values before repeating: 0, 13, 26, and at i =
    // 20, 260 wraps to 4. A row of 640 bytes is a multiple of 4 and needs no padding.
    for (uint32_t i = 0; i < pixels; ++i)
        m.context.memory[info + 1064 + i] = static_cast<uint8_t>(i * 13);
    for (auto _ : state) {
        benchmark::DoNotOptimize(draw_dib(m.context, info, 0));
        benchmark::ClobberMemory();
    }
    // Counted in pixels, because a pixel is one byte on the way in and two in the anchor's output,
    // so a byte count would depend on the side chosen.
    state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}
void BM_DrawDib8_TableLoop(benchmark::State& state) {
    // All entries are zero: the work is the lookup and the store, whatever colour comes out.
    std::array<uint16_t, 256> table{};
    std::vector<uint8_t> bits(pixels);
    for (uint32_t i = 0; i < pixels; ++i)
        bits[i] = static_cast<uint8_t>(i * 13);
    for (auto _ : state) {
        // The same work as the runtime: a fresh frame, then one lookup a pixel.
        std::vector<uint16_t> frame(pixels, 0);
        for (uint32_t i = 0; i < pixels; ++i)
            frame[i] = table[bits[i]];
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}
BENCHMARK(BM_DrawDib8_Runtime)->UseRealTime();
BENCHMARK(BM_DrawDib8_TableLoop)->UseRealTime();
RECOMP_BENCH_CHECK({.name = "DrawDib/8bit",
                    .benchmark = "BM_DrawDib8_Runtime",
                    .anchor = "BM_DrawDib8_TableLoop",
                    .measure = Measure::Throughput,
                    .target = at_least(0.8)});

} // namespace
} // namespace recomp
