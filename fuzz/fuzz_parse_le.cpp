// parse_le, and on success the rebase and the queries, over arbitrary bytes.
#include "le/le.h"
#include "pe/byte_reader.h"
#include "pe/pe.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// The image length the objects ask for, as parse_le will compute it, when the table is readable.
uint64_t requested_image_length(recomp::ByteReader const& reader)
{
    auto l = reader.u32(0x3C);
    if (!l)
        return 0;
    uint64_t const header = *l;
    auto page_size = reader.u32(header + 0x28);
    auto table = reader.u32(header + 0x40);
    auto count = reader.u32(header + 0x44);
    if (!page_size || !table || !count)
        return 0;
    uint64_t lowest = UINT64_MAX, end = 0;
    for (uint64_t i = 0; i < *count; ++i) {
        uint64_t entry = header + *table + 24 * i;
        auto size = reader.u32(entry), base = reader.u32(entry + 4), pages = reader.u32(entry + 16);
        if (!size || !base || !pages)
            return 0;
        lowest = std::min<uint64_t>(lowest, *base);
        end = std::max<uint64_t>(end, *base + std::max<uint64_t>(*size, uint64_t(*page_size) * *pages));
    }
    return end > lowest ? end - lowest : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // As for PE: a large image differs from a small one only by its zero tail, and zeroing it
    // would slow the run a hundredfold. Lengths past the guest heap stay in; they are refused
    // before anything is allocated.
    uint64_t const length = requested_image_length(recomp::ByteReader({ data, size }));
    if (length > (4u << 20) && length <= recomp::guest_heap_start)
        return 0;
    auto image = recomp::parse_le({ data, size });
    if (!image)
        return 0;
    recomp::rebase_image(*image, image->base);
    (void)image->executable_size();
    (void)image->is_executable_address(image->entry);
    (void)image->read_u32(image->initial_stack_pointer - 4);
    return 0;
}
