#pragma once

#include "cpu/context.h"
#include "cpu/types.h"
#include "host/soundlib/soundlib.h"
#include "mods/mouse/mouse_mod.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

// The host functions that stand in single guest functions of the two releases, and the table
// that registers them. The profile places the table after the generated ones, so that each row
// replaces the translation at its address in the function map; the translations that an override
// wraps stay reachable through replaced_function. The table is known at compile time, so that
// generated code calling one of these addresses directly can call the override (override_at).
namespace recomp {

inline constexpr uint32_t dos_fix_routine_address = 0x1032614;
inline constexpr uint32_t soundlib_startup_address = 0x108D630;

// Runs the DOS release's routine at 0x1032614, then sets the byte at 0x10EF352 when the byte at
// 0x1105E6A is not 0.
void dos_release_fix(CpuContext& context);

// The sound library's start-up routine, which the replacement does not need: answers 0 and
// returns by the C convention.
void soundlib_startup_stub(CpuContext& context);

namespace overrides_detail {

// Nothing but the hand-over: the operation reads the guest stack and returns by itself.
template <HostHandler operation>
void forward(CpuContext& context) {
    operation(context);
}

inline constexpr FunctionTableEntry forwarder_rows[] = {
    {0x1090C42, forward<soundlib_install_digital_driver>},
    {0x1090E8D, forward<soundlib_allocate_sample>},
    {0x1091071, forward<soundlib_release_sample>},
    {0x10910DE, forward<soundlib_init_sample>},
    {0x1091251, forward<soundlib_set_sample_address>},
    {0x10912D3, forward<soundlib_set_sample_type>},
    {0x1091355, forward<soundlib_start_sample>},
    {0x109149C, forward<soundlib_end_sample>},
    {0x1091509, forward<soundlib_set_sample_rate>},
    {0x109157F, forward<soundlib_set_sample_volume>},
    {0x10915F5, forward<soundlib_set_sample_pan>},
    {0x109166B, forward<soundlib_set_sample_loop_count>},
    {0x10916E1, forward<soundlib_sample_status>},
    {0x1091B5A, forward<soundlib_set_digital_volume>},
    {0x1091EA7, forward<soundlib_sample_buffer_ready>},
    {0x1091F8C, forward<soundlib_load_sample_buffer>},
    {0x1092091, forward<soundlib_sample_position>},
    {0x1092263, forward<soundlib_set_sample_end_callback>},
    {0x109277E, forward<soundlib_install_midi_driver>},
    {0x10929BD, forward<soundlib_allocate_sequence>},
    {0x1092AA2, forward<soundlib_release_sequence>},
    {0x1092B0F, forward<soundlib_init_sequence>},
    {0x1092C08, forward<soundlib_start_sequence>},
    {0x1092C75, forward<soundlib_stop_sequence>},
    {0x1092D4F, forward<soundlib_end_sequence>},
    {0x1092E3E, forward<soundlib_set_sequence_volume>},
    {0x1092F36, forward<soundlib_sequence_status>},
    {0x10932CA, forward<soundlib_set_midi_volume>},
    {0x109351E, forward<soundlib_query_three>},
    {0x1093D39, forward<soundlib_branch_sequence>},
    {0x1093E9C, forward<soundlib_set_sequence_callback>},
};

inline constexpr auto override_rows = [] {
    std::array<FunctionTableEntry, 3 + std::size(forwarder_rows)> rows{};
    rows[0] = {mouse_routine_address, mouse_mod};
    rows[1] = {dos_fix_routine_address, dos_release_fix};
    rows[2] = {soundlib_startup_address, soundlib_startup_stub};
    std::copy(std::begin(forwarder_rows), std::end(forwarder_rows), rows.begin() + 3);
    return rows;
}();

} // namespace overrides_detail

// The 31 sound-library entry points of the DOS release, each handing the context to the
// system's replacement of that routine.
extern std::span<FunctionTableEntry const> const soundlib_forwarders;

// Every override of both releases, in guest address order within each release.
extern std::span<FunctionTableEntry const> const override_functions;

// The override registered at the guest address, or nullptr; a constant where the address is one.
constexpr TranslatedFunction override_at(uint32_t address) {
    for (auto const& row : overrides_detail::override_rows) {
        if (row.address == address)
            return row.function;
    }
    return nullptr;
}

// False when the mod's name equals, byte for byte, one of the run's switched-off mods.
bool mod_enabled(CpuContext& context, std::string_view name);

} // namespace recomp
