#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace recomp {

using Sha256Digest = std::array<uint8_t, 32>;

// SHA-256 of the whole input.
Sha256Digest sha256_digest(uint8_t const* data, size_t length);

// Runs the compression function over `block_count` consecutive 64-byte blocks, updating the
// eight state words in place. Uses the processor's SHA extensions when it has them.
void sha256_compress(uint32_t state[8], uint8_t const* blocks, size_t block_count);

// Which compression runs: chosen by a processor probe on first use and cached for the process.
enum class Sha256Path : uint8_t {
    Portable = 0,
    ShaExtensions = 1,
    Unprobed = 255,
};

// The path sha256_compress uses, probing the processor first when nobody has yet.
Sha256Path sha256_path();

// Lets tests and benchmarks compare the paths. Choosing ShaExtensions on a processor without them
// ends in an illegal instruction; ask sha256_processor_has_sha_extensions first.
void set_sha256_path(Sha256Path path);

bool sha256_processor_has_sha_extensions();

namespace detail {

extern uint32_t const sha256_round_constants[64];

// What CPUID answered, as far as the path choice needs it.
struct CpuidAnswers {
    uint32_t highest_leaf { 0 };
    uint32_t leaf1_ecx { 0 };
    uint32_t leaf1_edx { 0 };
    uint32_t leaf7_ebx { 0 }; // meaningful only when highest_leaf is at least 7
};

bool sha_extensions_usable(CpuidAnswers const& answers);

void sha256_compress_portable(uint32_t state[8], uint8_t const* blocks, size_t block_count);
void sha256_compress_sha_extensions(uint32_t state[8], uint8_t const* blocks, size_t block_count);

} // namespace detail

} // namespace recomp
