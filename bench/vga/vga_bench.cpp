// The DOS release's picture paths: composing a mode-13h frame for presentation, and a mode-X frame
// drawn by planar byte writes through the window.
#include "bench/support/check.h"
#include "cpu/context.h"
#include "cpu/memory.h"
#include "cpu/translated.h"
#include "host/mod/host_state.h"
#include "host/vga/vga.h"
#include "host/vga/video_bios.h"
#include "sys/guest_memory.h"

#include <array>
#include <vector>

namespace {

using namespace recomp;
using bench::at_least;
using bench::check_result;
using bench::Measure;

// The VGA's graphics window in the guest's address space, used for both the linear and the planar
// writes.
constexpr uint32_t window = 0xA0000;
constexpr uint32_t source_width = 320;
constexpr uint32_t source_height = 200;

// A picture with runs and edges in both directions, so that most output rows blend.
uint8_t picture_index(uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(x / 3 + (y / 5) * 7 + (x * y) % 5);
}

// The context points at the host beside it, so a Machine can't be copied or moved without leaving
// that pointer on the old object.
struct Machine {
    HostState host = new_host_state(".");
    CpuContext context;

    Machine() {
        context.memory = sys::reserve_guest_memory();
        context.host = &host;
        context.selectors.fill(0x2B);
        // With segment bases of 0, an address such as window + offset is the same whichever
        // segment it goes through.
        context.segment_bases.fill(0);
    }
};

// The DAC holds 6 bits a colour and the output is 5-6-5, so red and blue lose their lowest bit and
// green keeps all six. An entry of 10, 50, 46 becomes 5 << 11 | 50 << 5 | 23 = 0x2E57.
std::array<uint16_t, 256> palette_of(const VgaState& vga) {
    std::array<uint16_t, 256> palette;
    for (uint32_t i = 0; i < 256; ++i) {
        const DacEntry& e = vga.dac[i];
        palette[i] = static_cast<uint16_t>((e.red >> 1) << 11 | e.green << 5 | e.blue >> 1);
    }
    return palette;
}

void load_mode_13h_picture(Machine& machine) {
    // The mode comes first: setting a mode may reset the palette and the picture memory, which
    // would undo what is loaded below.
    set_video_mode(machine.context, 0x13);
    for (uint32_t i = 0; i < 256; ++i) {
        // The remainders keep each colour within the DAC's 0 to 63, and the factors 5 and 11 make
        // the three run differently, so that swapped channels show.
        machine.host.vga.dac[i] =
            DacEntry{static_cast<uint8_t>(i % 64), static_cast<uint8_t>((i * 5) % 64),
                     static_cast<uint8_t>((i * 11) % 64)};
    }
    for (uint32_t y = 0; y < source_height; ++y) {
        for (uint32_t x = 0; x < source_width; ++x)
            write_u8(machine.context, window + y * source_width + x, picture_index(x, y));
    }
}

// One output pixel by the composition's formulas, written out plainly.
uint16_t expected_pixel(const std::array<uint16_t, 256>& palette, uint32_t i, uint32_t j) {
    // The centre of output row j in source rows, with 8 fraction bits. Row 1 gives 768 * 200 / 960
    // = 160; taking off half a row leaves q = 32, so it blends source rows 0 and 1 with f = 32, an
    // eighth of row 1.
    uint32_t p = ((512 * j + 256) * source_height) / 960;
    // Row 0 has p = 53, less than half a source row; without the clamp the unsigned subtraction
    // would wrap.
    uint32_t q = p >= 128 ? p - 128 : 0;
    uint32_t r0 = std::min(q >> 8, source_height - 1);
    // For the last output row q is 51,018, which gives source row 199 and would give 200 as the
    // next. The clamp makes both 199, so the bottom row is taken unblended.
    uint32_t r1 = std::min((q >> 8) + 1, source_height - 1);
    uint32_t f = q & 0xFF;
    // Columns are doubled, not blended: i = 6 and i = 7 both read source column 3.
    uint32_t x = i * source_width / 640;
    uint16_t a = palette[picture_index(x, r0)];
    uint16_t b = palette[picture_index(x, r1)];
    if (f == 0 || a == b)
        return a;
    // The weights add up to 256 and the 128 rounds to nearest. Reds of 10 and 20 with f = 32 give
    // (2240 + 640 + 128) >> 8 = 11.
    uint32_t red = ((a >> 11) * (256 - f) + (b >> 11) * f + 128) >> 8;
    uint32_t green = (((a >> 5) & 63) * (256 - f) + ((b >> 5) & 63) * f + 128) >> 8;
    uint32_t blue = ((a & 31) * (256 - f) + (b & 31) * f + 128) >> 8;
    return static_cast<uint16_t>(red << 11 | green << 5 | blue);
}

void BM_ComposeMode13h_Runtime(benchmark::State& state) {
    Machine machine;
    load_mode_13h_picture(machine);
    std::optional<std::vector<uint16_t>> frame;
    for (auto _ : state) {
        frame = compose_vga_frame(machine.context);
        benchmark::DoNotOptimize(frame->data());
    }
    // Both benchmarks count 307,200 output pixels an iteration, so the throughput ratio compares
    // equal amounts of work.
    state.SetItemsProcessed(state.iterations() * 640 * 480);
    auto palette = palette_of(machine.host.vga);
    std::vector<uint16_t> expected(640 * 480);
    for (uint32_t j = 0; j < 480; ++j) {
        for (uint32_t i = 0; i < 640; ++i)
            expected[j * 640 + i] = expected_pixel(palette, i, j);
    }
    // Every pixel of the last frame is compared. If no frame was kept, the empty vector differs in
    // size and fails the check.
    check_result(state, "the composed frame", frame.value_or(std::vector<uint16_t>{}), expected);
}

// The anchor makes the same frame size by a table lookup alone, taking the nearest source row
// without blending. It gives a floor for the cost, not the same picture.
void BM_ComposeMode13h_NearestRows(benchmark::State& state) {
    Machine machine;
    load_mode_13h_picture(machine);
    std::vector<uint8_t> indices(source_width * source_height);
    // The indices are copied out once before the loop, so the anchor reads a plain host array and
    // pays nothing for guest memory access.
    copy_from_guest(machine.context, window, indices);
    auto palette = palette_of(machine.host.vga);
    std::vector<uint16_t> frame(640 * 480);
    for (auto _ : state) {
        for (uint32_t j = 0; j < 480; ++j) {
            // Output row 3 takes source row 3 * 200 / 480 = 1, and row 479 takes 199, so the row
            // never passes the picture's end.
            const uint8_t* row = indices.data() + (j * source_height / 480) * source_width;
            uint16_t* out = frame.data() + j * 640;
            for (uint32_t i = 0; i < 640; ++i)
                out[i] = palette[row[i * source_width / 640]];
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
    // The anchor's frame isn't blended, so it can't be held to expected_pixel. Its last pixel must
    // come from source column 319 and row 199.
    check_result(state, "the last pixel", frame.back(),
                 palette[picture_index(source_width - 1, source_height - 1)]);
}

BENCHMARK(BM_ComposeMode13h_Runtime)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ComposeMode13h_NearestRows)->Unit(benchmark::kMicrosecond)->UseRealTime();

RECOMP_BENCH_CHECK({.name = "ComposeVgaFrame/Mode13h",
                    .benchmark = "BM_ComposeMode13h_Runtime",
                    .anchor = "BM_ComposeMode13h_NearestRows",
                    .measure = Measure::Throughput,
                    .target = at_least(0.5)});

// A mode-X frame of 320 x 240: 19,200 bytes a plane, each plane written in its own pass.
constexpr uint32_t plane_bytes = 320 * 240 / 4;

// The factor 61 sets the planes apart: offset 0 holds 0, 61, 122 and 183, so a byte that lands in
// the wrong plane shows. The shifted term keeps the pattern from repeating every 256 bytes.
uint8_t mode_x_byte(uint32_t plane, uint32_t offset) {
    return static_cast<uint8_t>(offset * 3 + plane * 61 + (offset >> 7));
}

void BM_ModeXPlanarWrites_Runtime(benchmark::State& state) {
    Machine machine;
    set_video_mode(machine.context, 0x13);
    // A two-byte out to the sequencer's index port sends the low byte, 04, as the register number
    // and the high byte, 06, as its value.
    exec_out(machine.context, 0x3C4, 2, 0x0604); // chain-4 off: planar
    // If the host weren't planar, the loop would time a different write path, so the benchmark
    // stops here.
    if (!machine.host.planar) {
        state.SkipWithError("clearing chain-4 left planar mode off");
        return;
    }
    for (auto _ : state) {
        for (uint32_t plane = 0; plane < 4; ++plane) {
            // Register 2 is the map mask, which chooses the planes that a write reaches. For plane
            // 2 the word is 0x0402, so the bytes that follow go to that plane alone.
            exec_out(machine.context, 0x3C4, 2, (1u << plane) << 8 | 0x02);
            for (uint32_t offset = 0; offset < plane_bytes; ++offset)
                write_u8(machine.context, window + offset, mode_x_byte(plane, offset));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 4 * plane_bytes);
    std::vector<uint8_t> produced;
    std::vector<uint8_t> expected;
    for (uint32_t plane = 0; plane < 4; ++plane) {
        for (uint32_t offset = 0; offset < plane_bytes; ++offset) {
            // The planes lie one after another, vga_plane_size apart, though a frame fills only
            // the first 19,200 bytes of each.
            produced.push_back(machine.host.vga.planes[plane * vga_plane_size + offset]);
            expected.push_back(mode_x_byte(plane, offset));
        }
    }
    check_result(state, "the planes", produced, expected);
}

// The guest stores its 76,800 bytes one at a time, so the anchor does too: the vectoriser would
// otherwise turn the generator loop into wide stores that no translated byte store can match.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void BM_ModeXPlanarWrites_PlaneArrays(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(vga_plane_size));
    for (auto _ : state) {
        for (uint32_t plane = 0; plane < 4; ++plane) {
            uint8_t* target = planes[plane].data();
            for (uint32_t offset = 0; offset < plane_bytes; ++offset)
                target[offset] = mode_x_byte(plane, offset);
            benchmark::DoNotOptimize(target);
        }
        // The same barrier as in the runtime's loop: the stores have to be made in each iteration,
        // even though the next one writes the same values.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 4 * plane_bytes);
    check_result(state, "the last byte", planes[3][plane_bytes - 1],
                 mode_x_byte(3, plane_bytes - 1));
}

BENCHMARK(BM_ModeXPlanarWrites_Runtime)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ModeXPlanarWrites_PlaneArrays)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A planar write through the window may take up to four times as long as a plain byte store.
RECOMP_BENCH_CHECK({.name = "VgaPlanarWrites/ModeX",
                    .benchmark = "BM_ModeXPlanarWrites_Runtime",
                    .anchor = "BM_ModeXPlanarWrites_PlaneArrays",
                    .measure = Measure::Throughput,
                    .target = at_least(0.25)});

} // namespace
