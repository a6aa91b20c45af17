#pragma once

#include "cpu/context.h"
#include "loader/profile.h"
#include "pe/guest_image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The whole life of the game thread: from the start-up choices to the game's own entry point.
namespace recomp {

// What start-up hands to the game thread.
struct GameStartArguments {
    ProgramDescriptor const* program = nullptr;
    std::string game_folder;
    std::vector<bool> option_flags; // one per ProgramOption, in table order
    std::vector<bool> mod_flags;    // one per ModEntry, in table order
    std::optional<std::filesystem::path> disc;
    std::string command_line; // the Windows release's guest command line
};

// Loads the folder's release, builds the guest machine and runs the game's entry point. Returns
// only when the entry point returns; every failure is fatal.
void start_game(GameStartArguments const& arguments);

// Every row of every function table: tables in descriptor order, rows in table order.
std::vector<FunctionTableEntry> function_list(ProgramDescriptor const& program);

// The map of the list, a later row replacing an earlier one of the same address. The functions
// that later rows replaced are kept for the overrides that wrap them (replaced_function).
FunctionMap build_function_map(std::span<FunctionTableEntry const> list);

// The function that the last build_function_map found replaced at the address by a later row;
// nullptr when no row replaced one there.
TranslatedFunction replaced_function(uint32_t address);

// The start-only script steps: "errors:" then "watch:", each only when it is first in the queue.
void take_start_only_steps(CpuContext& context, std::span<LoadedModule const> modules);

// The rest of an "errors:" step: hexadecimal digits with an optional "+", at most 0xFFFFFFFF.
std::optional<uint32_t> parse_error_routine(std::string_view text);

// The DOS release's command tail: RECOMP_DOS_ARGUMENTS when set and valid text, else "/CD:E "
// and "/ger" when the language folder holds the German logo video, else "/eng".
std::string dos_arguments(std::filesystem::path const& language_folder);

inline constexpr uint32_t thread_block_address = 0x7FFD0000;

} // namespace recomp
