// kernel32's picture of the process: the game images loaded at start as its modules, the command
// line, an empty environment, and pseudo, event and mutex handles that are only numbers.
#include "host/kernel32/kernel32.h"

#include "cpu/memory.h"
#include "host/kernel32/guest_files.h"
#include "host/mod/call_guest.h"
#include "host/mod/guest_string.h"
#include "host/mod/heap.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "sys/platform.h"

#include <fmt/format.h>

namespace recomp::kernel32 {

namespace {

constexpr std::string_view module_folder = "C:\\GAME";

// Lower case by the Unicode rules, for the Latin-1 range that guest names can hold.
std::string module_lower(std::string_view text) {
    std::string lower(text);
    for (std::size_t i = 0; i < lower.size(); ++i) {
        auto byte = static_cast<unsigned char>(lower[i]);
        if (byte >= 'A' && byte <= 'Z') {
            lower[i] = static_cast<char>(byte + 0x20);
        } else if (byte == 0xC3 && i + 1 < lower.size()) {
            auto next = static_cast<unsigned char>(lower[i + 1]);
            // In UTF-8, C3 80 to C3 9E are U+00C0 to U+00DE, whose small letters lie 0x20 higher:
            // C3 84 becomes C3 A4. C3 97 is the multiplication sign and has no small letter.
            if (next >= 0x80 && next <= 0x9E && next != 0x97)
                lower[i + 1] = static_cast<char>(next + 0x20);
            // Steps over the second byte, which belongs to the character just handled.
            ++i;
        }
    }
    return lower;
}

// Null when no module starts at the handle, since a module's handle is its base address. The
// pointer goes into the host's module list and is good only while that list stays unchanged.
const HostModule* module_with_handle(CpuContext& context, uint32_t handle) {
    for (const auto& module : context.host->modules) {
        if (module.base == handle)
            return &module;
    }
    return nullptr;
}

} // namespace

// Folders in the name are ignored, so C:\GAME\Engine is looked up as engine.dll. The answer is an
// index because init_module takes one. Only the wanted name is lowered here, so the listed names
// must be lower case already.
std::optional<std::size_t> find_module(const HostState& host, std::string_view name) {
    auto cut = name.find_last_of("\\/");
    if (cut != std::string_view::npos)
        name.remove_prefix(cut + 1);
    auto wanted = module_lower(name);
    // A dot anywhere in the name stops the .dll from being added, as in setup.exe.
    if (wanted.find('.') == std::string::npos)
        wanted += ".dll";
    for (std::size_t i = 0; i < host.modules.size(); ++i) {
        if (host.modules[i].name == wanted)
            return i;
    }
    return std::nullopt;
}

void ensure_process_strings(CpuContext& context) {
    auto& host = *context.host;
    // The ANSI address doubles as the mark that the strings are made. Repeated calls therefore
    // allocate nothing and the guest keeps getting the same addresses.
    if (host.ansi_command_line_address != 0)
        return;
    auto text = command_line(context);
    // Buffer sizes are counted in characters, not UTF-8 bytes: three characters need 4 bytes as
    // ANSI and 8 as wide text, each with its NUL.
    auto bytes = latin1_bytes_of(text);
    uint32_t ansi = guest_alloc(context, static_cast<uint32_t>(bytes.size() + 1));
    write_guest_string(context, ansi, text);
    // One unit per character, as write_guest_wide_string writes it.
    uint32_t wide = guest_alloc(context, static_cast<uint32_t>(2 * bytes.size() + 2));
    write_guest_wide_string(context, wide, text);
    // Four zero bytes read as an empty block both ways: two NUL bytes for the ANSI call and two
    // NUL units for the wide one. That lets both addresses share it.
    uint32_t environment = guest_alloc(context, 4);
    write_u32(context, environment, 0);
    host.ansi_command_line_address = ansi;
    host.wide_command_line_address = wide;
    host.environment_address = environment;
    host.wide_environment_address = environment;
}

uint32_t get_last_error(CpuContext& context) {
    return context.host->last_error;
}

uint32_t set_last_error(CpuContext& context, uint32_t value) {
    context.host->last_error = value;
    return 0;
}

uint32_t get_command_line_a(CpuContext& context) {
    ensure_process_strings(context);
    return context.host->ansi_command_line_address;
}

uint32_t get_command_line_w(CpuContext& context) {
    ensure_process_strings(context);
    return context.host->wide_command_line_address;
}

uint32_t get_environment_strings(CpuContext& context) {
    ensure_process_strings(context);
    return context.host->environment_address;
}

uint32_t get_environment_strings_w(CpuContext& context) {
    ensure_process_strings(context);
    return context.host->wide_environment_address;
}

uint32_t get_startup_info_a(CpuContext& context, uint32_t info) {
    // STARTUPINFOA is 68 bytes and begins with its own size. Zero flags tell the guest that no
    // window position, show mode or standard handles were given.
    fill_guest(context, info, 0, 68);
    write_u32(context, info, 68);
    return 0;
}

uint32_t get_module_handle_a(CpuContext& context, uint32_t name) {
    auto& modules = context.host->modules;
    // A null name asks for the program itself, which is answered with the first module in the
    // list. Unlike load_library_a, this call doesn't run init_module.
    if (name == 0)
        return modules.empty() ? 0 : modules.front().base;
    auto found = find_module(*context.host, read_guest_string(context, name));
    return found ? modules[*found].base : 0;
}

uint32_t get_module_file_name_a(CpuContext& context, uint32_t handle, uint32_t buffer,
                                uint32_t size) {
    const HostModule* module = module_with_handle(context, handle);
    // A handle that matches no module gets the name recomp.exe in the game's folder.
    auto text = latin1_bytes_of(
        fmt::format("{}\\{}", module_folder, module ? module->name : std::string("recomp.exe")));
    // Must come before size - 1, which would wrap to 0xFFFFFFFF for 0 and let the copy run past
    // the guest's buffer.
    if (size == 0)
        return 0;
    // Cut to the buffer as Win32 does: size - 1 characters and the NUL, answering the size.
    uint32_t length = static_cast<uint32_t>(text.size());
    // C:\GAME\recomp.exe has 18 characters. Size 19 holds it and answers 18; size 10 gets 9
    // characters and the NUL, and answers 10 with error_insufficient_buffer.
    uint32_t written = std::min(length, size - 1);
    copy_to_guest(context, buffer,
                  std::span(reinterpret_cast<const uint8_t*>(text.data()), written));
    write_u8(context, buffer + written, 0);
    if (written < length) {
        context.host->last_error = error_insufficient_buffer;
        return size;
    }
    return written;
}

uint32_t load_library_a(CpuContext& context, uint32_t name) {
    auto found = find_module(*context.host, read_guest_string(context, name));
    if (!found)
        return 0;
    // The module is initialised before its handle goes out, so the guest can call its exports as
    // soon as it has them. Names not among the loaded images answer 0.
    init_module(context, *found);
    return context.host->modules[*found].base;
}

uint32_t get_proc_address(CpuContext& context, uint32_t handle, uint32_t name_or_ordinal) {
    const HostModule* module = module_with_handle(context, handle);
    if (!module)
        return 0;
    // Win32 passes an ordinal in place of a name address when the value fits in 16 bits, so such a
    // value must not be read as a string.
    if (name_or_ordinal < 0x10000) {
        for (const auto& entry : module->exports) {
            if (entry.ordinal == name_or_ordinal)
                return entry.address;
        }
        return 0;
    }
    auto name = read_guest_string(context, name_or_ordinal);
    for (const auto& entry : module->exports) {
        // Exports known only by ordinal have no name and are passed over. The comparison heeds
        // letter case, as GetProcAddress does.
        if (entry.name && *entry.name == name)
            return entry.address;
    }
    return 0;
}

uint32_t create_mutex_a(CpuContext& context, uint32_t, uint32_t, uint32_t) {
    // Games look for ERROR_ALREADY_EXISTS after this call to see whether another copy is running.
    // Clearing the error keeps an older value from being taken for that.
    context.host->last_error = 0;
    return take_handle(*context.host);
}

uint32_t create_event_a(CpuContext& context, uint32_t, uint32_t, uint32_t, uint32_t) {
    return take_handle(*context.host);
}

uint32_t get_current_process(CpuContext&) {
    // Windows uses the same fixed numbers, -1 for the current process and -2 for the current
    // thread, and they need no closing.
    return 0xFFFFFFFF;
}

uint32_t get_current_thread(CpuContext&) {
    return 0xFFFFFFFE;
}

uint32_t exit_process(CpuContext&, uint32_t code) {
    print_line(fmt::format("the game exited with code {}", code));
    sys::exit_process(static_cast<int>(code));
}

// The process handle is ignored: whichever one the guest passes, it is this program that ends.
uint32_t terminate_process(CpuContext&, uint32_t, uint32_t code) {
    print_line(fmt::format("the game ended itself with code {}", code));
    sys::exit_process(static_cast<int>(code));
}

uint32_t output_debug_string_a(CpuContext& context, uint32_t text) {
    // Without tracing the guest's text isn't even read.
    if (!context.trace)
        return 0;
    auto message = read_guest_string(context, text);
    // Strips spaces and the characters from tab to carriage return, so a message ending in \r\n
    // prints without its own line end.
    while (!message.empty() &&
           (message.back() == ' ' || (message.back() >= '\t' && message.back() <= '\r')))
        message.pop_back();
    print_line(fmt::format("  debug: {}", message));
    return 0;
}

} // namespace recomp::kernel32
