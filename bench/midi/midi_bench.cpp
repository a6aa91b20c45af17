// A minute of seven-channel music through the synthesiser. The anchors are libfluidsynth's own
// player on the standard MIDI file, rendering into fluid_synth_write_float with the same settings
// and the bank from memory; the runtime plays the same events as a winmm stream, and as four
// extended-MIDI sequences at once, in 10 ms fake-clock ticks. Each makes its synthesisers in
// every iteration, and the renders must agree within 1 dB a second.
#include "bench/support/check.h"
#include "cpu/context.h"
#include "cpu/memory.h"
#include "cpu/translated.h"
#include "host/audio/mixer.h"
#include "host/midi/midi.h"
#include "host/midi/synth.h"
#include "host/mod/handler.h"
#include "host/mod/host_state.h"
#include "host/soundlib/soundlib.h"
#include "sys/guest_memory.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using namespace recomp;
using bench::at_least;
using bench::check_result;
using bench::Measure;

constexpr std::size_t seconds = 60;
// 44100 x 60 = 2,646,000 frames for each channel. A stereo interleaved render holds twice as many
// floats.
constexpr std::size_t frames = 44100 * seconds;
// 10 ms at 44100 Hz, the length of one fake-clock tick. The frames are an exact multiple, 6000
// blocks, so the loop in play_with_fluidsynth ends right at the end of its buffers.
constexpr std::size_t block = 441;
constexpr int sequence_count = 4;
constexpr uint32_t sequence_volume = 32;

// A file that can't be opened gives an empty vector and no error.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// ---- the anchor: libfluidsynth's player over the bank in memory

struct MemoryFile {
    // A view of the bank, which this struct doesn't own, and a read position. Each open makes its
    // own MemoryFile, so two loads never share a position.
    std::span<const uint8_t> bytes;
    long long position = 0;
};

// The name is ignored: whatever is asked for, the embedded bank is opened. The object belongs to
// FluidSynth's handle until close_memory deletes it.
void* open_memory(const char*) {
    return new MemoryFile{embedded_bank_image()};
}
int read_memory(void* buffer, fluid_long_long_t count, void* handle) {
    auto* file = static_cast<MemoryFile*>(handle);
    // A read is all or nothing. One that would pass the end fails before anything is copied and
    // leaves the position where it was.
    if (count < 0 || file->position + count > static_cast<long long>(file->bytes.size()))
        return FLUID_FAILED;
    std::memcpy(buffer, file->bytes.data() + file->position, static_cast<std::size_t>(count));
    file->position += count;
    return FLUID_OK;
}
int seek_memory(void* handle, fluid_long_long_t offset, int origin) {
    auto* file = static_cast<MemoryFile*>(handle);
    long long base = origin == SEEK_CUR   ? file->position
                     : origin == SEEK_END ? static_cast<long long>(file->bytes.size())
                                          : 0;
    file->position = base + offset;
    return FLUID_OK;
}
fluid_long_long_t tell_memory(void* handle) {
    return static_cast<MemoryFile*>(handle)->position;
}
int close_memory(void* handle) {
    delete static_cast<MemoryFile*>(handle);
    return FLUID_OK;
}

// Owns one synthesiser with its settings and, if a song was given, its player. The benchmarks
// build these anew in each iteration, so their construction is part of the measured time.
struct FluidPlayer {
    fluid_settings_t* settings;
    fluid_synth_t* synth;
    fluid_player_t* player = nullptr;

    explicit FluidPlayer(const std::vector<uint8_t>* song) {
        // The settings are filled in before new_fluid_synth, which configures the synthesiser from
        // them. The sample rate must match the 44100 behind the frame count.
        settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", 44100.0);
        fluid_settings_setint(settings, "synth.polyphony", 64);
        fluid_settings_setint(settings, "synth.reverb.active", 1);
        fluid_settings_setint(settings, "synth.chorus.active", 1);
        fluid_settings_setint(settings, "synth.lock-memory", 0);
        // The synthesiser is only used from one thread here, so the API's locking can be left out.
        fluid_settings_setint(settings, "synth.threadsafe-api", 0);
        synth = new_fluid_synth(settings);
        // The callbacks must be in place before the load, as they are what makes the loader read
        // from memory. fluid_synth_add_sfloader hands the loader to the synthesiser, which is why
        // the destructor doesn't delete it.
        fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
        fluid_sfloader_set_callbacks(loader, open_memory, read_memory, seek_memory, tell_memory,
                                     close_memory);
        fluid_synth_add_sfloader(synth, loader);
        fluid_synth_sfload(synth, "<anchor bank>", 1);
        // With no song this is just a synthesiser holding the bank, which is all the static keeper
        // needs.
        if (!song)
            return;
        player = new_fluid_player(synth);
        fluid_player_add_mem(player, song->data(), song->size());
        // This only sets the player going. Its events advance as the synthesiser renders, so the
        // calls to fluid_synth_write_float set the pace, not the wall clock.
        fluid_player_play(player);
    }
    ~FluidPlayer() {
        // The player uses the synthesiser and the synthesiser uses the settings, so they go in the
        // reverse order of their making.
        if (player)
            delete_fluid_player(player);
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
};

// Adds `count` players of the song into `left` (and right), each scaled by `gain`.
void play_with_fluidsynth(const std::vector<uint8_t>& song, int count, std::vector<float>& left,
                          std::vector<float>& right) {
    // The first synthesiser keeps the bank's samples in FluidSynth's cache, as the runtime's does.
    static FluidPlayer keeper(nullptr);
    std::vector<std::unique_ptr<FluidPlayer>> players;
    for (int i = 0; i < count; ++i)
        players.push_back(std::make_unique<FluidPlayer>(&song));
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    std::vector<float> l(block), r(block);
    // All players advance by one block before any goes on to the next. Each write overwrites l and
    // r, so they are scratch space and the mix is the sum built up in left and right.
    for (std::size_t done = 0; done < frames; done += block)
        for (auto& player : players) {
            fluid_synth_write_float(player->synth, block, l.data(), 0, 1, r.data(), 0, 1);
            for (std::size_t i = 0; i < block; ++i) {
                left[done + i] += l[i];
                right[done + i] += r[i];
            }
        }
}

// ---- the runtime

uint64_t fake_now = 0;
uint64_t fake_clock_now() {
    return fake_now;
}
// A sleep moves the clock and returns at once, so a minute of music takes only as long as its
// rendering.
void fake_clock_sleep(uint64_t nanoseconds) {
    fake_now += nanoseconds;
}

std::vector<float> pushed;
// Takes the place of SDL's call that queues audio. The byte count becomes a count of floats, the
// samples are copied into pushed, and true reports success to the mixer.
bool keep_pushed(SDL_AudioStream*, const void* data, int bytes) {
    auto* samples = static_cast<const float*>(data);
    pushed.insert(pushed.end(), samples, samples + bytes / sizeof(float));
    return true;
}

// A host on the fake clock, with a guest context for calling its handlers. The output is marked as
// opened and its put function replaced, so mixed audio ends up in pushed and no device is needed.
struct Machine {
    std::unique_ptr<HostState> host;
    CpuContext context;

    Machine() {
        host = std::make_unique<HostState>(
            new_host_state("bench", HostClock{fake_clock_now, fake_clock_sleep}));
        host->audio.output_opened = true;
        host->audio.put_stream_data = keep_pushed;
        context.memory = sys::reserve_guest_memory();
        context.host = host.get();
        context.esp = 0x6FFF0000;
    }

    uint32_t call(HostHandler handler, std::initializer_list<uint32_t> args) {
        // Arguments are pushed from last to first, then a return address, so a handler finds the
        // first argument just above that address. For midiStreamOut the pushes are 64, header,
        // stream, 0x00401000.
        uint32_t before = context.esp;
        for (auto it = std::rbegin(args); it != std::rend(args); ++it)
            push32(context, *it);
        push32(context, 0x00401000);
        handler(context);
        // Restoring the saved value balances the stack whether or not the handler removed its own
        // arguments.
        context.esp = before;
        return context.eax;
    }

    void run() {
        pushed.clear();
        // The extra 2 x 441 floats leave room for one tick of overshoot. As clear keeps the
        // capacity, later iterations don't allocate here.
        pushed.reserve(frames * 2 + 2 * block);
        // The clock and the mixer's origin go back to zero together, so every iteration starts at
        // the same point in time.
        fake_now = 0;
        host->audio.tick_origin_ns = 0;
        host->audio.frames_since_origin = 0;
        // Ticks until 5,292,000 floats are held, a minute in stereo. The loop depends on the ticks
        // delivering audio, as nothing else ends it.
        while (pushed.size() < frames * 2) {
            fake_now += 10'000'000;
            mix_audio_tick(context);
        }
    }
};

// Guest addresses kept apart from each other. The events have 0x200000 bytes before the image
// begins, room for 174,762 records of 12 bytes.
constexpr uint32_t header = 0x00320000;
constexpr uint32_t events = 0x00400000;
constexpr uint32_t image = 0x00600000;

void queue_stream(Machine& machine) {
    std::ifstream in(BENCH_PIECE ".events");
    uint32_t at = events;
    // Each pair from the text file becomes a 12-byte MIDIEVENT: delta time, stream id 0, event.
    // Reading stops at the first pair that doesn't parse.
    for (uint32_t delta, event; in >> delta >> event; at += 12) {
        write_u32(machine.context, at, delta);
        write_u32(machine.context, at + 4, 0);
        write_u32(machine.context, at + 8, event);
    }
    // Fills the MIDIHDR fields that matter here: the data pointer, the bytes recorded at offset 8
    // and the flags at 16. 1000 events give 12,000 bytes. The flags are cleared each time because
    // playing a buffer changes them.
    write_u32(machine.context, header, events);
    write_u32(machine.context, header + 8, at - events);
    write_u32(machine.context, header + 16, 0);
}

// The per-second RMS of two renders agree within 1 dB wherever the reference sounds.
bool renders_agree(std::span<const float> ours, float our_gain, std::span<const float> left) {
    for (std::size_t second = 0; second < seconds; ++second) {
        double a = 0, b = 0;
        for (std::size_t i = second * 44100; i < (second + 1) * 44100; ++i) {
            // Our samples are interleaved, so index 2 x i picks the left channel, while the
            // reference has the left channel by itself. The right channels aren't compared.
            double x = ours[2 * i] / our_gain;
            a += x * x;
            b += double{left[i]} * left[i];
        }
        // A second whose mean square is below 1e-8, about -80 dB of full scale, counts as silent.
        // Skipping it also keeps b from being zero in the division.
        if (b < 1e-8 * 44100)
            continue;
        // The sums are of squares, so the factor is 10 and not 20. Samples 10% too large give a
        // ratio of 1.21, or 0.83 dB, and pass. Silence where the reference sounds gives minus
        // infinity and fails.
        if (std::fabs(10.0 * std::log10(a / b)) > 1.0) {
            std::fprintf(stderr, "second %zu differs by %.2f dB\n", second,
                         10.0 * std::log10(a / b));
            return false;
        }
    }
    return true;
}

// Seconds of music rendered in one second of measured time: 10 iterations of a minute each in 20 s
// give 30.
void set_realtime_factor(benchmark::State& state) {
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(seconds) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// The first call reads both files and later calls return references to them. Only the name "120"
// selects the second; any other gives the first.
const std::vector<uint8_t>& song(const char* name) {
    static std::vector<uint8_t> smf = file_bytes(BENCH_PIECE ".mid");
    static std::vector<uint8_t> smf120 = file_bytes(BENCH_PIECE "120.mid");
    return std::strcmp(name, "120") == 0 ? smf120 : smf;
}

void BM_MidiRender_Fluidsynth(benchmark::State& state) {
    std::vector<float> left, right;
    for (auto _ : state) {
        play_with_fluidsynth(song(""), 1, left, right);
        benchmark::DoNotOptimize(left.data());
    }
    set_realtime_factor(state);
}

void BM_MidiRender_Recomp(benchmark::State& state) {
    if (!load_sound_bank()) {
        state.SkipWithError("the sound bank can't be read");
        return;
    }
    Machine machine;
    for (auto _ : state) {
        // Dropping the synthesiser puts the making of a new one inside every iteration, as
        // FluidPlayer does on the other side.
        machine.host->audio.midi.synth.reset();
        queue_stream(machine);
        // The stream's handle comes back through guest memory, at the address passed as the first
        // argument. A stream opens paused, so the queued buffer plays only after
        // midiStreamRestart.
        machine.call(midiStreamOpen, {0x00310000, 0, 1, 0, 0, 0});
        uint32_t stream = read_u32(machine.context, 0x00310000);
        machine.call(midiStreamOut, {stream, header, 64});
        machine.call(midiStreamRestart, {stream});
        machine.run();
        // The reset ends sounding notes and gives up the buffer before the stream is closed, so
        // the next iteration can queue the same header again.
        machine.call(midiOutReset, {stream});
        machine.call(midiStreamClose, {stream});
    }
    std::vector<float> left, right;
    // The reference is rendered after the timed loop. It is compared with pushed, which holds the
    // last iteration only, since run clears it at the start.
    play_with_fluidsynth(song(""), 1, left, right);
    check_result(state, "the stream within 1 dB of FluidSynth's player",
                 renders_agree(pushed, 1.5f, left), true);
    set_realtime_factor(state);
}

void BM_XmidiRender_Fluidsynth(benchmark::State& state) {
    std::vector<float> left, right;
    for (auto _ : state) {
        play_with_fluidsynth(song("120"), sequence_count, left, right);
        benchmark::DoNotOptimize(left.data());
    }
    set_realtime_factor(state);
}

void BM_XmidiRender_Recomp(benchmark::State& state) {
    if (!load_sound_bank()) {
        state.SkipWithError("the sound bank can't be read");
        return;
    }
    Machine machine;
    auto xmi = file_bytes(BENCH_PIECE ".xmi");
    copy_to_guest(machine.context, image, xmi);
    machine.call(soundlib_set_midi_volume, {0x4D440002, sequence_volume});
    for (auto _ : state) {
        // All four sequences are set up before any is started, and no tick passes between the
        // starts, so they begin together like the four FluidSynth players.
        std::vector<uint32_t> handles;
        for (int i = 0; i < sequence_count; ++i) {
            uint32_t handle = machine.call(soundlib_allocate_sequence, {});
            machine.call(soundlib_init_sequence, {handle, image, 0});
            handles.push_back(handle);
        }
        for (uint32_t handle : handles)
            machine.call(soundlib_start_sequence, {handle});
        machine.run();
        for (uint32_t handle : handles)
            machine.call(soundlib_release_sequence, {handle});
    }
    std::vector<float> left, right;
    play_with_fluidsynth(song("120"), sequence_count, left, right);
    // 32 / 127 is 0.252. The volume acts on the amplitude by its square, 0.0635, and with the
    // factor 1.5 the gain to divide out is about 0.095. All four share it, so it holds for their
    // sum too.
    float level = sequence_volume / 127.0f;
    check_result(state, "four sequences within 1 dB of four FluidSynth players",
                 renders_agree(pushed, level * level * 1.5f, left), true);
    set_realtime_factor(state);
}

BENCHMARK(BM_MidiRender_Fluidsynth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MidiRender_Recomp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmidiRender_Fluidsynth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmidiRender_Recomp)->Unit(benchmark::kMillisecond)->UseRealTime();

RECOMP_BENCH_CHECK({.name = "MidiRender/Stream",
                    .benchmark = "BM_MidiRender_Recomp",
                    .anchor = "BM_MidiRender_Fluidsynth",
                    .measure = Measure::Throughput,
                    .target = at_least(0.9)});
// Throughput follows from iterations per second: if FluidSynth renders its four players in 800 ms,
// the runtime has up to 1000 ms.
RECOMP_BENCH_CHECK({.name = "XmidiRender/FourSequences",
                    .benchmark = "BM_XmidiRender_Recomp",
                    .anchor = "BM_XmidiRender_Fluidsynth",
                    .measure = Measure::Throughput,
                    .target = at_least(0.8)});

} // namespace
