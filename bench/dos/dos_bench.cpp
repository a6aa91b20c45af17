// The game loads its data through DOS function 3Fh: a 64 MiB file read in 64 KiB pieces into
// guest memory, against read(2) of the same file in the same pieces into a host buffer. Both read
// from the page cache.
#include "bench/support/check.h"
#include "cpu/context.h"
#include "cpu/memory.h"
#include "cpu/translated.h"
#include "host/dos/dos.h"
#include "host/mod/guest_string.h"
#include "host/mod/host_state.h"
#include "sys/guest_memory.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace recomp;
using bench::at_least;
using bench::check_result;
using bench::Measure;

// A generated file is read from start to end on each pass, once through the emulated DOS interrupt
// and once through plain read(2), and the two speeds are compared. data_file() makes the file on
// first use and hands the same one to both benchmarks. Each side rewinds, reads piece by piece
// until nothing is left, and adds up the bytes it got. After timing, the total and the piece left
// in the buffer are checked against the file.
constexpr uint32_t file_size = 64u << 20;
constexpr uint32_t piece = 64u << 10;
constexpr uint32_t guest_buffer = 0x01000000;

// The 64 MiB file in a temporary game folder, written once per process and read once before
// timing so that both sides find it in the page cache.
struct DataFile {
    fs::path folder;
    fs::path path;
    // The file's final 64 KiB, which is what each reader's buffer should hold after a full pass.
    std::vector<uint8_t> last_piece;

    DataFile() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/bench-dos-XXXXXX";
        folder = mkdtemp(pattern);
        path = folder / "DATA.PAC";
        std::vector<uint8_t> bytes(file_size);
        uint32_t state = 0x12345678;
        for (auto& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(state >> 24);
        }
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a reader opens the file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), file_size);
        last_piece.assign(bytes.end() - piece, bytes.end());
    }

    ~DataFile() { fs::remove_all(folder); }
};

// The file is built on the first call and its folder removed when the process ends.
const DataFile& data_file() {
    static DataFile file;
    return file;
}

void BM_DosRead_Int21h(benchmark::State& state) {
    const DataFile& file = data_file();
    HostState host = new_host_state(file.folder);
    CpuContext context;
    context.memory = sys::reserve_guest_memory();
    context.host = &host;
    host.dos.dos_paths = true;
    // DOS counts drives from A as 0, so 2 is the C: in the path below.
    host.dos.current_drive = 2;
    context.selectors.fill(0x2B);
    // With every segment base at zero, an offset in edx is already the guest address.
    context.segment_bases.fill(0);
    write_guest_string(context, 0x00100000, "C:\\DATA.PAC");
    context.edx = 0x00100000;
    context.eax = 0x3D00;
    interrupt(context, 0x21);
    if (context.cf) {
        state.SkipWithError("3Dh couldn't open the file");
        return;
    }
    uint16_t handle = static_cast<uint16_t>(context.eax);
    uint64_t total = 0;
    for (auto _ : state) {
        // Function 42h with AL 0 seeks from the start by CX:DX, here zero. It is timed, as lseek
        // is on the other side.
        context.ebx = handle;
        context.ecx = 0;
        context.edx = 0;
        context.eax = 0x4200;
        interrupt(context, 0x21);
        for (;;) {
            // The registers are loaded again for each call, because eax carries the function
            // number in and the byte count out.
            context.ebx = handle;
            context.ecx = piece;
            context.edx = guest_buffer;
            context.eax = 0x3F00;
            interrupt(context, 0x21);
            // A pass makes 1024 full reads and one more that returns 0 at the end of the file.
            if (context.cf || context.eax == 0)
                break;
            total += context.eax;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
    std::vector<uint8_t> last(piece);
    // This counts on the closing empty read leaving the buffer as the last full piece left it.
    copy_from_guest(context, guest_buffer, last);
    if (check_result(state, "the bytes read", total,
                     static_cast<uint64_t>(state.iterations()) * file_size))
        check_result(state, "the last piece", last, file.last_piece);
}

void BM_DosRead_Read2(benchmark::State& state) {
    const DataFile& file = data_file();
    int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("the file couldn't be opened");
        return;
    }
    std::vector<uint8_t> buffer(piece);
    uint64_t total = 0;
    for (auto _ : state) {
        ::lseek(fd, 0, SEEK_SET);
        for (;;) {
            ssize_t got = ::read(fd, buffer.data(), piece);
            // An error ends the pass like the end of the file does, and then shows up as a short
            // total.
            if (got <= 0)
                break;
            total += static_cast<uint64_t>(got);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(total));
    if (check_result(state, "the bytes read", total,
                     static_cast<uint64_t>(state.iterations()) * file_size))
        check_result(state, "the last piece", buffer, file.last_piece);
}

} // namespace

BENCHMARK(BM_DosRead_Int21h)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DosRead_Read2)->Unit(benchmark::kMillisecond)->UseRealTime();

// If read(2) reaches 10 GB/s, the DOS path has to reach 8.
RECOMP_BENCH_CHECK({.name = "DosRead/64MiB",
                    .benchmark = "BM_DosRead_Int21h",
                    .anchor = "BM_DosRead_Read2",
                    .measure = Measure::Throughput,
                    .target = at_least(0.8)});
