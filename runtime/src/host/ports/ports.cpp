#include "host/ports/ports.h"

#include "host/mod/output.h"
#include "host/vga/vga.h"

#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace recomp {

namespace {

uint32_t all_ones(uint32_t size) {
    if (size == 1)
        return 0xFF;
    if (size == 2)
        return 0xFFFF;
    return 0xFFFFFFFF;
}

} // namespace

uint32_t port_in(CpuContext& context, uint16_t port, uint32_t size) {
    if (std::optional<uint8_t> value = vga_port_in(context, port))
        return *value;
    report_unknown_port(port, "read");
    return all_ones(size);
}

void report_unknown_port(uint16_t port, std::string_view direction) {
    static std::mutex lock;
    static std::set<std::pair<uint16_t, std::string>> seen;
    {
        std::lock_guard guard(lock);
        if (!seen.emplace(port, std::string(direction)).second)
            return;
    }
    print_line(
        fmt::format("port {:#x} was {}, and the runtime has nothing there", port, direction));
}

} // namespace recomp
