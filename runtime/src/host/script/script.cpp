/*
 * Drives a run from a script: steps read from the environment wait in a queue, and each call of
 * run_script carries out those that are due. A step is a name with an optional argument after a
 * colon; run_step sends it to code that injects input, saves pictures, checks memory or prints a
 * report. Waiting only moves the time of the next step, so the guest goes on running, and a step
 * that needs a delay puts further steps at the front of the queue. Input takes different ways in
 * the DOS and Windows releases. A failed expectation ends the process with code 3.
 */
#include "host/script/script.h"

#include "cpu/context.h"
#include "cpu/memory.h"
#include "host/audio/mixer.h"
#include "host/ddraw/ddraw.h"
#include "host/dialog_box/dialog_messages.h"
#include "host/dialog_box/dialog_template.h"
#include "host/dinput/dinput.h"
#include "host/input/gamepad.h"
#include "host/input/inject.h"
#include "host/mod/host_state.h"
#include "host/pc/pc.h"
#include "host/script/png.h"
#include "host/user32/window.h"
#include "host/video/video.h"
#include "sys/platform.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <limits>
#include <string_view>
#include <system_error>

namespace recomp {

namespace {

constexpr uint64_t nanoseconds_per_second = 1'000'000'000;
// How long a "key" step holds a key down in the DOS release.
constexpr uint64_t dos_key_hold_ns = 120'000'000;

// Prints one whole line and flushes it: a run that hangs later must still have said it, even
// through a pipe.
template <typename... Args>
void say(fmt::format_string<Args...> format, Args&&... args) {
    std::string line = fmt::format(format, std::forward<Args>(args)...);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

[[noreturn]] void end_run(int code) {
    sys::exit_process(code);
}

// (before, after) the first ","; after is none without one.
std::pair<std::string_view, std::optional<std::string_view>> split_first(std::string_view text) {
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return {text, std::nullopt};
    return {text.substr(0, comma), text.substr(comma + 1)};
}

// The whole text as an unsigned number with an optional leading "+"; none when it is anything
// else or does not fit.
template <typename T>
std::optional<T> parse_number(std::string_view text, int base) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // Only one "+" has been removed, so "++5" stops here, as does a minus sign.
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The number has to use up the text: "12x" is none, not 12.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Malformed text reads as 0, here and in the two functions below. A "0x" prefix is malformed too,
// so script addresses are written as bare digits.
uint32_t parse_hex(std::string_view text) {
    return parse_number<uint32_t>(text, 16).value_or(0);
}

uint32_t parse_decimal(std::string_view text) {
    return parse_number<uint32_t>(text, 10).value_or(0);
}

uint64_t parse_count(std::string_view text) {
    return parse_number<uint64_t>(text, 10).value_or(0);
}

// Text outside the range of int32_t reads as 0. The magnitude is parsed as unsigned because
// -2147483648 has one that int32_t can't hold.
int32_t parse_signed(std::string_view text) {
    bool negative = text.starts_with('-');
    if (negative)
        text.remove_prefix(1);
    auto magnitude = parse_number<uint32_t>(text, 10);
    if (!magnitude)
        return 0;
    if (negative)
        return *magnitude <= 0x80000000u ? static_cast<int32_t>(0u - *magnitude) : 0;
    return *magnitude <= 0x7FFFFFFFu ? static_cast<int32_t>(*magnitude) : 0;
}

// A floating-point number in decimal notation ("+" allowed; "inf" and "nan" read as such).
template <typename T>
std::optional<T> parse_float(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+' ||
        (text.size() > 1 && text[0] == '-' && text[1] == '+'))
        return std::nullopt;
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "name,number": the number after the first ","; the fallback when it is missing or malformed.
std::pair<std::string_view, double> name_and_number(std::string_view argument, double fallback) {
    auto [name, number] = split_first(argument);
    return {name, number ? parse_float<double>(*number).value_or(fallback) : fallback};
}

// The lParam of a pointer position: each half is 16 bits.
uint32_t xy_lparam(std::pair<uint32_t, uint32_t> xy) {
    // Clamping comes before the shift, so that a large x can't spill into y's half: (70000, 5)
    // gives 0x0005FFFF.
    return std::min(xy.first, 0xFFFFu) | std::min(xy.second, 0xFFFFu) << 16;
}

std::filesystem::path out_path(const HostState& host, std::string_view name,
                               std::string_view extension) {
    std::string text = fmt::format("{}/{}{}", host.script.out_folder, name, extension);
    // Going through char8_t makes the path read the bytes as UTF-8 and not in the system's narrow
    // encoding.
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_string(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Writes a picture under out_folder; false, after saying why, when it isn't written.
bool save_picture(const HostState& host, std::string_view name, uint32_t width, uint32_t height,
                  std::span<const uint8_t> pixels) {
    std::filesystem::path path = out_path(host, name, ".png");
    // The name is tested before anything is written, which keeps the pictures inside the output
    // folder.
    if (!is_plain_file_name(name)) {
        say("couldn't write {}: the name isn't a plain file name\n", path_string(path));
        return false;
    }
    // write_png prints its own reason on failure, so callers need only a message for success.
    bool written = write_png(path, width, height, pixels);
    std::fflush(stdout);
    return written;
}

bool dos_release(const HostState& host) {
    return host.timers.pc_mode;
}

// A direct append to the ring, which the DOS release never reads.
void ring(HostState& host, uint32_t message, uint32_t wparam, uint32_t lparam) {
    if (!dos_release(host))
        queue_message(host, message, wparam, lparam);
}

void direct_input(HostState& host, uint32_t message, uint32_t wparam) {
    dinput_key_state_update(host, message, wparam);
}

// Backspace, Tab, Enter and Escape, whose key codes are also their character codes; key_down can
// thus send the same number in both messages.
bool has_character(uint32_t key) {
    return key == 8 || key == 9 || key == 13 || key == 27;
}

void key_down(HostState& host, uint32_t key) {
    inject_input(host, wm_keydown, key, 0);
    if (has_character(key))
        inject_input(host, wm_char, key, 0);
}

// The US key that types the character, without Shift: "type" must not press arrows or editing
// keys for punctuation.
uint32_t typed_key(uint8_t c) {
    if (c >= 'a' && c <= 'z')
        return c - 32;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return c;
    switch (c) {
    case ';':
    case ':':
        return 0xBA;
    case '=':
    case '+':
        return 0xBB;
    case ',':
    case '<':
        return 0xBC;
    case '-':
    case '_':
        return 0xBD;
    case '.':
    case '>':
        return 0xBE;
    case '/':
    case '?':
        return 0xBF;
    case '`':
    case '~':
        return 0xC0;
    case '[':
    case '{':
        return 0xDB;
    case '\\':
    case '|':
        return 0xDC;
    case ']':
    case '}':
        return 0xDD;
    case '\'':
    case '"':
        return 0xDE;
    default:
        break;
    }
    // The shifted digit keys, by digit.
    constexpr std::string_view shifted_digits = ")!@#$%^&*(";
    // The position in the string is the digit: '%' stands at 5 and gives '5'. Its own code, 0x25,
    // would be the left arrow key.
    if (std::size_t digit = shifted_digits.find(char(c)); digit != std::string_view::npos)
        return '0' + uint32_t(digit);
    // Other characters pass as they are.
    return c;
}

float stick_value(std::string_view text) {
    float value = parse_float<float>(text).value_or(0.0f);
    // Tested before the clamp, which would let a NaN through. Infinite and malformed values rest
    // the stick at 0 too.
    if (!std::isfinite(value))
        return 0.0f;
    return std::clamp(value, -1.0f, 1.0f);
}

std::string cursor_text(const HostState& host) {
    return fmt::format("({}, {})", host.cursor_pos.x, host.cursor_pos.y);
}

// A quotient whose divisor is 0 reads as 0.
double share(double part, double whole) {
    return whole > 0.0 ? part / whole : 0.0;
}

// The order of float32 values by their bits: negative values reversed, NaNs at the ends.
uint32_t total_order_key(float value) {
    // std::sort needs a consistent order, which "<" doesn't give once a NaN is among the values.
    // Flipping the bits puts -1.0 (0xBF800000) at 0x407FFFFF, below 1.0 at 0xBF800000.
    uint32_t bits = std::bit_cast<uint32_t>(value);
    return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

// The list must not be empty, or size() - 1 would wrap. The position is rounded down: the middle
// of 10 values is index 4, since 9 * 0.5 = 4.5.
float percentile(std::span<const float> sorted, float factor) {
    auto index = static_cast<std::size_t>(std::floor(float(sorted.size() - 1) * factor));
    return sorted[std::min(index, sorted.size() - 1)];
}

void report_fps(CpuContext& context, uint64_t now) {
    HostState& host = *context.host;
    ScriptState& script = host.script;
    GlideState* glide = host.glide ? &*host.glide : nullptr;
    uint64_t total = host.ddraw.frame_counter;
    // Frames can reach the screen through either interface, so both counts go into the total.
    if (glide)
        total += glide->swap_count;
    double elapsed =
        now > script.fps_at ? double(now - script.fps_at) / double(nanoseconds_per_second) : 0.0;
    // A reopened Glide restarts its swap count: the total can fall.
    uint64_t frames = total > script.fps_frames ? total - script.fps_frames : 0;
    script.fps_frames = total;
    script.fps_at = now;

    say("{} frames a second\n", fixed_float(share(double(frames), elapsed), 1));
    if (glide) {
        say("{}% of the time drawing, {}% on 2D, {} 2D locks a frame\n",
            fixed_float(share(glide->draw_seconds, elapsed) * 100.0, 0),
            fixed_float(share(glide->lfb_seconds, elapsed) * 100.0, 0),
            fixed_float(glide->lfb_locks / double(std::max<uint64_t>(frames, 1)), 1));
        glide->draw_seconds = 0.0;
        glide->lfb_seconds = 0.0;
        glide->lfb_locks = 0.0;
        say("longest frame {} ms\n", fixed_float(glide->longest_swap * 1000.0, 0));
        glide->longest_swap = 0.0;
    }
    say("{}% asleep, {}% putting frames on screen\n",
        fixed_float(share(host.slept_seconds, elapsed) * 100.0, 0),
        fixed_float(share(host.presenting_seconds, elapsed) * 100.0, 0));
    host.slept_seconds = 0.0;
    host.presenting_seconds = 0.0;

    std::vector<float> intervals = std::move(script.frame_intervals);
    // A moved-from vector may hold anything, so it is cleared before new intervals are added.
    script.frame_intervals.clear();
    if (intervals.empty())
        return;
    std::sort(intervals.begin(), intervals.end(),
              [](float a, float b) { return total_order_key(a) < total_order_key(b); });
    // The "1%" figure is the 99th percentile: about one interval in a hundred is longer.
    say("frames shown {} ms apart in the middle, 10% to 90% {} to {}, 1% {}, longest {}\n",
        fixed_float(percentile(intervals, 0.5f), 1), fixed_float(percentile(intervals, 0.1f), 1),
        fixed_float(percentile(intervals, 0.9f), 1), fixed_float(percentile(intervals, 0.99f), 1),
        fixed_float(intervals.back(), 1));
}

void report_hits(CpuContext& context, std::string_view argument) {
    // Counting stops here; a "profile" step starts it again from zero.
    context.entry_hook = false;
    uint32_t base = parse_hex(argument);
    std::vector<std::pair<uint32_t, uint64_t>> hits;
    for (const auto& [address, count] : context.entry_counts) {
        // Keeps the 16 MiB from base on. The sum is 64-bit, so a base near the top of the address
        // space doesn't wrap.
        if (address >= base && uint64_t(address) < uint64_t(base) + 0x1000000)
            hits.emplace_back(address, count);
    }
    std::sort(hits.begin(), hits.end());
    for (const auto& [address, count] : hits)
        say("hit {:06x} {}\n", address - base + 0x400000u, count);
}

const std::vector<MenuItem>* main_menu_items(const HostState& host) {
    auto found = host.user32.menus.find(host.main_menu);
    return found == host.user32.menus.end() ? nullptr : &found->second;
}

// Follows a path of zero-based positions down the menu: "1,2" is the third entry below the second
// top-level one. Only an entry that is neither a submenu, a separator nor greyed can be picked.
void pick_menu_item(HostState& host, std::string_view argument) {
    static const std::vector<MenuItem> no_items;
    const std::vector<MenuItem>* level = main_menu_items(host);
    if (!level)
        level = &no_items;
    const MenuItem* chosen = nullptr;
    std::string_view rest = argument;
    for (;;) {
        auto [component, after] = split_first(rest);
        auto index = parse_number<uint64_t>(component, 10);
        if (index && *index < level->size()) {
            chosen = &(*level)[*index];
            level = &chosen->submenu;
        } else {
            // An index that is malformed or out of range leaves an empty level, so whatever
            // follows in the path misses as well.
            chosen = nullptr;
            level = &no_items;
        }
        if (!after)
            break;
        rest = *after;
    }
    if (!chosen || !chosen->submenu.empty() || chosen->separator || chosen->greyed) {
        say("nothing to pick at {}\n", argument);
        return;
    }
    say("picked {} ({:x})\n", chosen->text, uint32_t(chosen->id));
    // Queued directly and not through ring(), which drops messages in the DOS release.
    queue_message(host, wm_command, uint32_t(chosen->id), 0);
}

void queue_action(HostState& host, std::string_view step, DialogAction action) {
    if (!queue_dialog_action(host, action))
        say("no dialog is open for {}\n", step);
}

void wait_step(ScriptState& script, std::string_view argument, uint64_t now) {
    // A bare "wait" is 0 seconds. A malformed number becomes -1 below and is refused with the
    // negative ones.
    std::optional<double> seconds = argument.empty() ? 0.0 : parse_float<double>(argument);
    // Only what a nanosecond duration and the clock can hold; NaN fails every comparison.
    double nanoseconds = seconds.value_or(-1.0) * 1e9;
    if (!(nanoseconds >= 0.0 && nanoseconds < 9223372036854775808.0)) {
        say("can't wait {} seconds\n", argument);
        return;
    }
    // The range was checked first because converting a double that doesn't fit to an integer is
    // undefined. "wait:0.5" gives 500,000,000.
    auto duration = static_cast<uint64_t>(std::round(nanoseconds));
    if (duration > std::numeric_limits<uint64_t>::max() - now) {
        say("can't wait {} seconds\n", argument);
        return;
    }
    script.next_step_at = now + duration;
}

void move_step(HostState& host, std::string_view argument) {
    // A missing or malformed half reads as 0, so a bare "move" goes to (0, 0).
    auto xy = parse_xy(argument);
    // Off-screen positions stay as asked, within what the lParam's halves carry.
    host.cursor_pos = {int32_t(std::min(xy.first, 0xFFFFu)), int32_t(std::min(xy.second, 0xFFFFu))};
    direct_input(host, wm_mousemove, 0);
    ring(host, wm_mousemove, 0, xy_lparam(xy));
}

// The argument is a decimal key code, as in "key:13". The Windows release gets the press and the
// release at once; the DOS one gets scan codes, with the release set for a later time so that the
// key is seen held.
void key_step(CpuContext& context, std::string_view argument, uint64_t now) {
    HostState& host = *context.host;
    uint32_t key = parse_decimal(argument);
    if (!dos_release(host)) {
        key_down(host, key);
        inject_input(host, wm_keyup, key, 0);
        return;
    }
    auto code = vk_to_dik(key);
    // A key without a scan code is passed over silently.
    if (!code)
        return;
    queue_scan_code(context, *code, true);
    queue_scan_code_at(context, *code, false, now + dos_key_hold_ns);
}

void type_step(HostState& host, std::string_view text) {
    for (char ch : text) {
        auto c = static_cast<uint8_t>(ch);
        // Skips every byte of a character outside ASCII.
        if (c >= 128)
            continue;
        uint32_t key = typed_key(c);
        inject_input(host, wm_keydown, key, 0);
        // The key messages carry the key and this one the character, so case and punctuation
        // survive: 'a' sends key 65 and character 97.
        inject_input(host, wm_char, c, 0);
        inject_input(host, wm_keyup, key, 0);
    }
}

// Saves the screen and also keeps it under its name for a later "changed" step.
void shot_step(CpuContext& context, std::string_view name) {
    HostState& host = *context.host;
    std::optional<Picture> picture = capture_screen(context);
    if (!picture) {
        say("no frame yet for {}\n", name);
        return;
    }
    if (save_picture(host, name, picture->width, picture->height, picture->pixels))
        say("frame {} saved as {}.png, {} colours\n", host.ddraw.frame_counter, name,
            count_colours(*picture));
    // Kept even when the file couldn't be written, since the comparison needs only the picture in
    // memory. The move comes last because the lines above still read it.
    store_named_shot(host, std::string(name), std::move(*picture));
}

// Unlike a shot, a wide frame isn't kept for "changed".
void wide_step(CpuContext& context, std::string_view name) {
    std::optional<FrameCapture> frame = capture_indexed_frame(context);
    if (!frame) {
        say("no wide frame for {}\n", name);
        return;
    }
    if (save_picture(*context.host, name, frame->width, frame->height, frame->rgb))
        say("wide frame saved as {}.png, {}x{}\n", name, frame->width, frame->height);
}

void window_step(HostState& host, std::string_view name) {
    std::optional<WindowPixels> pixels;
    // Without a video object there is no window to read, and the step only says so.
    if (host.video)
        pixels = read_window_pixels(*host.video);
    if (!pixels || pixels->width <= 0 || pixels->height <= 0) {
        say("no window drawn with OpenGL for {}\n", name);
        return;
    }
    if (save_picture(host, name, uint32_t(pixels->width), uint32_t(pixels->height), pixels->rgb))
        say("window saved as {}.png\n", name);
}

// Takes "address,value,mask" in hexadecimal; the value defaults to 0 and the mask to all bits.
// With "expect:4a0000,1,ff" a word of 0x12345601 passes, since only its low byte is compared.
void expect_step(CpuContext& context, std::string_view argument) {
    auto [address_text, rest] = split_first(argument);
    uint32_t address = parse_hex(address_text);
    uint32_t value = 0;
    uint32_t mask = 0xFFFFFFFF;
    if (rest) {
        auto [value_text, mask_text] = split_first(*rest);
        value = parse_hex(value_text);
        if (mask_text)
            mask = parse_hex(*mask_text);
    }
    uint32_t word = read_u32(context, address) & mask;
    // The value is masked too, so its bits outside the mask can't make the check fail.
    if (word == (value & mask)) {
        say("expect {:x} = {:#x}: ok\n", address, word);
        return;
    }
    say("expect failed: {:x} holds {:#x}, not {:#x}\n", address, word, value);
    end_run(3);
}

// The percentage is the least change that passes, 20 unless given.
void changed_step(CpuContext& context, std::string_view argument) {
    auto [name, percent] = name_and_number(argument, 20.0);
    double changed = 0.0;
    std::optional<Picture> now = capture_screen(context);
    std::optional<Picture> before = find_named_shot(*context.host, std::string(name));
    // Without a current frame or a stored shot the change stays 0, which fails any percentage
    // above 0.
    if (now && before)
        changed = changed_share(*now, *before) * 100.0;
    if (changed >= percent) {
        say("changed {}% from {}: ok\n", fixed_float(changed, 1), name);
        return;
    }
    say("expect failed: only {}% of the screen changed from {}, not {}%\n", fixed_float(changed, 1),
        name, plain_float(percent));
    end_run(3);
}

void record_step(CpuContext& context, std::string_view argument) {
    // Records 10 seconds when no valid length is given.
    auto [name, seconds] = name_and_number(argument, 10.0);
    std::filesystem::path path = out_path(*context.host, name, ".wav");
    if (!is_plain_file_name(name)) {
        say("sound not saved as {}: the name isn't a plain file name\n", path_string(path));
        return;
    }
    start_sound_recording(context, path_string(path), seconds);
}

// The name and argument are views into step, so the string has to outlive the call. The step
// counts as started at now, and "wait" and the DOS key release are timed from it.
void run_step(CpuContext& context, const std::string& step, uint64_t now) {
    HostState& host = *context.host;
    ScriptState& script = host.script;
    std::string_view name = step;
    std::string_view argument;
    // Only the first colon splits, so an argument can contain more of them.
    if (std::size_t colon = name.find(':'); colon != std::string_view::npos) {
        argument = name.substr(colon + 1);
        name = name.substr(0, colon);
    }

    if (name == "wait") {
        wait_step(script, argument, now);
    } else if (name == "shot") {
        shot_step(context, argument);
    } else if (name == "wide") {
        wide_step(context, argument);
    } else if (name == "window") {
        window_step(host, argument);
    } else if (name == "stats") {
        if (host.video)
            host.video->stats_visible = !host.video->stats_visible;
    } else if (name == "move") {
        move_step(host, argument);
    } else if (name == "click") {
        // The pointer moves first, so the press finds it in place.
        move_step(host, argument);
        uint32_t lparam = xy_lparam(parse_xy(argument));
        direct_input(host, wm_lbuttondown, 1);
        ring(host, wm_lbuttondown, 1, lparam);
        // The Windows release gets the button's release within the same step.
        if (!dos_release(host)) {
            direct_input(host, wm_lbuttonup, 0);
            ring(host, wm_lbuttonup, 0, lparam);
        } else {
            // The DOS game polls the mouse: the button must stay down across its polls.
            script.steps.push_front(fmt::format("release:{}", argument));
            // Pushed last and therefore run first: the wait, then the release.
            script.steps.push_front("wait:0.12");
        }
    } else if (name == "rclick") {
        move_step(host, argument);
        direct_input(host, wm_rbuttondown, 2);
        ring(host, wm_rbuttondown, 2, xy_lparam(parse_xy(argument)));
        // The right button is held across a wait in both releases, again with the two steps pushed
        // in reverse.
        script.steps.push_front(fmt::format("rrelease:{}", argument));
        script.steps.push_front("wait:0.1");
    } else if (name == "release") {
        inject_input(host, wm_lbuttonup, 0, xy_lparam(parse_xy(argument)));
    } else if (name == "rrelease") {
        direct_input(host, wm_rbuttonup, 0);
        ring(host, wm_rbuttonup, 0, xy_lparam(parse_xy(argument)));
    } else if (name == "key") {
        key_step(context, argument, now);
    } else if (name == "keydown") {
        // The key stays down until a "keyup" step.
        key_down(host, parse_decimal(argument));
    } else if (name == "keyup") {
        inject_input(host, wm_keyup, parse_decimal(argument), 0);
    } else if (name == "type") {
        type_step(host, argument);
    } else if (name == "stick") {
        auto [x, y] = split_first(argument);
        gamepad_axis(context, 0, stick_value(x));
        // Without a second number the vertical axis goes to 0.
        gamepad_axis(context, 1, stick_value(y.value_or("")));
    } else if (name == "peek") {
        uint32_t address = parse_hex(argument);
        say("peek {:x} = {:#x}\n", address, read_u32(context, address));
    } else if (name == "expect") {
        expect_step(context, argument);
    } else if (name == "changed") {
        changed_step(context, argument);
    } else if (name == "trigger") {
        say("trigger {} at {}\n", argument, cursor_text(host));
        // Anything but "lt" is taken as the other trigger. It is pulled fully and let go within
        // the step.
        uint32_t axis = argument == "lt" ? 4 : 5;
        gamepad_axis(context, axis, 1.0f);
        gamepad_axis(context, axis, 0.0f);
    } else if (name == "pad") {
        say("pad {} at {}\n", argument, cursor_text(host));
        // A name other than "east" or "start" presses button 0.
        uint32_t button = argument == "east" ? 1 : argument == "start" ? 6 : 0;
        gamepad_button(context, button, true);
        gamepad_button(context, button, false);
    } else if (name == "audio") {
        say("sound peak {}, music peak {}\n", fixed_float(host.audio.sound_peak, 3),
            fixed_float(host.audio.music_peak, 3));
        // Each "audio" step thus reports the peaks since the one before.
        host.audio.sound_peak = 0.0f;
        host.audio.music_peak = 0.0f;
    } else if (name == "fps") {
        report_fps(context, now);
    } else if (name == "profile") {
        // The old counts go before counting starts, so "hits" covers only what ran after this
        // step.
        context.entry_counts.clear();
        context.entry_hook = true;
    } else if (name == "hits") {
        report_hits(context, argument);
    } else if (name == "command") {
        // The DOS release too: a command is no input device's message.
        queue_message(host, wm_command, parse_hex(argument), 0);
        host.menu_command_chosen = true;
    } else if (name == "menu") {
        if (const std::vector<MenuItem>* items = main_menu_items(host))
            print_menu(*items, 0);
        else
            say("the window has no menu\n");
    } else if (name == "stack") {
        uint32_t limit = dos_release(host) ? dos_code_limit : windows_code_limit;
        say("stack {}\n", join_addresses(scan_stack(context, 256, limit)));
    } else if (name == "alt") {
        host.menu_requested = true;
    } else if (name == "launcher") {
        // Its picture was saved before the game started.
    } else if (name == "menu-quit") {
        say("the player quit from the menu\n");
        end_run(0);
    } else if (name == "record") {
        record_step(context, argument);
    } else if (name == "dialog") {
        dump_dialog(context, parse_hex(argument));
    } else if (name == "press") {
        // Only the text before the first comma is read, as the control's hexadecimal id.
        queue_action(host, step, {DialogAction::press, parse_hex(split_first(argument).first), 0});
    } else if (name == "slide") {
        auto [id, position] = split_first(argument);
        int32_t value = parse_signed(position.value_or(""));
        // The position is sign-extended to 64 bits, so -1 arrives as all ones and a negative value
        // can be recovered.
        queue_action(host, step, {DialogAction::slide, parse_hex(id), uint64_t(int64_t(value))});
    } else if (name == "line") {
        auto [id, number] = split_first(argument);
        queue_action(host, step,
                     {DialogAction::line, parse_hex(id), parse_count(number.value_or(""))});
    } else if (name == "pick") {
        pick_menu_item(host, argument);
    } else if (name == "answer") {
        // Any answer but "no" counts as yes.
        script.answer_yes = argument != "no";
    } else if (name == "quit") {
        say("the script ended the run\n");
        end_run(0);
    } else {
        say("unknown script step: {}\n", step);
    }
    // What other modules printed for the step goes out with it.
    std::fflush(stdout);
}

} // namespace

// White space separates the steps, so no argument can contain any. Text that isn't valid UTF-8
// yields no steps at all.
std::vector<std::string> script_steps(std::string_view text) {
    std::vector<std::string> steps;
    if (!sys::is_valid_utf8(text))
        return steps;
    for (std::string_view piece : sys::split_at_white_space(text))
        steps.emplace_back(piece);
    return steps;
}

ScriptState new_script_state(const HostClock& clock) {
    ScriptState state;
    if (auto script = sys::get_environment("RECOMP_SCRIPT")) {
        for (auto& step : script_steps(*script))
            state.steps.push_back(std::move(step));
        // The stall watchdog runs only when there is a script, since run_script is what marks the
        // checks it looks for.
        state.watchdog_on = !state.steps.empty();
    }
    auto out = sys::get_environment("RECOMP_OUT");
    if (out && sys::is_valid_utf8(*out))
        state.out_folder = *out;
    uint64_t now = clock.now_ns();
    // The first step is due at once.
    state.next_step_at = now;
    state.last_check_at = now;
    state.fps_at = now;
    return state;
}

// Carries out due steps until the queue is empty or a wait lies ahead. It has to be called again
// and again, as nothing here sleeps until the next step.
void run_script(CpuContext& context) {
    HostState& host = *context.host;
    ScriptState& script = host.script;
    uint64_t now = host.clock.now_ns();
    // Marked on each call, even with no steps left; otherwise the watchdog would report a stall
    // once the script is done.
    script.last_check_at = now;
    while (!script.steps.empty() && now >= script.next_step_at) {
        // Taken out of the queue before it runs, because a step may push new ones to the front.
        std::string step = std::move(script.steps.front());
        script.steps.pop_front();
        run_step(context, step, now);
        // A step can take time, so the clock is read again before the next one is judged due.
        now = host.clock.now_ns();
    }
}

std::pair<uint32_t, uint32_t> parse_xy(std::string_view text) {
    auto [x, y] = split_first(text);
    // Only the first comma splits: in "1,2,3" the second half is "2,3", which is malformed and
    // reads as 0.
    return {parse_decimal(x), parse_decimal(y.value_or(""))};
}

// The positions printed are the ones a "pick" step takes, and each level is indented by two more
// spaces.
void print_menu(std::span<const MenuItem> items, uint32_t depth) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        std::string label =
            item.separator ? std::string("line")
                           : fmt::format("{} {:x}", debug_quoted(item.text), uint32_t(item.id));
        std::string flags;
        if (item.greyed)
            flags += " greyed";
        if (item.ticked)
            flags += " ticked";
        say("menu {}{} {}{}\n", std::string(depth * 2, ' '), i, label, flags);
        print_menu(item.submenu, depth + 1);
    }
}

bool is_plain_file_name(std::string_view name) {
    return name.find_first_of("/\\:") == std::string_view::npos;
}

// Writes the shortest digits that read back as the same value, without an exponent: 12.5, 300 and
// 0.05 come out just so.
std::string plain_float(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The shortest digits come in exponent form; they are then written out in full.
    char buffer[64];
    // The shortest scientific form of a double is at most 24 characters long, so the buffer is
    // ample.
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, std::size_t(result.ptr - buffer));
    std::string out;
    if (text.starts_with('-')) {
        out += '-';
        text.remove_prefix(1);
    }
    std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    std::string_view exponent_text = text.substr(e + 1);
    // std::from_chars doesn't accept a leading "+".
    if (exponent_text.starts_with('+'))
        exponent_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    // Digits before the decimal point.
    long point = long(exponent) + 1;
    // 0.05 arrives as "5e-02": point is -1, so one zero goes between "0." and the digit.
    if (point <= 0)
        return out + "0." + std::string(std::size_t(-point), '0') + digits;
    // 300 arrives as "3e+02": point is 3 with one digit, so two zeros are added.
    if (std::size_t(point) >= digits.size())
        return out + digits + std::string(std::size_t(point) - digits.size(), '0');
    // 12.5 arrives as "1.25e+01": point is 2, which splits the digits "125" into "12" and "5".
    return out + digits.substr(0, std::size_t(point)) + "." + digits.substr(std::size_t(point));
}

std::string fixed_float(double value, int decimals) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The largest double has 309 digits before the point; with the few decimals asked for here,
    // the text fits.
    char buffer[400];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

} // namespace recomp
