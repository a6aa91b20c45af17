// The menu reader over arbitrary menu resources, then the item lookup over what it read.
#include "planted_resource.h"

#include "host/mod/host_state.h"
#include "host/user32/menu.h"
#include "host/user32/resource.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    using namespace recomp;
    CpuContext& context = fuzzing::plant(rt_menu, data, size);
    auto menu = find_resource(context, rt_menu, 1);
    if (!menu)
        return 0;
    uint32_t cursor = menu->address + 4;
    auto items = parse_menu_template(context, cursor, menu->address + menu->size);
    for (int32_t id : {0, 1, 100, 0xFFFF, -1})
        (void)find_menu_item(items, id);
    return 0;
}
