// SHA-256 over 1 GiB in memory on each path, against OpenSSL's EVP interface (which uses the
// SHA extensions where the processor has them) and libmd's plain C implementation, hashing the
// same buffer in the same process.
#include "bench/support/check.h"
#include "loader/sha256.h"

#include <openssl/evp.h>
#include <random>
#include <sha2.h>
#include <vector>

namespace {

using recomp::Sha256Digest;
using recomp::bench::at_least;
using recomp::bench::check_result;
using recomp::bench::Measure;

constexpr size_t gibibyte = size_t(1) << 30;

// The buffer is filled on the first call and shared from then on. The fixed seed gives the same
// bytes in each run, and the benchmarks call this before their loops so that the filling isn't
// timed.
const std::vector<uint8_t>& input() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> bytes(gibibyte);
        std::mt19937_64 random(42);
        auto* words = reinterpret_cast<uint64_t*>(bytes.data());
        // The size is a multiple of 8, so 2^30 / 8 = 134,217,728 words fill the buffer with no
        // tail left over.
        for (size_t i = 0; i < bytes.size() / 8; ++i)
            words[i] = random();
        return bytes;
    }();
    return bytes;
}

// EVP_Digest returns 1 on success. On failure the digest comes back value-initialised, so the
// comparison with the other library fails instead of the benchmark stopping here.
Sha256Digest openssl_digest(const std::vector<uint8_t>& bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return {};
    return digest;
}

Sha256Digest libmd_digest(const std::vector<uint8_t>& bytes) {
    SHA2_CTX context;
    SHA256Init(&context);
    SHA256Update(&context, bytes.data(), bytes.size());
    Sha256Digest digest{};
    SHA256Final(digest.data(), &context);
    return digest;
}

using Library = Sha256Digest (*)(const std::vector<uint8_t>&);

// Each library given as the argument gets its own static, so its reference digest is worked out at
// most once in the process, at the first check that needs it. That happens after a timed loop,
// never inside one.
template <Library library>
const Sha256Digest& digest_by() {
    static const Sha256Digest digest = library(input());
    return digest;
}

// An anchor's digest must be the other library's: a wrong anchor fails rather than passing
// a runtime that agrees with it.
template <Library Anchor, Library Other>
void time_anchor(benchmark::State& state) {
    const auto& bytes = input();
    Sha256Digest digest{};
    for (auto _ : state) {
        digest = Anchor(bytes);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
    // Only the last iteration's digest is compared, which is enough as each one hashes the same
    // bytes.
    check_result(state, "the anchor's digest", digest, digest_by<Other>());
}

// Anchor is the library that gives the expected digest, and path the implementation to force. The
// check declarations pair each runtime benchmark with the same library's timing.
template <Library Anchor>
void time_runtime(benchmark::State& state, recomp::Sha256Path path) {
    // This comes before the path is forced, so that a processor without the instructions never
    // runs them and the early return leaves no setting behind.
    if (path == recomp::Sha256Path::ShaExtensions &&
        !recomp::sha256_processor_has_sha_extensions()) {
        state.SkipWithError("this processor has no SHA extensions");
        return;
    }
    const auto& bytes = input();
    recomp::set_sha256_path(path);
    Sha256Digest digest{};
    for (auto _ : state) {
        digest = recomp::sha256_digest(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(digest);
    }
    // The path is a setting of the whole process, so it goes back to Unprobed before the next
    // benchmark; otherwise the forced one would stay in use.
    recomp::set_sha256_path(recomp::Sha256Path::Unprobed);
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
    check_result(state, "the digest", digest, digest_by<Anchor>());
}

void BM_Sha256Extensions_OpenSslEvp(benchmark::State& state) {
    // The first argument is timed and the second gives the expected digest; the libmd anchor below
    // swaps them, so the two libraries check each other.
    time_anchor<openssl_digest, libmd_digest>(state);
}
void BM_Sha256Extensions_Runtime(benchmark::State& state) {
    time_runtime<openssl_digest>(state, recomp::Sha256Path::ShaExtensions);
}
void BM_Sha256Portable_Libmd(benchmark::State& state) {
    time_anchor<libmd_digest, openssl_digest>(state);
}
void BM_Sha256Portable_Runtime(benchmark::State& state) {
    time_runtime<libmd_digest>(state, recomp::Sha256Path::Portable);
}

BENCHMARK(BM_Sha256Extensions_OpenSslEvp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256Extensions_Runtime)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256Portable_Libmd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256Portable_Runtime)->Unit(benchmark::kMillisecond)->UseRealTime();

// The extension path may fall a tenth short of OpenSSL's throughput, while the portable path must
// at least equal libmd's.
RECOMP_BENCH_CHECK({.name = "Sha256/Extensions",
                    .benchmark = "BM_Sha256Extensions_Runtime",
                    .anchor = "BM_Sha256Extensions_OpenSslEvp",
                    .measure = Measure::Throughput,
                    .target = at_least(0.9)});
RECOMP_BENCH_CHECK({.name = "Sha256/Portable",
                    .benchmark = "BM_Sha256Portable_Runtime",
                    .anchor = "BM_Sha256Portable_Libmd",
                    .measure = Measure::Throughput,
                    .target = at_least(1.0)});

} // namespace
