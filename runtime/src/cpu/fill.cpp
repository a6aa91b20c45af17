/*
 * Repeats a 4-byte pattern over a byte range in wide blocks. store_pattern picks the path at run
 * time; both paths write whole blocks, then copy the front of one more block for the rest. Block
 * sizes are multiples of 4, so the rest starts at the pattern's first byte.
 */
#include "cpu/fill.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RECOMP_HAVE_AVX2_FILL 1
#endif

namespace recomp {

namespace {

#ifdef RECOMP_HAVE_AVX2_FILL
// 32-byte stores: memset's own speed, which the 16-byte stores of the portable path can't reach.
__attribute__((target("avx2"))) void store_pattern_avx2(uint8_t* out, uint64_t length,
                                                        uint32_t pattern) {
    __m256i block = _mm256_set1_epi32(static_cast<int>(pattern));
    uint64_t done = 0;
    for (; length - done >= 128; done += 128) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), block);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done + 32), block);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done + 64), block);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done + 96), block);
    }
    for (; length - done >= 32; done += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), block);
    // Fewer than 32 bytes remain, too few for a vector store: length 70 leaves 6, one whole
    // pattern and its first two bytes.
    alignas(32) uint8_t tail[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(tail), block);
    std::memcpy(out + done, tail, length - done);
}
#endif

} // namespace

void store_pattern_portable(uint8_t* out, uint64_t length, uint32_t pattern) {
    uint8_t block[16];
    for (int i = 0; i < 16; i += 4)
        std::memcpy(block + i, &pattern, 4);
    uint64_t done = 0;
    for (; length - done >= 16; done += 16)
        std::memcpy(out + done, block, 16);
    std::memcpy(out + done, block, length - done);
}

void store_pattern(uint8_t* out, uint64_t length, uint32_t pattern) {
#ifdef RECOMP_HAVE_AVX2_FILL
    // The AVX2 function is compiled in whatever processor runs it, so without this test it could
    // hit an illegal instruction.
    if (__builtin_cpu_supports("avx2"))
        return store_pattern_avx2(out, length, pattern);
#endif
    store_pattern_portable(out, length, pattern);
}

} // namespace recomp
