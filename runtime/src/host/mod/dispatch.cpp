/*
 * Control that leaves translated code by address comes through dispatch, which sends addresses
 * from thunk_base up to host handlers and looks the others up in the table of translated
 * functions. Optional diagnostics hang off the same path: a trace of imports, a report on watched
 * functions, and entry counts with a hook on the game's error routine. They read guest memory and
 * registers without changing them. An address that has neither a thunk nor a translation stops the
 * game.
 */
#include "cpu/translated.h"
#include "host/mod/guest_string.h"
#include "host/mod/output.h"
#include "sys/fatal.h"

#include <bit>
#include <fmt/format.h>
#include <string>
#include <vector>

namespace recomp {

namespace {

bool is_pointer_argument(uint32_t value) {
    return value >= 0x400000 && value <= 0x6FFFFFFF;
}

// The dwords at address, address + 4, ... as lower-case hexadecimal without prefix.
std::vector<uint32_t> read_dwords(CpuContext& context, uint32_t address, uint32_t count) {
    std::vector<uint32_t> words;
    words.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        words.push_back(read_u32(context, address + 4 * i));
    return words;
}

// The twelve stack words go into the message because they usually contain return addresses, which
// help to find the caller that used this address.
[[noreturn]] void no_code_at(CpuContext& context, uint32_t address) {
    auto stack = read_dwords(context, context.esp, 12);
    sys::fatal_error(fmt::format(
        "no recompiled code at {:#010x}: discovery missed it (stack from esp {:#x}: {:x})", address,
        context.esp, fmt::join(stack, " ")));
}

// Thunk addresses are consecutive numbers, one per import: thunk_base + 5 is entry 5 of the list.
void dispatch_thunk(CpuContext& context, uint32_t address) {
    uint32_t index = address - thunk_base;
    if (index >= context.imports.size()) {
        sys::fatal_error(
            fmt::format("import thunk index out of bounds: the len is {} but the index is {}",
                        context.imports.size(), index));
    }
    // A reference into the deque stays valid while handlers append thunks.
    const ImportThunk& thunk = context.imports[index];
    // Traced before the handler runs, while ESP still points at the return address. With no filter
    // or an empty one every import is printed, otherwise those whose name contains the filter
    // text.
    if (context.trace) [[unlikely]] {
        const auto& filter = context.trace_filter;
        if (!filter || filter->empty() || thunk.name.find(*filter) != std::string::npos) {
            auto arguments = read_dwords(context, context.esp + 4, 3);
            print_line(fmt::format("{} [{:x}] from {:#x}", thunk.name, fmt::join(arguments, ", "),
                                   read_u32(context, context.esp)));
        }
    }
    // Checked after the trace, so a call to an import without a handler can still appear there as
    // the last entry.
    if (!thunk.handler)
        sys::fatal_error(fmt::format("the runtime doesn't have {} yet", thunk.name));
    thunk.handler(context);
}

// Reports the first three calls of a watched function in full and then runs it silently, so that a
// function called every frame doesn't flood the output.
void dispatch_watched(CpuContext& context, uint32_t address, TranslatedFunction function,
                      const std::string& name) {
    uint32_t count = ++context.watch_counts[address];
    if (count > 3) {
        function(context);
        return;
    }

    // Copied before the call, since the callee may move ESP and overwrite its argument words. Each
    // word is printed both as hexadecimal and as a float because its type isn't known: 0x3F800000
    // also shows as 1.000.
    auto arguments = read_dwords(context, context.esp + 4, 7);
    std::vector<std::string> floats;
    for (uint32_t word : arguments)
        floats.push_back(fmt::format("{:.3f}", std::bit_cast<float>(word)));
    print_line(fmt::format("{}({:x}) floats ({})", name, fmt::join(arguments, ", "),
                           fmt::join(floats, ", ")));
    std::vector<uint32_t> pointers;
    for (uint32_t i = 0; i < 5; ++i) {
        if (is_pointer_argument(arguments[i]))
            pointers.push_back(arguments[i]);
    }

    function(context);

    print_line(fmt::format("  = eax {:x} st0 {:.4f} top {}", context.eax, fpu_st(context, 0),
                           context.fpu_top));
    // Read after the call, so the dump shows what the function left behind its pointer arguments.
    for (uint32_t pointer : pointers) {
        auto words = read_dwords(context, pointer, 9);
        print_line(fmt::format("    [{:x}]: {:x}", pointer, fmt::join(words, " ")));
    }
}

} // namespace

// The thunk test comes first because thunks have no entry in the function table.
void dispatch(CpuContext& context, uint32_t address) {
    if (address >= thunk_base) [[unlikely]] {
        dispatch_thunk(context, address);
        return;
    }
    TranslatedFunction function = context.functions.find(address);
    if (!function) [[unlikely]]
        no_code_at(context, address);
    if (!context.watched.empty()) [[unlikely]] {
        auto watched = context.watched.find(address);
        if (watched != context.watched.end()) {
            dispatch_watched(context, address, function, watched->second);
            return;
        }
    }
    function(context);
}

// Counts every entry, then prints the arguments when this is the hooked error routine. It must run
// before the function changes ESP, as it takes the return address from ESP and the arguments from
// the words above it.
void enter_function(CpuContext& context, uint32_t address) {
    ++context.entry_counts[address];
    if (!context.error_hook || *context.error_hook != address)
        return;

    auto arguments = read_dwords(context, context.esp + 4, 5);
    std::vector<std::string> rendered;
    for (uint32_t value : arguments) {
        if (!is_pointer_argument(value)) {
            rendered.push_back(fmt::format("{:#x}", value));
            continue;
        }
        // Capped at 80 characters, because a word that merely looks like a pointer may lead to
        // data with no zero byte nearby.
        std::string text = read_guest_string_prefix(context, value, 80);
        rendered.push_back(std::move(text));
    }
    print_line(fmt::format("game error from {:#x}: {}", read_u32(context, context.esp),
                           fmt::join(rendered, " | ")));
}

void untranslated_instruction(CpuContext& context, uint32_t address, const char* mnemonic) {
    sys::fatal_error(fmt::format("{} at {:#010x} isn't translated yet", mnemonic, address));
}

} // namespace recomp
