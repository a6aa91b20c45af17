// parse_le, and on success the rebase and the queries, over arbitrary bytes.
#include "le/le.h"
#include "pe/pe.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    auto image = recomp::parse_le({ data, size });
    if (!image)
        return 0;
    recomp::rebase_image(*image, image->base);
    (void)image->executable_size();
    (void)image->is_executable_address(image->entry);
    (void)image->read_u32(image->initial_stack_pointer - 4);
    return 0;
}
