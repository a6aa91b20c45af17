// The sound test program: the runtime with a profile whose release is the mingw-built
// audio_game.c. Its translated entry point plays a looping, panned 500 Hz DirectSound buffer,
// plays CD tracks 2 to 4 through MCI with the CD volume set through the mixer, pumps PeekMessageA
// until MM_MCINOTIFY, and exits with a code that says what it saw.
#include "audio_digests.h"
#include "audio_layout.h"

#include "guest_calls.h"
#include "test_profile.h"

#include "cpu/translated.h"
#include "loader/profile.h"
#include "loader/start.h"
#include "sys/fatal.h"

#include <cmath>
#include <fmt/format.h>
#include <initializer_list>
#include <string_view>

namespace {

using namespace recomp;
using namespace recomp::e2e;
using namespace std::string_view_literals;

constexpr uint32_t scratch = 0x00600000;
constexpr uint32_t out = scratch;
constexpr uint32_t description = scratch + 0x100;
constexpr uint32_t format = scratch + 0x200;
constexpr uint32_t locked = scratch + 0x300;
constexpr uint32_t details = scratch + 0x400;
constexpr uint32_t volume = scratch + 0x500;
constexpr uint32_t play_parameters = scratch + 0x600;
constexpr uint32_t message = scratch + 0x700;
constexpr uint32_t cd_test_address = scratch + 0xF00;

constexpr uint32_t tone_bytes = 88200; // one second of 16-bit mono
constexpr int32_t tone_pan = 2000; // the left side 20 dB down, where the tracks are listened for

// Exit codes: all seen, else this base plus a bit for each thing that went wrong.
constexpr uint32_t all_seen = 42;
constexpr uint32_t failed = 64;
constexpr uint32_t no_completion = 1;
constexpr uint32_t not_looping = 2;
constexpr uint32_t mixer_refused = 4;
constexpr uint32_t lock_wrong = 8;

// Pumps messages for a while, or until MM_MCINOTIFY; answers whether the completion came.
bool pump(CpuContext& context, uint32_t milliseconds, bool until_completion) {
    uint32_t start = call_slot(context, SLOT_GetTickCount, {}, 0x401200);
    while (call_slot(context, SLOT_GetTickCount, {}, 0x401208) - start < milliseconds) {
        if (call_slot(context, SLOT_PeekMessageA, {message, 0, 0, 0, 1}, 0x401210) != 0) {
            bool completion = read_u32(context, message + 4) == 0x3B9 &&
                              read_u32(context, message + 8) == 1 &&
                              read_u32(context, message + 12) == 1;
            if (completion && until_completion)
                return true;
            continue;
        }
        call_slot(context, SLOT_Sleep, {1}, 0x401218);
    }
    return false;
}

void game_entry(CpuContext& context) {
    uint32_t problems = 0;
    write_u32(context, cd_test_address, 7);
    call_slot(context, SLOT_DirectSoundCreate, {0, out, 0}, 0x401100);
    uint32_t sound = read_u32(context, out);
    call_method(context, sound, 24, {0, 2}, 0x401108); // SetCooperativeLevel
    write_u32(context, description, 20);
    write_u32(context, description + 4, 0);
    write_u32(context, description + 8, tone_bytes);
    write_u32(context, description + 16, format);
    write_u16(context, format, 1);
    write_u16(context, format + 2, 1);
    write_u32(context, format + 4, 44100);
    write_u32(context, format + 8, 88200);
    write_u16(context, format + 12, 2);
    write_u16(context, format + 14, 16);
    call_method(context, sound, 12, {description, out, 0}, 0x401110); // CreateSoundBuffer
    uint32_t buffer = read_u32(context, out);
    call_method(context, buffer, 44,
                {0, tone_bytes, locked, locked + 4, locked + 8, locked + 12, 0},
                0x401118); // Lock
    uint32_t samples = read_u32(context, locked);
    if (read_u32(context, locked + 4) != tone_bytes || read_u32(context, locked + 12) != 0)
        problems |= lock_wrong;
    for (uint32_t i = 0; i < tone_bytes / 2; ++i) {
        double value = 0.5 * std::sin(2.0 * M_PI * 500.0 * i / 44100.0);
        write_u16(context, samples + 2 * i, uint16_t(int16_t(std::lround(value * 32767))));
    }
    call_method(context, buffer, 76, {samples, tone_bytes, 0, 0}, 0x401120); // Unlock
    call_method(context, buffer, 64, {uint32_t(tone_pan)}, 0x401128);        // SetPan
    call_method(context, buffer, 48, {0, 0, 1}, 0x401130);                   // Play, looping
    pump(context, 400, false);

    write_u32(context, details, 24);
    write_u32(context, details + 4, 1);
    write_u32(context, details + 8, 1);
    write_u32(context, details + 16, 4);
    write_u32(context, details + 20, volume);
    write_u32(context, volume, 0x8000);
    if (call_slot(context, SLOT_mixerSetControlDetails, {0, details, 0}, 0x401140) != 0)
        problems |= mixer_refused;
    write_u32(context, play_parameters + 4, 2);
    write_u32(context, play_parameters + 8, 5);
    call_slot(context, SLOT_mciSendCommandA, {1, 0x806, 0xD, play_parameters}, 0x401148);
    if (!pump(context, 15000, true))
        problems |= no_completion;
    pump(context, 200, false);
    call_method(context, buffer, 36, {out}, 0x401150); // GetStatus
    if (read_u32(context, out) != 5)
        problems |= not_looping;
    call_slot(context, SLOT_ExitProcess, {problems ? failed + problems : all_seen}, 0x401160);
}

constexpr FunctionTableEntry game_functions[] = {
    {GAME_ENTRY, game_entry},
};
FunctionTable const function_tables[] = {game_functions};

constexpr KnownRelease known_releases[] = {
    {"SND/GAME.EXE"sv, AUDIO_GAME_SHA256 ""sv, "Sound test release"sv, 0x400000, true},
};

// The first row holds while the game has written 7 at its test address; the second would be
// taken otherwise, and its folder holds no tracks.
constexpr CdTrackEntry cd_tracks[] = {
    {"CDA/Track"sv, cd_test_address, 7},
    {"NONE/Track"sv, 0, 0},
};

constexpr ProgramDescriptor program = [] {
    ProgramDescriptor profile =
        e2e::test_profile("E2E Sound"sv, "the sound test release"sv, "SND\\GAME.EXE"sv,
                          known_releases, function_tables);
    profile.cd_tracks = cd_tracks;
    return profile;
}();

} // namespace

int main(int argc, char** argv) {
    recomp::run_program(program, argc, argv);
    return 0;
}
