// The accelerator reader over arbitrary tables, whose declared size may lie about their length.
#include "planted_resource.h"

#include "host/user32/menu.h"
#include "host/user32/resource.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    using namespace recomp;
    CpuContext& context = fuzzing::plant(rt_accelerator, data, size, true);
    if (auto table = find_resource(context, rt_accelerator, 1))
        (void)read_accelerator_table(context, *table);
    return 0;
}
