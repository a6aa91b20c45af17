/*
 * Plays CD music from Ogg Vorbis files that stand in for the disc's tracks. Starting a track picks
 * a row of the host's track table, finds the numbered file in its folder and puts a player into
 * the audio state; the mixer then pulls samples from that player once per tick. The player's ring
 * buffers decoded packets, and a fractional position steps through it to match the mix rate. When
 * a track runs out, the next one in the range is started or the game gets its completion message.
 */
#include "host/audio/cd_audio.h"

#include "cpu/memory.h"
#include "host/audio/audio_state.h"
#include "host/audio/mixer.h"
#include "host/audio/vorbis.h"
#include "host/mod/host_state.h"
#include "host/user32/window.h"
#include "loader/profile.h"
#include "sys/ascii.h"
#include "sys/host_files.h"
#include "sys/platform.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace recomp {

namespace {

constexpr uint32_t mm_mcinotify = 0x3B9;
constexpr uint32_t mci_notify_successful = 1;
constexpr uint32_t cd_device_id = 1;

struct TrackFolder {
    std::filesystem::path folder;
    std::string prefix; // lower case
};

// Takes a base such as "music/Track" apart into the folder "music" below the game folder and the
// prefix "track". Empty components, as in "a//b", are skipped, and a base without a slash leaves
// the game folder itself.
TrackFolder split_at_last_slash(const HostState& host, std::string_view base) {
    std::filesystem::path folder = host.game_folder;
    std::string_view name = base;
    if (auto slash = base.rfind('/'); slash != std::string_view::npos) {
        std::string_view rest = base.substr(0, slash);
        name = base.substr(slash + 1);
        while (!rest.empty()) {
            auto next = rest.find('/');
            std::string_view component = rest.substr(0, next);
            if (!component.empty())
                folder = sys::join_name(folder, sys::host_name_from_utf8(component));
            rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
        }
    }
    return {folder, sys::lower_ascii(name)};
}

// A row whose guest address holds the expected value wins over the unconditional row (address 0),
// wherever the two stand in the table. Null means that no row applies, and then no track opens.
const CdTrackEntry* chosen_row(CpuContext& context) {
    auto rows = context.host->cd_tracks;
    for (const auto& row : rows) {
        if (row.guest_address != 0 && read_u32(context, row.guest_address) == row.expected_value)
            return &row;
    }
    for (const auto& row : rows) {
        if (row.guest_address == 0)
            return &row;
    }
    return nullptr;
}

void notify_completion(HostState& host) {
    queue_message(host, mm_mcinotify, mci_notify_successful, cd_device_id);
}

VorbisHandle open_track(CpuContext& context, uint32_t track) {
    const CdTrackEntry* row = chosen_row(context);
    if (!row)
        return nullptr;
    auto [folder, prefix] = split_at_last_slash(*context.host, row->base_path);
    // Two digits are the minimum width: prefix "track" gives "track02.ogg" for track 2 and
    // "track123.ogg" for track 123.
    std::string wanted = fmt::format("{}{:02}.ogg", prefix, track);
    if (sys::get_environment("RECOMP_TRACE")) {
        fmt::print("  CD track {} from {}\n", track, row->base_path);
        std::fflush(stdout);
    }
    auto entries = sys::list_folder(folder);
    if (!entries)
        return nullptr;
    for (const auto& entry : *entries) {
        // The match ignores case because the prefix was lowered, while the folder's own spelling
        // (raw_name) is what opens the file.
        if (sys::equals_ignoring_ascii_case(entry.name, wanted))
            return open_vorbis_file(sys::join_name(folder, entry.raw_name));
    }
    return nullptr;
}

// The digits of a track file's name between the prefix and ".ogg"; 0 unless they are a plain
// unsigned 32-bit decimal number with an optional "+".
uint32_t track_number(std::string_view digits) {
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty())
        return 0;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit value can't wrap however long the digit string
        // is.
        if (value > 0xFFFFFFFF)
            return 0;
    }
    return static_cast<uint32_t>(value);
}

// Appends the next packet to the ring; false at the end of the stream or an error.
bool refill(CdTrackPlayer& player) {
    // Drops the samples already played before decoding more, which keeps the ring from growing
    // with the length of the track.
    if (player.ring_start > 0) {
        player.ring.erase(player.ring.begin(),
                          player.ring.begin() + static_cast<std::ptrdiff_t>(player.ring_start));
        player.ring_start = 0;
    }
    VorbisPacket packet = next_vorbis_packet(*player.decoder);
    if (packet.read != VorbisRead::Samples)
        return false;
    for (int16_t sample : packet.samples)
        player.ring.push_back(static_cast<float>(sample) / 32768.0f);
    return true;
}

void end_track(CpuContext& context, const CdTrackPlayer& player) {
    // Widened to 64 bits so that track 0xFFFFFFFF plus one doesn't wrap to 0. With an end of 4,
    // track 2 is followed by track 3, and after track 3 the game is notified.
    if (uint64_t{player.track} + 1 < player.end_track) {
        start_cd_track(context, player.track + 1, player.end_track);
        return;
    }
    notify_completion(*context.host);
}

} // namespace

void start_cd_track(CpuContext& context, uint32_t first, uint64_t end) {
    HostState& host = *context.host;
    VorbisHandle decoder = open_track(context, first);
    if (!decoder) {
        notify_completion(host);
        return;
    }
    // Read while the handle is still held here; the move below leaves it null.
    uint32_t channels = vorbis_channels(*decoder);
    double rate = vorbis_rate(*decoder);
    CdTrackPlayer player;
    player.decoder = std::move(decoder);
    player.channels = channels;
    player.rate = rate;
    player.track = first;
    player.end_track = end;
    host.audio.cd_player = std::move(player);
}

uint32_t cd_track_count(CpuContext& context) {
    uint32_t highest = 0;
    for (const auto& row : context.host->cd_tracks) {
        auto [folder, prefix] = split_at_last_slash(*context.host, row.base_path);
        auto entries = sys::list_folder(folder);
        if (!entries)
            continue;
        for (const auto& entry : *entries) {
            std::string name = sys::lower_ascii(entry.name);
            // The length test keeps prefix and extension from overlapping, so the subtraction
            // below can't wrap. "track12.ogg" with prefix "track" leaves "12".
            if (name.size() < prefix.size() + 4 || !name.starts_with(prefix) ||
                !name.ends_with(".ogg"))
                continue;
            std::string_view digits(name);
            digits = digits.substr(prefix.size(), name.size() - prefix.size() - 4);
            highest = std::max(highest, track_number(digits));
        }
    }
    return highest;
}

float mix_cd_track(CpuContext& context, std::span<float> mix) {
    AudioState& audio = context.host->audio;
    if (!audio.cd_player)
        return 0.0f;
    // The player leaves its slot while it is mixed, because end_track may put the next track's
    // player there. It goes back at the end only if the track is still running; storing it after
    // end_track would overwrite the new one.
    CdTrackPlayer player = std::move(*audio.cd_player);
    audio.cd_player.reset();
    // Full volume, 0xFFFF, gives a gain of 0.7, and larger values count as full.
    auto gain = static_cast<float>(std::min<uint32_t>(audio.music_volume, 0xFFFF) / 65535.0 * 0.7);
    const std::size_t channels = player.channels;
    // Source frames per output frame: a 22050 Hz file in a 44100 Hz mix steps by 0.5, so each
    // source frame is heard twice.
    const double step = player.rate / mix_rate;
    float peak = 0.0f;
    std::size_t frames = mix.size() / 2;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        // Refills in a loop, since one packet may hold less than the two frames asked for here.
        while (player.ring.size() - player.ring_start < 2 * channels) {
            if (!refill(player)) {
                // The ended track's player goes; the next track starts with the next tick.
                end_track(context, player);
                return peak;
            }
        }
        float left = player.ring[player.ring_start];
        // The last channel serves as the right one, so a mono track, where both indexes are equal,
        // sounds on both sides.
        float right = player.ring[player.ring_start + channels - 1];
        mix[2 * frame] += left * gain;
        mix[2 * frame + 1] += right * gain;
        // Dividing by 0.7 takes the fixed headroom out again, so the peak reflects the sample and
        // the music volume.
        peak = std::max(peak, std::fabs(left * gain) / 0.7f);
        player.fraction += step;
        while (player.fraction >= 1.0) {
            std::size_t available = player.ring.size() - player.ring_start;
            // A high source rate can step past what is buffered; the limit keeps ring_start within
            // the ring, on which the unsigned subtraction above relies.
            player.ring_start += std::min(channels, available);
            player.fraction -= 1.0;
        }
    }
    audio.cd_player = std::move(player);
    return peak;
}

} // namespace recomp
