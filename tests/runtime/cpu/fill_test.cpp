#include "cpu/fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace recomp {
namespace {

// Every length around the block sizes of both paths, at every alignment, with guard bytes on
// both sides that must stay untouched.
TEST(PatternFill, BothPathsFillExactlyTheRange) {
    using Fill = void (*)(uint8_t*, uint64_t, uint32_t);
    const Fill fills[] = {store_pattern, store_pattern_portable};
    const uint32_t pattern = 0x44332211;
    for (Fill fill : fills) {
        for (uint64_t length = 0; length <= 300; ++length) {
            for (uint64_t offset = 0; offset < 4; ++offset) {
                std::vector<uint8_t> buffer(length + 16, 0xEE);
                fill(buffer.data() + 8 + offset, length, pattern);
                for (uint64_t i = 0; i < buffer.size(); ++i) {
                    bool inside = i >= 8 + offset && i < 8 + offset + length;
                    uint8_t expected =
                        inside ? static_cast<uint8_t>(pattern >> (8 * ((i - 8 - offset) % 4)))
                               : 0xEE;
                    ASSERT_EQ(buffer[i], expected)
                        << "length " << length << " offset " << offset << " byte " << i;
                }
            }
        }
    }
}

} // namespace
} // namespace recomp
