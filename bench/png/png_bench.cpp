// The PNG writer on a 640 x 480 picture against one write of the same number of bytes.

#include "bench/support/check.h"
#include "host/script/png.h"
#include "sys/drives.h"

#include <filesystem>
#include <variant>
#include <vector>

namespace recomp {
namespace {

using bench::at_least;
using bench::Measure;

// Two constants give both benchmarks the same picture of 640 * 480 * 3 = 921,600 bytes.
constexpr uint32_t width = 640;
constexpr uint32_t height = 480;

std::filesystem::path target() {
    return std::filesystem::temp_directory_path() / "recomp_bench_png.png";
}

// The bytes are fixed by their index, so both benchmarks work on equal data in each run. The
// product wraps at 256: byte 8 is 248 and byte 9 is 279 - 256 = 23.
std::vector<uint8_t> picture() {
    std::vector<uint8_t> rgb(width * height * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 31);
    return rgb;
}

void BM_WritePng_Runtime(benchmark::State& state) {
    auto rgb = picture();
    for (auto _ : state)
        benchmark::DoNotOptimize(write_png(target(), width, height, rgb));
    // Both benchmarks count the 921,600 picture bytes, not the 922,218 of the file, so their
    // throughput ratio is purely a ratio of times.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgb.size()));
    std::filesystem::remove(target());
}

void BM_WritePng_OneWrite(benchmark::State& state) {
    auto rgb = picture();
    // The file's size: signature, three chunks, the zlib wrapping and the 15 stored blocks.
    std::vector<uint8_t> file(8 + 25 + 12 + 2 + height * (width * 3 + 1) + 15 * 5 + 4 + 12);
    for (auto _ : state) {
        // Creating and closing the file stay inside the timed loop, because write_png is given
        // only a path and has to do that work too.
        auto made = sys::NewFile::create(target());
        // std::get throws if create gave back something other than a NewFile, so a failed create
        // ends the run rather than timing nothing.
        auto& out = std::get<sys::NewFile>(made);
        benchmark::DoNotOptimize(out.write(file));
        out.close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgb.size()));
    std::filesystem::remove(target());
}

BENCHMARK(BM_WritePng_Runtime)->UseRealTime();
BENCHMARK(BM_WritePng_OneWrite)->UseRealTime();
RECOMP_BENCH_CHECK({.name = "WritePng/640x480",
                    .benchmark = "BM_WritePng_Runtime",
                    .anchor = "BM_WritePng_OneWrite",
                    .measure = Measure::Throughput,
                    .target = at_least(0.4)});

} // namespace
} // namespace recomp
