// SHA-256 over 1 GiB in memory, on each path, against openssl and sha256sum hashing the same
// GiB from a file that is already in the page cache. Each anchor times its program itself.
#include "loader/sha256.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t gibibyte = size_t(1) << 30;

struct Input {
    std::vector<uint8_t> bytes;
    std::filesystem::path file;

    Input()
        : bytes(gibibyte)
    {
        std::mt19937_64 random(42);
        auto* words = reinterpret_cast<uint64_t*>(bytes.data());
        for (size_t i = 0; i < bytes.size() / 8; ++i)
            words[i] = random();
        file = std::filesystem::temp_directory_path()
            / ("bench-sha256-" + std::to_string(getpid()) + ".bin");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
        // Read it back once so the anchors find it in the page cache.
        run("cat '" + file.string() + "' >/dev/null");
    }
    ~Input() { std::filesystem::remove(file); }

    static bool run(std::string const& command) { return std::system(command.c_str()) == 0; }
};

Input& input()
{
    static Input instance;
    return instance;
}

void time_program(benchmark::State& state, std::string const& program)
{
    auto& data = input();
    std::string const command = program + " '" + data.file.string() + "' >/dev/null";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!Input::run(command)) {
            state.SkipWithError((program + " failed").c_str());
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * gibibyte));
    state.counters["anchor"] = 1;
}

void time_runtime(benchmark::State& state, recomp::Sha256Path path)
{
    if (path == recomp::Sha256Path::ShaExtensions && !recomp::sha256_processor_has_sha_extensions()) {
        state.SkipWithError("this processor has no SHA extensions");
        return;
    }
    auto& data = input();
    recomp::set_sha256_path(path);
    for (auto _ : state) {
        auto digest = recomp::sha256_digest(data.bytes.data(), data.bytes.size());
        benchmark::DoNotOptimize(digest);
    }
    recomp::set_sha256_path(recomp::Sha256Path::Unprobed);
    state.SetBytesProcessed(int64_t(state.iterations() * gibibyte));
}

void BM_Sha256Extensions_OpenSsl(benchmark::State& state) { time_program(state, "openssl dgst -sha256"); }
void BM_Sha256Extensions_Runtime(benchmark::State& state)
{
    time_runtime(state, recomp::Sha256Path::ShaExtensions);
}
void BM_Sha256Portable_Sha256sum(benchmark::State& state) { time_program(state, "sha256sum"); }
void BM_Sha256Portable_Runtime(benchmark::State& state)
{
    time_runtime(state, recomp::Sha256Path::Portable);
}

BENCHMARK(BM_Sha256Extensions_OpenSsl)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Extensions_Runtime)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Portable_Sha256sum)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Portable_Runtime)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
