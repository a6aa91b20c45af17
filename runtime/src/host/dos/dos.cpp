#include "host/dos/dos.h"

#include "host/mod/handler.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "sys/fatal.h"

#include <fmt/format.h>
#include <vector>

namespace recomp {

void dos_interrupt(CpuContext& context, uint8_t vector) {
    uint16_t ax = low_word(context.eax);
    if (context.trace) {
        print_line(fmt::format("int {:02x}h ax={:04x} bx={:04x} cx={:04x} edx={:08x}", vector, ax,
                               low_word(context.ebx), low_word(context.ecx), context.edx));
    }
    // No interrupt service is offered yet.
    sys::fatal_error(
        fmt::format("the runtime doesn't have int {:02x}h with ah={:02x} (ax={:04x}) yet", vector,
                    high_byte(context.eax), ax));
}

uint32_t selector_base(CpuContext& context, uint16_t selector) {
    if (selector == 0 || selector == 0x2B)
        return 0;
    auto& bases = context.host->dos.selector_bases;
    auto known = bases.find(selector);
    if (known != bases.end())
        return known->second;
    print_line(fmt::format("unknown selector {:#x}, taken as flat", selector));
    bases.emplace(selector, 0);
    return 0;
}

void set_up_dos_program(CpuContext&, const GuestImage&, std::string_view, std::string_view) {
    missing_service("the DOS program set-up");
}

DosPath dos_path_to_host(const DosState& dos, std::string_view guest_path) {
    std::string rest(guest_path);
    for (char& c : rest) {
        if (c == '/')
            c = '\\';
    }

    DosPath result{dos.current_drive, {}};
    auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
        result.drive = static_cast<uint8_t>((rest[0] & ~0x20) - 'A');
        rest.erase(0, 2);
    }

    if (!rest.empty() && rest[0] == '\\') {
        rest.erase(0, 1);
    } else {
        auto folder = dos.current_folders.find(result.drive);
        if (folder != dos.current_folders.end() && !folder->second.empty())
            rest = fmt::format("{}\\{}", folder->second, rest);
    }

    std::vector<std::string_view> components;
    std::string_view remaining = rest;
    for (;;) {
        std::size_t end = remaining.find('\\');
        std::string_view component = remaining.substr(0, end);
        if (component == "..") {
            if (!components.empty())
                components.pop_back();
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        if (end == std::string_view::npos)
            break;
        remaining.remove_prefix(end + 1);
    }
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            result.path.push_back('\\');
        result.path.append(components[i]);
    }
    return result;
}

} // namespace recomp
