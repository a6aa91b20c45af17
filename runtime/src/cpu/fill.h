#pragma once

#include <cstdint>

namespace recomp {

// Stores a repeated 4-byte pattern over length host bytes, its first byte at out; a length that
// is not a multiple of 4 ends inside the pattern. REP STOS of words and dwords fills through it.
void store_pattern(uint8_t* out, uint64_t length, uint32_t pattern);

// The same without processor-specific instructions: the path of processors without AVX2.
void store_pattern_portable(uint8_t* out, uint64_t length, uint32_t pattern);

} // namespace recomp
