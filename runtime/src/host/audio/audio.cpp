/*
 * Answers the guest's MCI and mixer calls for one compact-disc player and one mixer that has a
 * single CD line with one volume control. Play and stop commands act on the CD player in the
 * host's AudioState, while volume calls read or write `music_volume` there. A guest finds the
 * volume step by step: the line query hands out a line id, the control query accepts that id and
 * hands out a control id, and the detail calls accept that one. Parameters are guest addresses of
 * Windows multimedia structures, read and written at fixed offsets. The table near the end wraps
 * these functions as stdcall handlers for lookup by name.
 */
#include "host/audio/audio.h"

#include "host/audio/cd_audio.h"
#include "host/mod/handler.h"
#include "host/mod/host_state.h"
#include "sys/platform.h"

#include <fmt/format.h>

#include <algorithm>

namespace recomp {

namespace {

constexpr uint32_t mmsyserr_invalparam = 11;
constexpr uint32_t mixerr_invalline = 1024;
constexpr uint32_t mixerr_invalcontrol = 1025;

constexpr uint32_t mci_open = 0x803;
constexpr uint32_t mci_play = 0x806;
constexpr uint32_t mci_stop = 0x808;
constexpr uint32_t mci_status = 0x814;
constexpr uint32_t mci_status_item = 0x100;
constexpr uint32_t mci_status_number_of_tracks = 3;
constexpr uint32_t mci_status_mode = 4;
constexpr uint32_t mci_mode_play = 526;

constexpr uint32_t mixer_handle = 0x4D58;
constexpr uint32_t component_type_compact_disc = 0x1005;
// This id and `volume_control_id` are handed to the guest by one query and compared by the next,
// so writer and check must keep sharing the constant.
constexpr uint32_t cd_line_id = 0x10000;
constexpr uint32_t cd_line_channels = 2;
constexpr uint32_t volume_control_id = 1;
constexpr uint32_t control_type_volume = 0x50030001;
constexpr uint32_t mixer_control_size = 148;
constexpr uint32_t getlineinfo_componenttype = 3;
constexpr uint32_t getlinecontrols_onebytype = 2;

uint32_t mci_send_command(CpuContext& context, uint32_t, uint32_t message, uint32_t flags,
                          uint32_t parameters) {
    HostState& host = *context.host;
    switch (message) {
    case mci_open:
        // Every open gets device id 1; later commands ignore the device id they are passed.
        write_u32(context, parameters + 4, 1);
        break;
    case mci_play: {
        uint32_t from = read_u32(context, parameters + 4);
        uint32_t to = read_u32(context, parameters + 8);
        if (sys::get_environment("RECOMP_TRACE")) {
            fmt::print("  CD play {} to {}\n", from, to);
            std::fflush(stdout);
        }
        // In 64 bits: the track after 0xFFFFFFFF is not track 0.
        start_cd_track(context, from, std::max<uint64_t>(to, uint64_t{from} + 1));
        break;
    }
    case mci_stop:
        // Resetting the optional destroys the decoder along with its buffered samples; with no
        // track playing it does nothing.
        host.audio.cd_player.reset();
        break;
    case mci_status: {
        // Without the item flag the guest's answer field stays untouched, yet the call still
        // reports success.
        if (!(flags & mci_status_item))
            break;
        uint32_t item = read_u32(context, parameters + 8);
        uint32_t answer = 0;
        if (item == mci_status_mode)
            answer = mci_mode_play;
        else if (item == mci_status_number_of_tracks)
            answer = cd_track_count(context);
        // An item other than the two handled above is answered with 0.
        write_u32(context, parameters + 4, answer);
        break;
    }
    default:
        break;
    }
    return 0;
}

uint32_t mci_get_error_string(CpuContext& context, uint32_t, uint32_t buffer, uint32_t) {
    // The text is always empty, so one writable byte is enough and the size argument is not
    // needed; the result 1 reports success.
    write_u8(context, buffer, 0);
    return 1;
}

uint32_t mixer_get_num_devs(CpuContext&) {
    return 1;
}

uint32_t mixer_open(CpuContext& context, uint32_t handle, uint32_t mixer_id, uint32_t, uint32_t,
                    uint32_t) {
    // Only index 0 exists, in line with the single device that mixer_get_num_devs reports. On
    // failure the guest's handle is not written.
    if (mixer_id != 0)
        return mmsyserr_invalparam;
    write_u32(context, handle, mixer_handle);
    return 0;
}

uint32_t mixer_close(CpuContext&, uint32_t) {
    return 0;
}

uint32_t mixer_get_line_info(CpuContext& context, uint32_t, uint32_t line, uint32_t flags) {
    // The low four bits of the flags select the kind of query, and lookup by component type is the
    // one supported. The guest fills in the type at offset 24 beforehand.
    if ((flags & 0xF) != getlineinfo_componenttype ||
        read_u32(context, line + 24) != component_type_compact_disc)
        return mixerr_invalline;
    write_u32(context, line + 12, cd_line_id);
    write_u32(context, line + 28, cd_line_channels);
    write_u32(context, line + 32, 0);
    // One control on the line, the volume that mixer_get_line_controls describes.
    write_u32(context, line + 36, 1);
    return 0;
}

// Writes the terminating zero too and checks no length, so the caller must pass text that fits its
// field.
void write_text(CpuContext& context, uint32_t address, std::string_view text) {
    for (char c : text)
        write_u8(context, address++, static_cast<uint8_t>(c));
    write_u8(context, address, 0);
}

uint32_t mixer_get_line_controls(CpuContext& context, uint32_t, uint32_t controls, uint32_t flags) {
    if ((flags & 0xF) != getlinecontrols_onebytype ||
        read_u32(context, controls + 4) != cd_line_id ||
        read_u32(context, controls + 8) != control_type_volume)
        return mixerr_invalcontrol;
    // The guest states the size of its control record; a smaller one is refused before the fill
    // below could run past it.
    if (read_u32(context, controls + 16) < mixer_control_size)
        return mmsyserr_invalparam;
    uint32_t control = read_u32(context, controls + 20);
    // Clearing comes first, since it would wipe the fields set below; it also leaves the lower
    // volume bound at offset 100 as zero.
    fill_guest(context, control, 0, mixer_control_size);
    write_u32(context, control + 0, mixer_control_size);
    write_u32(context, control + 4, volume_control_id);
    write_u32(context, control + 8, control_type_volume);
    // The short name has 16 bytes, offsets 20 to 35; this text takes 10 with its zero.
    write_text(context, control + 20, "CD Volume");
    write_text(context, control + 36, "CD Audio Volume");
    // The upper bound equals the clamp in music_volume_details, so the full announced range can be
    // stored.
    write_u32(context, control + 104, 0xFFFF);
    write_u32(context, control + 124, 0xFFFF);
    return 0;
}

enum class VolumeAccess {
    Get,
    Set,
};

uint32_t music_volume_details(CpuContext& context, uint32_t details, VolumeAccess access) {
    if (read_u32(context, details + 4) != volume_control_id)
        return mixerr_invalcontrol;
    uint32_t channels = read_u32(context, details + 8);
    uint32_t values = read_u32(context, details + 20);
    AudioState& audio = context.host->audio;
    if (access == VolumeAccess::Set) {
        // The first channel's value sets the volume of the whole line, and larger values are
        // clamped: 0x12345 is stored as 0xFFFF.
        audio.music_volume = std::min<uint32_t>(read_u32(context, values), 0xFFFF);
        fmt::print("  music volume {}\n", audio.music_volume);
        std::fflush(stdout);
        return 0;
    }
    // The line has two channels; a guest's larger count must not write on through its memory.
    uint32_t count = std::min<uint32_t>(std::max<uint32_t>(channels, 1), cd_line_channels);
    for (uint32_t i = 0; i < count; ++i)
        write_u32(context, values + 4 * i, audio.music_volume);
    return 0;
}

uint32_t mixer_get_control_details(CpuContext& context, uint32_t, uint32_t details, uint32_t) {
    return music_volume_details(context, details, VolumeAccess::Get);
}

uint32_t mixer_set_control_details(CpuContext& context, uint32_t, uint32_t details, uint32_t) {
    return music_volume_details(context, details, VolumeAccess::Set);
}

// The argument count comes from the function's own type, so the unnamed parameters above must stay
// even though they are unused.
template <auto Fn>
constexpr AudioImport entry(std::string_view name) {
    return {name, stdcall_handler<Fn>, handler_detail::Signature<decltype(Fn)>::arg_words};
}

// Row order matters: resolve_audio_dll_import searches a fixed number of leading rows, so a row
// added before the last one needs that number raised.
constexpr AudioImport imports[] = {
    entry<mci_send_command>("mciSendCommandA"),
    entry<mixer_open>("mixerOpen"),
    entry<mixer_close>("mixerClose"),
    entry<mixer_get_num_devs>("mixerGetNumDevs"),
    entry<mixer_get_line_info>("mixerGetLineInfoA"),
    entry<mixer_get_line_controls>("mixerGetLineControlsA"),
    entry<mixer_get_control_details>("mixerGetControlDetailsA"),
    entry<mixer_set_control_details>("mixerSetControlDetails"),
    entry<mci_get_error_string>("mciGetErrorStringA"),
};

} // namespace

HostHandler resolve_audio_dll_import(std::string_view name) {
    // mciGetErrorStringA is the table's own last entry, bound after these eight.
    for (const auto& row : std::span(imports).first(8)) {
        if (row.name == name)
            return row.handler;
    }
    return nullptr;
}

void mciGetErrorStringA(CpuContext& context) {
    stdcall_handler<mci_get_error_string>(context);
}

// The span views a constant table with static storage, so it stays valid for the whole run.
std::span<const AudioImport> audio_dll_imports() {
    return imports;
}

} // namespace recomp
