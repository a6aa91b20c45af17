/*
 * Computes SHA-256 over a buffer in memory, compressing blocks either in portable C++ or with the
 * processor's SHA instructions. sha256_digest passes the full blocks and then one or two padded
 * blocks to sha256_compress, which asks sha256_path which implementation to run. That choice is
 * kept in one process-wide atomic byte, filled by the first call that needs it and overwritten by
 * set_sha256_path. Both implementations take and leave the state as the words a to h in order, so
 * the path may change between calls.
 */
#include "loader/sha256.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#    include <cpuid.h>
#endif

namespace recomp {

namespace detail {

// Must stay 64 consecutive words in round order: the SHA-extension path loads them four at a time
// as vectors.
uint32_t const sha256_round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

// n must be 1 to 31, since n = 0 would shift by 32, which is undefined for a 32-bit value.
constexpr uint32_t rotr(uint32_t x, int n) { return x >> n | x << (32 - n); }

uint32_t load_be32(uint8_t const* p)
{
    // Each byte is widened to unsigned first; a plain uint8_t promotes to int, where a byte of
    // 0x80 or more shifted by 24 would reach the sign bit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

void sha256_compress_portable(uint32_t state[8], uint8_t const* blocks, size_t block_count)
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (size_t block = 0; block < block_count; ++block, blocks += 64) {
        // A 16-word ring keeps the schedule in registers instead of a 64-word array.
        uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = load_be32(blocks + 4 * i);
        uint32_t const a0 = a, b0 = b, c0 = c, d0 = d, e0 = e, f0 = f, g0 = g, h0 = h;
#pragma GCC unroll 64
        for (int i = 0; i < 64; ++i) {
            // Slot i & 15 still holds the word from 16 rounds back, so adding in place completes
            // the new one. In round 16, w[0] gains s0 of w[1], w[9] and s1 of w[14].
            if (i >= 16) {
                uint32_t w15 = w[(i - 15) & 15], w2 = w[(i - 2) & 15];
                uint32_t s0 = rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3);
                uint32_t s1 = rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10);
                w[i & 15] += s0 + w[(i - 7) & 15] + s1;
            }
            // Ch and Maj in their shorter equivalent forms.
            uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g)))
                + sha256_round_constants[i] + w[i & 15];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b)));
            // The assignments must run from h down to a so that each variable takes its
            // neighbour's old value; t1 and t2 are computed beforehand because they need the old h
            // and a.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Adding the state from before the block chains the blocks together; the sums wrap modulo
        // 2^32 as the algorithm requires.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
        e += e0;
        f += f0;
        g += g0;
        h += h0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
    state[5] = f;
    state[6] = g;
    state[7] = h;
}

} // namespace detail

namespace {

// 255 until the first probe, then the Sha256Path value. Threads that race on the first call all
// probe and store the same answer, so relaxed order is enough.
std::atomic<uint8_t> feature_byte { uint8_t(Sha256Path::Unprobed) };

} // namespace

// All four features are needed because the accelerated function is compiled for SHA, SSE4.1, SSSE3
// and SSE2 together. It judges given answers instead of running CPUID, so it gives the same result
// on every machine.
bool detail::sha_extensions_usable(CpuidAnswers const& answers)
{
    // A processor whose highest leaf is below 7 answers leaf 7 with the data of its highest
    // leaf, which may have bit 29 of EBX set; that is no SHA.
    if (answers.highest_leaf < 7)
        return false;
    bool const sse2 = (answers.leaf1_edx >> 26) & 1;
    bool const ssse3 = (answers.leaf1_ecx >> 9) & 1;
    bool const sse41 = (answers.leaf1_ecx >> 19) & 1;
    bool const sha = (answers.leaf7_ebx >> 29) & 1;
    return sse2 && ssse3 && sse41 && sha;
}

bool sha256_processor_has_sha_extensions()
{
#if defined(__x86_64__) || defined(__i386__)
    // The answers start at zero, so a leaf the processor doesn't offer reads as a missing feature.
    detail::CpuidAnswers answers;
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    answers.highest_leaf = __get_cpuid_max(0, nullptr);
    if (answers.highest_leaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        answers.leaf1_ecx = ecx;
        answers.leaf1_edx = edx;
    }
    if (answers.highest_leaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        answers.leaf7_ebx = ebx;
    }
    return detail::sha_extensions_usable(answers);
#else
    return false;
#endif
}

Sha256Path sha256_path()
{
    uint8_t value = feature_byte.load(std::memory_order_relaxed);
    if (value == uint8_t(Sha256Path::Unprobed)) {
        value = uint8_t(sha256_processor_has_sha_extensions() ? Sha256Path::ShaExtensions
                                                              : Sha256Path::Portable);
        feature_byte.store(value, std::memory_order_relaxed);
    }
    return Sha256Path(value);
}

void set_sha256_path(Sha256Path path)
{
    // Storing Unprobed makes the next sha256_path call probe again.
    feature_byte.store(uint8_t(path), std::memory_order_relaxed);
}

void sha256_compress(uint32_t state[8], uint8_t const* blocks, size_t block_count)
{
    // Inputs under 64 bytes arrive here first with a count of zero; the state then stays as it is
    // and no probe runs.
    if (block_count == 0)
        return;
    if (sha256_path() == Sha256Path::ShaExtensions)
        detail::sha256_compress_sha_extensions(state, blocks, block_count);
    else
        detail::sha256_compress_portable(state, blocks, block_count);
}

Sha256Digest sha256_digest(uint8_t const* data, size_t length)
{
    uint32_t state[8] = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    size_t const full_blocks = length / 64;
    sha256_compress(state, data, full_blocks);

    uint8_t buffer[64] = {};
    size_t const rest = length % 64;
    // The check keeps a null pointer away from memcpy when an empty input is given as null.
    if (rest != 0)
        std::memcpy(buffer, data + full_blocks * 64, rest);
    buffer[rest] = 0x80;
    // The 0x80 marker and the 8-byte length must follow the data. With 55 bytes left, the marker
    // lands at 55 and the length fills 56 to 63; with 56 left there is no room, so this block goes
    // out alone and the length gets a zeroed one.
    if (rest >= 56) {
        sha256_compress(state, buffer, 1);
        std::memset(buffer, 0, sizeof(buffer));
    }
    // Widened before multiplying so that a 32-bit size_t can't overflow. The length is stored
    // big-endian: for 3 bytes it is 24, and only buffer[63] becomes nonzero, with 0x18.
    uint64_t const bit_length = uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i)
        buffer[56 + i] = uint8_t(bit_length >> (56 - 8 * i));
    sha256_compress(state, buffer, 1);

    Sha256Digest digest;
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = uint8_t(state[i] >> 24);
        digest[4 * i + 1] = uint8_t(state[i] >> 16);
        digest[4 * i + 2] = uint8_t(state[i] >> 8);
        digest[4 * i + 3] = uint8_t(state[i]);
    }
    return digest;
}

} // namespace recomp
