// SDL events turned into guest input, over a recorded stream of 100,000 mixed events: letter and
// digit keys, whole-pixel mouse motion and clicks. The anchor reads the same fields of the same
// records and appends the same messages to a std::deque in plain code.
#include "bench/support/check.h"
#include "cpu/context.h"
#include "host/input/sdl_events.h"
#include "host/mod/host_state.h"
#include "host/video/video_state.h"
#include "sys/guest_memory.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace recomp {
namespace {

using bench::at_most;
using bench::check_result;
using bench::Measure;

constexpr std::size_t stream_length = 100'000;

// Copies bytes to a plain offset, which avoids alignment and aliasing trouble. T has to have the
// field's exact size, and offset plus that size must stay inside SDL_Event.
template <typename T>
void put(SDL_Event& event, std::size_t offset, T value) {
    std::memcpy(reinterpret_cast<uint8_t*>(&event) + offset, &value, sizeof value);
}

// The whole union is zeroed first, so fields that aren't put later, such as the timestamp, read as
// 0 and the stream is the same every run.
SDL_Event record(uint32_t type) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    put<uint32_t>(event, 0, type);
    return event;
}

// The same stream every run: a small linear congruential generator picks each event.
const std::vector<SDL_Event>& recorded_stream() {
    static const std::vector<SDL_Event> stream = [] {
        std::vector<SDL_Event> out;
        out.reserve(stream_length);
        uint32_t seed = 12345;
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after short periods, so the lowest eight are
            // dropped.
            return seed >> 8;
        };
        while (out.size() < stream_length) {
            // Four picks in ten are motion, four a key and two a click. Keys and clicks add two
            // events each, so about half the stream is keys and a quarter each motion and clicks.
            uint32_t pick = next() % 10;
            if (pick < 4) {
                SDL_Event motion = record(0x400);
                // From -3 to 3. The cast to a signed type comes before the subtraction, which
                // would wrap round below zero otherwise.
                put<float>(motion, 36, float(int32_t(next() % 7) - 3));
                put<float>(motion, 40, float(int32_t(next() % 7) - 3));
                out.push_back(motion);
            } else if (pick < 8) {
                uint32_t letter = next() % 36;
                uint32_t scancode = 4 + letter; // the letters, then the digits 1 to 9 and 0
                // 26 to 34 give '1' to '9'. 35 needs its own case, because '0' comes before '1' in
                // ASCII but after 9 in the scancodes.
                uint32_t keycode = letter < 26    ? 'a' + letter
                                   : letter == 35 ? '0'
                                                  : '1' + letter - 26;
                for (uint32_t type : {0x300u, 0x301u}) {
                    SDL_Event key = record(type);
                    put<uint32_t>(key, 24, scancode);
                    put<uint32_t>(key, 28, keycode);
                    put<uint8_t>(key, 36, type == 0x300);
                    out.push_back(key);
                }
            } else {
                uint8_t button = pick == 8 ? 1 : 3;
                for (uint32_t type : {0x401u, 0x402u}) {
                    SDL_Event click = record(type);
                    put<uint8_t>(click, 24, button);
                    put<uint8_t>(click, 25, type == 0x401);
                    out.push_back(click);
                }
            }
        }
        // A pair added at 99,999 events brings 100,001, so the surplus is cut; the last press may
        // then lack its release.
        out.resize(stream_length);
        return out;
    }();
    return stream;
}

// Multiplying the running sum before each message makes the order count, so the same messages in
// another order give a different sum. Overflow simply wraps.
uint64_t checksum(const std::deque<GuestMessage>& messages) {
    uint64_t sum = 0;
    for (const GuestMessage& m : messages)
        sum = sum * 1000003u + m.message * 31u + m.wparam * 7u + m.lparam;
    return sum;
}

// Guest puts this in the video state's SDL table, so a call to it reports success without a real
// window.
bool relative_mode(SDL_Window*, bool) {
    return true;
}

// The context points at the host inside the same object, so a Guest must not be copied or moved.
struct Guest {
    HostState host = new_host_state("game");
    CpuContext context;

    Guest() {
        context.memory = sys::reserve_guest_memory();
        context.host = &host;
        host.video = std::make_unique<VideoState>();
        host.video->sdl.SDL_SetWindowRelativeMouseMode = relative_mode;
    }
};

// What the anchor keeps: the cursor and the ring.
struct Plain {
    int32_t x = 320;
    int32_t y = 240;
    std::deque<GuestMessage> ring;

    void handle(const SDL_Event& event) {
        uint32_t lparam = 0;
        switch (event.type) {
        case 0x300:
        case 0x301: {
            uint32_t key = event.key.key;
            // Letters are sent as their capital's code, digits unchanged. Pressing 'a' appends 256
            // with 65 and then 258 with 97; releasing it appends 257 with 65.
            uint32_t vk = key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
            bool down = event.type == 0x300;
            ring.push_back({down ? 256u : 257u, vk, 0});
            if (down)
                ring.push_back({258, key, 0});
            return;
        }
        case 0x400:
            x = std::clamp(x + int32_t(event.motion.xrel), 0, 639);
            y = std::clamp(y + int32_t(event.motion.yrel), 0, 479);
            // y fills the upper 16 bits and x the lower: (320, 240) packs to 0xF00140. The clamp
            // keeps both within the 640 x 480 screen and never negative.
            ring.push_back({512, 0, (uint32_t(y) << 16) | uint32_t(x)});
            return;
        case 0x401:
        case 0x402:
            lparam = (uint32_t(y) << 16) | uint32_t(x);
            if (event.button.button == 1)
                ring.push_back(
                    {event.type == 0x401 ? 513u : 514u, event.type == 0x401 ? 1u : 0u, lparam});
            else
                ring.push_back(
                    {event.type == 0x401 ? 516u : 517u, event.type == 0x401 ? 2u : 0u, lparam});
            return;
        default:
            return;
        }
    }
};

// Both benchmarks are held to this sum, so the runtime has to produce the anchor's messages in the
// anchor's order.
uint64_t expected_checksum() {
    Plain plain;
    for (const SDL_Event& event : recorded_stream())
        plain.handle(event);
    return checksum(plain.ring);
}

void BM_SdlEvents_Runtime(benchmark::State& state) {
    const auto& stream = recorded_stream();
    uint64_t expected = expected_checksum();
    uint64_t first = 0;
    bool have_first = false;
    Guest guest;
    for (auto _ : state) {
        for (const SDL_Event& event : stream)
            handle_sdl_event(guest.context, event);
        benchmark::DoNotOptimize(guest.host.message_queue.size());
        // Only the first pass is summed. The queue and the cursor are then put back outside the
        // timing; otherwise the queue would keep growing, and the next pass would start its motion
        // from another position.
        state.PauseTiming();
        if (!have_first) {
            first = checksum(guest.host.message_queue);
            have_first = true;
        }
        guest.host.message_queue.clear();
        guest.host.cursor_pos = {320, 240};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * stream.size()));
    check_result(state, "the messages", first, expected);
}
BENCHMARK(BM_SdlEvents_Runtime)->Unit(benchmark::kMillisecond);

void BM_SdlEvents_Plain(benchmark::State& state) {
    const auto& stream = recorded_stream();
    uint64_t expected = expected_checksum();
    uint64_t first = 0;
    bool have_first = false;
    Plain plain;
    for (auto _ : state) {
        for (const SDL_Event& event : stream)
            plain.handle(event);
        benchmark::DoNotOptimize(plain.ring.size());
        state.PauseTiming();
        if (!have_first) {
            first = checksum(plain.ring);
            have_first = true;
        }
        // The same reset as in the runtime's benchmark, so each pass does the same work from the
        // middle of the screen.
        plain.ring.clear();
        plain.x = 320;
        plain.y = 240;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * stream.size()));
    check_result(state, "the messages", first, expected);
}
BENCHMARK(BM_SdlEvents_Plain)->Unit(benchmark::kMillisecond);

// The runtime may take at most twice the plain loop's time.
RECOMP_BENCH_CHECK({.name = "SdlEvents",
                    .benchmark = "BM_SdlEvents_Runtime",
                    .anchor = "BM_SdlEvents_Plain",
                    .measure = Measure::Time,
                    .target = at_most(2.0)});

} // namespace
} // namespace recomp
