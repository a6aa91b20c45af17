// parse_pe, and on success the rebase and the queries, over arbitrary bytes.
#include "pe/byte_reader.h"
#include "pe/pe.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // An image of many megabytes differs from a small one only by its zero tail, but zeroing it
    // would slow every such run a hundredfold. Sizes above the guest heap stay in: the parser
    // refuses them before allocating.
    recomp::ByteReader reader({ data, size });
    if (auto l = reader.u32(0x3C)) {
        auto image_size = reader.u32(uint64_t(*l) + 0x50);
        if (image_size && *image_size > (4u << 20) && *image_size <= recomp::guest_heap_start)
            return 0;
    }
    auto image = recomp::parse_pe({ data, size });
    if (!image)
        return 0;
    recomp::rebase_image(*image, image->base + 0x10000);
    (void)image->executable_size();
    (void)image->is_executable_address(image->entry);
    (void)image->read_u32(image->entry);
    return 0;
}
