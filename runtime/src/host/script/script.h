#pragma once

#include "host/script/script_state.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace recomp {

struct CpuContext;
struct HostClock;
struct HostState;
struct MenuItem;

// The steps of a script text, split at white space; none when the text isn't valid UTF-8.
std::vector<std::string> script_steps(std::string_view text);

// Reads RECOMP_SCRIPT and RECOMP_OUT, and the clock for the instants it keeps. The watchdog is
// on when the script text is not blank.
ScriptState new_script_state(const HostClock& clock);

// Runs every due step, at each message check of the game. It may end the process: with 0 for
// "quit" and "menu-quit", with 3 for a failed "expect" or "changed".
void run_script(CpuContext& context);

// Run at the poll point after the guest state is restored: in a scripted Windows run that has
// not checked its messages for 10 s, prints once where the guest code is.
void stall_watchdog(CpuContext& context);

// "x,y": split at the first ","; each an unsigned decimal, 0 when missing or malformed.
std::pair<uint32_t, uint32_t> parse_xy(std::string_view text);

// Prints one menu level, each item followed by its sub-items one level deeper.
void print_menu(std::span<const MenuItem> items, uint32_t depth);

// A name that stays in the folder it is joined to: no "/", "\" or ":".
bool is_plain_file_name(std::string_view name);

// The shortest decimal that reads back as the same value, never in exponent form ("20", "0.5").
std::string plain_float(double value);

// Fixed point with that many decimals, ties to even on the exact binary value.
std::string fixed_float(double value, int decimals);

// The picture "shot" saves and "changed" compares: the VGA frame in the DOS release (after
// printing the VGA state line), else the captured frame; none before the first frame.
std::optional<Picture> capture_screen(CpuContext& context);

// The distinct colours of a picture, counting no further than 256.
uint32_t count_colours(const Picture& picture);

void store_named_shot(HostState& host, const std::string& name, Picture picture);
std::optional<Picture> find_named_shot(const HostState& host, const std::string& name);

// The share of pixels that differ, 0 to 1; 1 when the sizes differ or either is empty.
double changed_share(const Picture& a, const Picture& b);

// Where the code range of the stack scan starts: the first module's base, else 0x400000.
uint32_t code_base(const HostState& host);

// The words from ESP upward that are code addresses: base + 0x1000 <= v < base + limit.
std::vector<uint32_t> scan_stack(CpuContext& context, uint32_t base, uint32_t count,
                                 uint32_t limit);
std::vector<uint32_t> scan_stack(CpuContext& context, uint32_t count, uint32_t limit);

// The addresses in "{:x}" form, joined by single blanks.
std::string join_addresses(std::span<const uint32_t> words);

// The code limit of the Windows release, which the watchdog always uses.
inline constexpr uint32_t windows_code_limit = 0x9E400;
inline constexpr uint32_t dos_code_limit = 0x200000;

} // namespace recomp
