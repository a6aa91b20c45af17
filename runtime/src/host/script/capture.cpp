/*
 * Captures the guest's screen as RGB pictures, measures them, and inspects the guest's stack for
 * diagnosis. Pictures kept by name in the host's script state can be compared with a later
 * capture. The stack scan picks out words that fall in the code range; the stall watchdog prints
 * them, with the registers, when run_script has not renewed the last check time for too long.
 */
#include "cpu/context.h"
#include "cpu/memory.h"
#include "host/ddraw/ddraw.h"
#include "host/mod/host_state.h"
#include "host/script/script.h"
#include "host/vga/vga.h"

#include <cstdio>
#include <fmt/format.h>
#include <unordered_set>

namespace recomp {

namespace {

constexpr uint32_t vga_frame_width = 640;
constexpr uint32_t vga_frame_height = 480;
// The watchdog's message spells this out as "10 s"; the two must change together.
constexpr uint64_t stall_ns = 10'000'000'000;
constexpr uint32_t watchdog_words = 512;
constexpr uint32_t default_code_base = 0x400000;
constexpr uint32_t code_start = 0x1000;

} // namespace

// In PC mode the composed VGA frame comes first; without one, the capture falls through to the
// path used outside that mode. None means there is no frame yet.
std::optional<Picture> capture_screen(CpuContext& context) {
    if (context.host->timers.pc_mode) {
        if (auto frame = compose_vga_frame(context)) {
            fmt::print("  {}\n", vga_state_summary(context));
            std::fflush(stdout);
            // The size is fixed while the pixel buffer follows the frame's length, so the frame
            // has to hold 640 * 480 = 307,200 pixels.
            Picture picture{vga_frame_width, vga_frame_height, {}};
            picture.pixels.resize(frame->size() * 3);
            for (std::size_t i = 0; i < frame->size(); ++i)
                expand_rgb565((*frame)[i], picture.pixels.data() + 3 * i);
            return picture;
        }
    }
    std::optional<FrameCapture> frame = capture_frame_rgb(context);
    if (!frame)
        return std::nullopt;
    return Picture{frame->width, frame->height, std::move(frame->rgb)};
}

// Counting stops at 256, so that result means 256 or more.
uint32_t count_colours(const Picture& picture) {
    std::unordered_set<uint32_t> colours;
    for (std::size_t at = 0; at + 3 <= picture.pixels.size() && colours.size() < 256; at += 3) {
        colours.insert(uint32_t(picture.pixels[at]) << 16 | uint32_t(picture.pixels[at + 1]) << 8 |
                       picture.pixels[at + 2]);
    }
    return uint32_t(colours.size());
}

// A later picture of the same name replaces the earlier one.
void store_named_shot(HostState& host, const std::string& name, Picture picture) {
    host.script.named_shots.insert_or_assign(name, std::move(picture));
}

std::optional<Picture> find_named_shot(const HostState& host, const std::string& name) {
    auto found = host.script.named_shots.find(name);
    if (found == host.script.named_shots.end())
        return std::nullopt;
    return found->second;
}

// Pictures of different size, or without one whole pixel, count as wholly changed. A pixel differs
// if any of its three bytes does: one such pixel in four gives 0.25.
double changed_share(const Picture& a, const Picture& b) {
    std::size_t bytes = a.pixels.size();
    if (a.width != b.width || a.height != b.height || bytes != b.pixels.size() || bytes < 3)
        return 1.0;
    std::size_t pixels = bytes / 3;
    std::size_t differing = 0;
    for (std::size_t at = 0; at < pixels * 3; at += 3) {
        if (a.pixels[at] != b.pixels[at] || a.pixels[at + 1] != b.pixels[at + 1] ||
            a.pixels[at + 2] != b.pixels[at + 2])
            ++differing;
    }
    return double(differing) / double(pixels);
}

std::string join_addresses(std::span<const uint32_t> words) {
    std::string text;
    for (uint32_t word : words) {
        if (!text.empty())
            text += ' ';
        text += fmt::format("{:x}", word);
    }
    return text;
}

uint32_t code_base(const HostState& host) {
    return host.modules.empty() ? default_code_base : host.modules.front().base;
}

std::vector<uint32_t> scan_stack(CpuContext& context, uint32_t base, uint32_t count,
                                 uint32_t limit) {
    std::vector<uint32_t> found;
    // The bounds are 64-bit so that a high base can't wrap them. A base of 0x400000 gives a lower
    // bound of 0x401000.
    uint64_t low = uint64_t(base) + code_start;
    uint64_t high = uint64_t(base) + limit;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word = read_u32(context, context.esp + 4 * i);
        // Any word in the range is taken, so plain data that looks like a code address is listed
        // too.
        if (word >= low && word < high)
            found.push_back(word);
    }
    return found;
}

std::vector<uint32_t> scan_stack(CpuContext& context, uint32_t count, uint32_t limit) {
    return scan_stack(context, code_base(*context.host), count, limit);
}

void stall_watchdog(CpuContext& context) {
    HostState& host = *context.host;
    ScriptState& script = host.script;
    if (!script.watchdog_on || script.watchdog_fired || host.timers.pc_mode)
        return;
    uint64_t now = host.clock.now_ns();
    // The first comparison keeps the unsigned subtraction from wrapping when the last check lies
    // ahead of now.
    if (now < script.last_check_at || now - script.last_check_at < stall_ns)
        return;
    // One report a run; nothing here clears the flag.
    script.watchdog_fired = true;
    std::string code = join_addresses(scan_stack(context, watchdog_words, windows_code_limit));
    fmt::print("stalled: no message check for 10 s; code on the stack: {}\n", code);
    fmt::print("stalled: eax {:x} ebx {:x} ecx {:x} edx {:x} esi {:x} edi {:x} ebp {:x} esp {:x}\n",
               context.eax, context.ebx, context.ecx, context.edx, context.esi, context.edi,
               context.ebp, context.esp);
    std::fflush(stdout);
}

} // namespace recomp
