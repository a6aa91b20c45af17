// The SHA-extension path. Only this file's function carries the target attribute, so the rest
// of the build keeps the baseline instruction set and the function runs only after the probe.
#include "loader/sha256.h"

#if defined(__x86_64__) || defined(__i386__)
#    include <immintrin.h>
#endif

namespace recomp::detail {

#if defined(__x86_64__) || defined(__i386__)

// May run only on a processor with these features. Neither state nor blocks needs alignment, as
// all loads and stores here are unaligned ones.
__attribute__((target("sha,sse4.1,ssse3,sse2"))) void sha256_compress_sha_extensions(
    uint32_t state[8], uint8_t const* blocks, size_t block_count)
{
    // Reverses the bytes within each 32-bit lane, since message words are big-endian: result byte
    // 0 comes from source byte 3.
    __m128i const byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    auto const* constants = reinterpret_cast<__m128i const*>(sha256_round_constants);

    // SHA256RNDS2 keeps the words as ABEF and CDGH.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<__m128i const*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<__m128i const*>(state + 4));
    // The names list words from the highest lane to the lowest. Swapping pairs gives CDAB and
    // reversing gives EFGH; joining their halves then yields ABEF and CDGH.
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (size_t block = 0; block < block_count; ++block, blocks += 64) {
        __m128i const abef_saved = abef;
        __m128i const cdgh_saved = cdgh;
        __m128i w[4];
#pragma GCC unroll 16
        for (int group = 0; group < 16; ++group) {
            __m128i& words = w[group & 3];
            if (group < 4) {
                words = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<__m128i const*>(blocks + 16 * group)),
                    byte_swap);
            } else {
                // w[group & 3] still holds the group four back; extend it to the new group.
                __m128i const minus_1 = w[(group - 1) & 3];
                __m128i const minus_2 = w[(group - 2) & 3];
                __m128i const minus_3 = w[(group - 3) & 3];
                // Each new word is w[i-16] + s0(w[i-15]) + w[i-7] + s1(w[i-2]). msg1 adds the
                // first two terms, and the 4-byte alignr picks w[i-7]: for group 4 that is words 9
                // to 12. msg2 adds s1, including for the two words that depend on results from
                // this same group.
                __m128i sum = _mm_sha256msg1_epu32(words, minus_3);
                sum = _mm_add_epi32(sum, _mm_alignr_epi8(minus_1, minus_2, 4));
                words = _mm_sha256msg2_epu32(sum, minus_1);
            }
            __m128i message = _mm_add_epi32(words, _mm_loadu_si128(constants + group));
            // Each instruction runs two rounds with the low two message words and returns the new
            // ABEF, while the old ABEF becomes the new CDGH. Writing the result to cdgh therefore
            // swaps the roles, and the second call swaps them back. The shuffle between them moves
            // the upper two message words down.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
        }
        abef = _mm_add_epi32(abef, abef_saved);
        cdgh = _mm_add_epi32(cdgh, cdgh_saved);
    }

    // Undoes the opening shuffles so that memory again holds a to h in order.
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

#else

// On other processors this keeps the function defined, with the same result through the portable
// code.
void sha256_compress_sha_extensions(uint32_t state[8], uint8_t const* blocks, size_t block_count)
{
    sha256_compress_portable(state, blocks, block_count);
}

#endif

} // namespace recomp::detail
