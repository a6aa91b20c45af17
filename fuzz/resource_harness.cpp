// The machine of the resource readers' fuzz targets: guest memory of its own and a host state
// whose only module is a hand-made image. The readers need nothing else of the runtime, so the
// few services their files name are stood in for here.
#include "planted_resource.h"

#include "cpu/memory.h"
#include "host/mod/host_state.h"
#include "sys/guest_memory.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sys/mman.h>

namespace recomp {

// The clock is never read, and the VGA window never entered: planar mode stays off.
HostClock system_host_clock() {
    return {};
}
uint8_t vga_read_byte(CpuContext&, uint32_t) {
    std::abort();
}
void vga_write_byte(CpuContext&, uint32_t, uint8_t) {
    std::abort();
}
uint32_t take_handle(HostState& host) {
    host.next_handle += 4;
    return host.next_handle;
}

namespace fuzzing {

namespace {

constexpr uint32_t image_base = 0x00400000;
constexpr uint32_t image_size = 0x10000;
constexpr uint32_t root_rva = 0x1000;
constexpr uint32_t data_rva = 0x2000;
// The input may run to the image's end, and past it when it claims more.
constexpr uint32_t most_data = image_size - data_rva;

struct Machine {
    HostState host;
    CpuContext context;
};

Machine& machine() {
    static Machine* made = [] {
        auto* m = new Machine;
        void* memory =
            mmap(nullptr, sys::guest_space_size + sys::guest_guard_size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED)
            std::abort();
        m->context.memory = static_cast<uint8_t*>(memory);
        m->context.host = &m->host;
        HostModule module;
        module.name = "fuzz.exe";
        module.base = image_base;
        m->host.modules.push_back(module);
        return m;
    }();
    return *made;
}

uint32_t little_endian_u32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

} // namespace

CpuContext& plant(uint32_t type, const uint8_t* data, std::size_t size, bool claimed_size) {
    Machine& m = machine();
    CpuContext& context = m.context;
    uint32_t base = image_base;
    fill_guest(context, base, 0, image_size);
    constexpr uint32_t headers = 0x80;
    write_u32(context, base + 60, headers);
    write_u32(context, base + headers + 24 + 56, image_size);
    write_u32(context, base + headers + 136, root_rva);
    uint32_t root = base + root_rva;
    auto directory = [&](uint32_t at, uint32_t id, uint32_t offset) {
        write_u16(context, at + 14, 1);
        write_u32(context, at + 16, id);
        write_u32(context, at + 20, offset);
    };
    directory(root, type, 0x80000018);
    directory(root + 0x18, 1, 0x80000030);
    directory(root + 0x30, 0x409, 0x48);
    auto length = static_cast<uint32_t>(std::min<std::size_t>(size, most_data));
    uint32_t declared = length;
    if (claimed_size && size % 8 == 4)
        declared = little_endian_u32(data + size - 4);
    write_u32(context, root + 0x48, data_rva);
    write_u32(context, root + 0x4C, declared);
    for (uint32_t i = 0; i < length; ++i)
        write_u8(context, base + data_rva + i, data[i]);
    m.host.open_dialogs.clear();
    m.host.user32 = {};
    return context;
}

} // namespace fuzzing

} // namespace recomp
