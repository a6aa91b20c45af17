#include "mods/overrides/overrides.h"

#include "cpu/memory.h"
#include "host/mod/host_state.h"
#include "host/soundlib/soundlib.h"
#include "loader/game_start.h"
#include "mods/mouse/mouse_mod.h"
#include "sys/fatal.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <iterator>

namespace recomp {

namespace {

// Nothing but the hand-over: the operation reads the guest stack and returns by itself.
template <HostHandler operation>
void forward(CpuContext& context) {
    operation(context);
}

constexpr FunctionTableEntry forwarder_rows[] = {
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

constexpr auto override_rows = [] {
    std::array<FunctionTableEntry, 3 + std::size(forwarder_rows)> rows{};
    rows[0] = {mouse_routine_address, mouse_mod};
    rows[1] = {dos_fix_routine_address, dos_release_fix};
    rows[2] = {soundlib_startup_address, soundlib_startup_stub};
    std::copy(std::begin(forwarder_rows), std::end(forwarder_rows), rows.begin() + 3);
    return rows;
}();

} // namespace

std::span<FunctionTableEntry const> const soundlib_forwarders{forwarder_rows};
std::span<FunctionTableEntry const> const override_functions{override_rows};

void dos_release_fix(CpuContext& context) {
    TranslatedFunction translation = replaced_function(dos_fix_routine_address);
    if (!translation)
        sys::fatal_error(fmt::format("there is no translation of the routine at {:#x} to wrap",
                                     dos_fix_routine_address));
    translation(context);
    if (read_u8(context, 0x1105E6A) != 0)
        write_u8(context, 0x10EF352, 1);
}

void soundlib_startup_stub(CpuContext& context) {
    context.eax = 0;
    context.return_target = read_u32(context, context.esp);
    context.esp += 4;
}

bool mod_enabled(CpuContext& context, std::string_view name) {
    auto const& off = context.host->switched_off_mods;
    return std::none_of(off.begin(), off.end(),
                        [&](std::string const& entry) { return entry == name; });
}

} // namespace recomp
