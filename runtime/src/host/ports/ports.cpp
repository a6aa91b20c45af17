#include "host/ports/ports.h"

#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "host/pc/pc.h"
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

// The input status register of a 60 Hz display: bit 3 in the vertical retrace at the end of each
// frame, bit 0 in any retrace. A read in the visible part of a line sleeps to that line's
// horizontal retrace, so that a game polling for the vertical one hands the processor back.
uint8_t input_status(HostState& host) {
    uint64_t now = host.clock.now_ns();
    uint64_t elapsed = now > host.start_instant_ns ? now - host.start_instant_ns : 0;
    uint64_t in_frame = elapsed % video_frame_ns;
    if (in_frame >= video_frame_ns - vertical_retrace_ns)
        return 9;
    uint64_t in_line = in_frame % scan_line_ns;
    if (in_line >= scan_line_ns - horizontal_retrace_ns)
        return 1;
    accounted_sleep(host, std::chrono::nanoseconds(scan_line_ns - horizontal_retrace_ns - in_line));
    return 0;
}

} // namespace

uint32_t port_in(CpuContext& context, uint16_t port, uint32_t size) {
    if (auto value = pc_port_read(context, port))
        return *value;
    if (auto value = vga_port_in(context, port))
        return *value;
    if (port == input_status_port)
        return input_status(*context.host);
    report_unknown_port(port, "read");
    return all_ones(size);
}

void port_out(CpuContext& context, uint16_t port, uint32_t size, uint32_t value) {
    if (pc_port_write(context, port, value))
        return;
    if (vga_port_out(context, port, size, value))
        return;
    report_unknown_port(port, "written");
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
