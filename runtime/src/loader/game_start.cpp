/*
 * Builds the guest machine in host memory and runs the game on the calling thread. start_game
 * picks the release, copies its module images into guest memory, binds their imports, fills the
 * host state and dispatches to the first module's entry point. Steps that read the modules' images
 * or exports come before the loop that hands the exports to the host state and empties the images.
 * build_function_map also records which functions were replaced, and replaced_function answers
 * from that shared record, so its answers belong to the latest map built.
 */
#include "loader/game_start.h"

#include "cpu/memory.h"
#include "cpu/translated.h"
#include "host/dos/dos.h"
#include "host/mod/call_guest.h"
#include "host/mod/host_state.h"
#include "host/registry/registry_state.h"
#include "loader/binding.h"
#include "loader/crash_report.h"
#include "loader/log.h"
#include "loader/release.h"
#include "pe/load_release.h"
#include "sys/ascii.h"
#include "sys/guest_memory.h"
#include "sys/platform.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <memory>
#include <unordered_map>

namespace recomp {

namespace {

// Written while the map is built, before any guest code runs; read by overrides on the game thread.
std::unordered_map<uint32_t, TranslatedFunction> replaced_functions;

// Flushed at once, so that the text is out even when guest code ends the process abruptly.
void print_line(std::string const& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Stores the value lowest byte first whatever the host's byte order: 0x7FFD0000 becomes 00 00 FD
// 7F. The address is an unchecked offset from the start of guest memory.
void write_host_u32(uint8_t* memory, uint32_t address, uint32_t value) {
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                        uint8_t(value >> 24)};
    std::memcpy(memory + address, bytes, 4);
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// Changes only a to z, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
// through unchanged.
std::string ascii_upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return result;
}

} // namespace

std::vector<FunctionTableEntry> function_list(ProgramDescriptor const& program) {
    std::size_t count = 0;
    for (auto const& table : program.function_tables)
        count += table.size();
    std::vector<FunctionTableEntry> list;
    list.reserve(count);
    for (auto const& table : program.function_tables)
        list.insert(list.end(), table.begin(), table.end());
    return list;
}

FunctionMap build_function_map(std::span<FunctionTableEntry const> list) {
    replaced_functions.clear();
    FunctionMap map;
    for (auto const& entry : list) {
        // The lookup has to come before the insert, which overwrites the entry. A row that repeats
        // the same function is no replacement. With rows A, B and C for one address, the map ends
        // with C and the record with B, the function directly beneath the winner.
        if (auto earlier = map.find(entry.address); earlier && earlier != entry.function)
            replaced_functions[entry.address] = earlier;
        map.insert(entry.address, entry.function);
    }
    return map;
}

TranslatedFunction replaced_function(uint32_t address) {
    auto found = replaced_functions.find(address);
    return found == replaced_functions.end() ? nullptr : found->second;
}

// Only one "+" is dropped, so "++1" fails at the second. "+1aF" gives 1, then 1 * 16 + 10 = 26,
// then 26 * 16 + 15 = 431.
std::optional<uint32_t> parse_error_routine(std::string_view text) {
    if (starts_with(text, "+"))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + uint64_t(digit);
        // Checked after each digit, so the 64-bit value can't overflow however long the text is,
        // and leading zeros do no harm.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return uint32_t(value);
}

void take_start_only_steps(CpuContext& context, std::span<LoadedModule const> modules) {
    auto& steps = context.host->script.steps;
    if (!steps.empty() && steps.front().size() >= 7 && starts_with(steps.front(), "errors:")) {
        std::string step = std::move(steps.front());
        steps.pop_front();
        if (auto routine = parse_error_routine(std::string_view(step).substr(7)))
            context.error_hook = *routine;
        // Set even when the rest of the step is no valid number; error_hook then keeps the value
        // it had.
        context.entry_hook = true;
    }
    // Looks at the front again, so a "watch:" right behind a consumed "errors:" is found. In the
    // opposite order the "errors:" step stays in the queue.
    if (!steps.empty() && steps.front().size() >= 6 && starts_with(steps.front(), "watch:")) {
        std::string name = sys::lower_ascii(std::string_view(steps.front()).substr(6));
        steps.pop_front();
        // The wanted name was lowered, so module names must be lower case to match. A name that
        // matches no module watches nothing, yet its step is used up.
        for (auto const& module : modules) {
            if (module.name != name)
                continue;
            for (auto const& exported : module.image.exports)
                context.watched[exported.address] = exported.name.value_or("");
        }
    }
}

std::string dos_arguments(std::filesystem::path const& language_folder) {
    if (auto value = sys::get_environment("RECOMP_DOS_ARGUMENTS");
        value && sys::is_valid_utf8(*value))
        return *value;
    bool german = find_game_file(language_folder, "CUTS/G_LOGO.JV").has_value();
    return german ? "/CD:E /ger" : "/CD:E /eng";
}

void start_game(GameStartArguments const& arguments) {
    ProgramDescriptor const& program = *arguments.program;
    std::filesystem::path game_folder = path_from_text(arguments.game_folder);

    std::vector<FunctionTableEntry> list = function_list(program);
    Release release = pick_release(program.known_releases, game_folder);
    std::vector<LoadedModule> modules = load_release_modules(game_folder, release.rows);

    // Read before and after the reservation, because reserving can change the mode.
    auto chosen_mode = sys::guest_memory_mode();
    uint8_t* memory = sys::reserve_guest_memory();
    if (sys::guest_memory_mode() != chosen_mode)
        log_line("game memory: the system refused 4 GiB of read-write memory, so each 64 KiB "
                 "block is committed on its first touch instead");
    FunctionMap map = build_function_map(list);
    // The context keeps a plain pointer to this object, so it has to live until the dispatch below
    // is over.
    auto host = std::make_unique<HostState>(new_host_state(game_folder));

    CpuContext context;
    apply_trace_setting(context, sys::get_environment("RECOMP_TRACE"));
    context.functions = std::move(map);
    context.host = host.get();
    context.memory = memory;

    take_start_only_steps(context, modules);

    // An image's guest address is its offset in the reserved block. The copy precedes the option
    // flags because it would overwrite a flag that lies inside an image.
    for (auto const& module : modules)
        std::memcpy(memory + module.image.base, module.image.bytes.data(),
                    module.image.bytes.size());

    bind_imports(context, modules);

    // Stops at the shorter list, so an option without a flag counts as off. An option that is off
    // writes nothing and leaves the image's own value.
    for (std::size_t i = 0; i < program.options.size() && i < arguments.option_flags.size(); ++i) {
        if (arguments.option_flags[i])
            write_u32(context, program.options[i].flag_address, 1);
    }

    // Laid out like the 32-bit Windows thread block: 0xFFFFFFFF ends the exception handler chain,
    // the next two fields bound the stack (0x70000000 - 0x6FC00000 = 4 MiB), and offset 0x18 holds
    // the block's own address.
    write_host_u32(memory, thread_block_address + 0x00, 0xFFFFFFFF);
    write_host_u32(memory, thread_block_address + 0x04, 0x70000000);
    write_host_u32(memory, thread_block_address + 0x08, 0x6FC00000);
    write_host_u32(memory, thread_block_address + 0x18, thread_block_address);

    print_line(fmt::format("{} modules loaded, {} functions, {} imports for the runtime\n",
                           modules.size(), list.size(), context.imports.size()));
    write_missing_imports(context);

    host->title = program.title;
    host->stored_command_line = arguments.command_line;
    host->window_icon = program.window_icon;
    host->cd_tracks = program.cd_tracks;
    host->cd_volume_label = program.cd_volume_label;

    host->registry = load_registry(host->game_folder, program.registry_defaults);

    host->switched_off_mods.clear();
    for (std::size_t i = 0; i < program.mods.size() && i < arguments.mod_flags.size(); ++i) {
        if (!arguments.mod_flags[i])
            host->switched_off_mods.emplace_back(program.mods[i].name);
    }

    GuestImage const& main_image = modules.front().image;
    // Zero marks the Windows release, whose command line is already stored above. Any other value
    // takes the DOS path, which needs a program path and a command tail.
    if (main_image.initial_stack_pointer == 0) {
        log_line(fmt::format("command: {}", arguments.command_line));
    } else {
        std::string program_path = "C:\\" + ascii_upper(modules.front().name);
        // The disc, when there is one, decides the language.
        std::filesystem::path language_folder =
            arguments.disc ? *arguments.disc : host->game_folder;
        std::string tail = dos_arguments(language_folder);
        host->dos.cd_folder = arguments.disc;
        log_line(fmt::format("command: {} {}", program_path, tail));
        set_up_dos_program(context, main_image, program_path, tail);
    }

    // Copied now because main_image refers to modules.front(), whose image the loop below replaces
    // with an empty one.
    uint32_t entry = main_image.entry;
    for (auto& module : modules) {
        HostModule host_module;
        host_module.name = module.name;
        host_module.exports = std::move(module.image.exports);
        host_module.base = module.image.base;
        host_module.entry_point = module.image.entry;
        // A program counts as initialised from the start, since its entry point is run by the
        // dispatch below and not by init_module.
        host_module.initialised = !module.image.is_dll;
        host->modules.push_back(std::move(host_module));
        // Frees the host's copy of the image; the guest already has its own.
        module.image = GuestImage{};
    }

    // Initialised in this order before the game's entry point runs. A name that isn't loaded is
    // skipped.
    for (std::string_view name : {"msvcrt.dll", "msvcirt.dll", "kesterlib.dll"}) {
        for (std::size_t i = 0; i < host->modules.size(); ++i) {
            if (host->modules[i].name == name) {
                init_module(context, i);
                break;
            }
        }
    }

    // Enters the game as a call would, with 0 as the return address on top of the guest stack.
    context.esp -= 4;
    write_u32(context, context.esp, 0);
    dispatch(context, entry);

    print_line(
        fmt::format("the game's entry point returned, to {:#x}, with esp {:#x} and eax {:#x}\n",
                    context.return_target, context.esp, context.eax));
}

} // namespace recomp
