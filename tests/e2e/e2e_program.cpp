// The test program: the runtime with a profile of its own. Its release is the mingw-built
// GAME.EXE with MSVCRT.DLL; the functions below stand at their entry points the way generated
// translations would, reaching kernel32 and advapi32 through the program's import slots.
#include "digests.h"
#include "layout.h"

#include "guest_calls.h"
#include "test_profile.h"

#include "cpu/translated.h"
#include "host/mod/guest_string.h"
#include "loader/profile.h"
#include "loader/start.h"
#include "mods/overrides/overrides.h"
#include "sys/fatal.h"
#include "sys/platform.h"

#include <fmt/format.h>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

using namespace recomp;
using namespace recomp::e2e;
using namespace std::string_view_literals;

// Scratch memory of the translations, as a program's data section would be.
constexpr uint32_t scratch = 0x00600000;
// Where the "--e2e-flag" option and game_entry meet: the options table names this address and
// game_entry reads it to work out its exit code. It lies well above the scratch addresses at which
// game_entry places its values and strings.
constexpr uint32_t option_flag_address = 0x00600F00;

// A probe of the test, not of the game: what start-up exported, seen from the game thread.
void record_environment(CpuContext& context) {
    // The relative names put both files in the process's working folder, where the tests look for
    // them, not in the game folder where out.txt goes.
    std::ofstream file("environment.txt", std::ios::binary);
    // "(unset)" tells a missing variable from one that is set but empty, a difference the tests
    // rely on.
    for (auto name : {"RECOMP_SCALE", "RECOMP_FULLSCREEN", "RECOMP_GLIDE"})
        file << name << '=' << sys::get_environment(name).value_or("(unset)") << '\n';
    std::ofstream mods("mods.txt", std::ios::binary);
    for (auto name : {"probe", "quiet"})
        mods << name << '=' << (mod_enabled(context, name) ? "on" : "off") << '\n';
}

// Leaves its evidence before it chooses how to end, so out.txt exists whichever ending follows.
// The ending depends on words in the command line, "crash" being tested before "return", and
// without either the game leaves through ExitProcess.
void game_entry(CpuContext& context) {
    record_environment(context);
    uint32_t line_address = call_slot(context, SLOT_GetCommandLineA, {}, 0x401010);
    std::string line = guest_text(context, line_address);

    uint32_t key = scratch + 0x100;
    uint32_t size = scratch + 0x104;
    uint32_t value = scratch + 0x108;
    uint32_t written = scratch + 0x10C;
    uint32_t greeting = scratch + 0x200;
    write_u32(context, value, 0x1234);
    call_slot(context, SLOT_RegCreateKeyExA,
              {0x80000001, put_string(context, scratch + 0x300, "Software\\E2E"), 0, 0, 0, 0xF003F,
               0, key, 0},
              0x401020);
    // Stores the four bytes at value as type 4, a DWORD. Guest memory is little-endian, so 0x1234
    // is kept as 34 12 00 00.
    call_slot(
        context, SLOT_RegSetValueExA,
        {read_u32(context, key), put_string(context, scratch + 0x320, "Runs"), 0, 4, value, 4},
        0x401030);
    call_slot(context, SLOT_RegCloseKey, {read_u32(context, key)}, 0x401034);
    // Opens the local machine's key where the first call used the current user's, and reuses the
    // same handle variable, so the first handle has to be closed before this.
    call_slot(context, SLOT_RegOpenKeyExA,
              {0x80000002, put_string(context, scratch + 0x340, "SOFTWARE\\E2E"), 0, 0x20019, key},
              0x401040);
    // The size is read and written by the query: it must hold the buffer's capacity, 64 bytes,
    // before the call.
    write_u32(context, size, 64);
    call_slot(context, SLOT_RegQueryValueExA,
              {read_u32(context, key), put_string(context, scratch + 0x360, "Greeting"), 0, 0,
               greeting, size},
              0x401050);
    call_slot(context, SLOT_RegCloseKey, {read_u32(context, key)}, 0x401054);

    std::string report = fmt::format("{}\n{}\n", line, guest_text(context, greeting));
    // WriteFile takes an address in guest memory, so the text built on the host is copied there
    // first. The size passed leaves out the terminating zero.
    uint32_t report_address = put_string(context, scratch + 0x400, report);
    // Disposition 2 creates the file or empties an existing one, so repeated runs in one folder
    // don't add to an earlier out.txt.
    uint32_t file = call_slot(
        context, SLOT_CreateFileA,
        {put_string(context, scratch + 0x380, "out.txt"), 0x40000000, 0, 0, 2, 0x80, 0}, 0x401060);
    call_slot(context, SLOT_WriteFile, {file, report_address, uint32_t(report.size()), written, 0},
              0x401070);
    call_slot(context, SLOT_CloseHandle, {file}, 0x401080);

    // No function table has an entry for 0x401FFF, so the dispatch ends in the fatal error that
    // the crash tests look for.
    if (line.find("crash") != std::string::npos) {
        // A computed jump to an address without code.
        dispatch(context, 0x401FFF);
        return;
    }
    // Returns from the entry point with 7 in EAX. The tests expect exit code 0 here, so this 7
    // must show up in the final message and not as the process's code.
    if (line.find("return") != std::string::npos) {
        context.eax = 7;
        context.return_target = pop32(context);
        return;
    }
    // Two reads, because the import slot of a variable holds the variable's address in the DLL and
    // the count is stored there.
    uint32_t count = read_u32(context, read_u32(context, SLOT_init_count));
    uint32_t flag = read_u32(context, option_flag_address);
    // With one process attach the code is 40 + 1 = 41, and with the flag set to 1 it is 41 + 10 =
    // 51.
    call_slot(context, SLOT_ExitProcess, {40 + count + 10 * flag}, 0x401090);
}

// DllMain(instance, reason, reserved), stdcall: counts process attaches in the DLL's own data.
void dll_main(CpuContext& context) {
    // At entry ESP points at the return address, with the instance at ESP + 4 and the reason at
    // ESP + 8.
    uint32_t reason = read_u32(context, context.esp + 8);
    if (reason == 1)
        write_u32(context, DLL_INIT_COUNT, read_u32(context, DLL_INIT_COUNT) + 1);
    context.eax = 1;
    context.return_target = pop32(context);
    // An stdcall callee removes its own arguments: three of 4 bytes each, after pop32 has taken
    // the return address.
    context.esp += 12;
}

constexpr FunctionTableEntry game_functions[] = {
    {GAME_ENTRY, game_entry},
};
constexpr FunctionTableEntry library_functions[] = {
    {DLL_ENTRY, dll_main},
};
// One table for the game and one for its library, which gives the "2 functions" of the start-up
// line. MAV.EXE has none, so a run of it stops at its entry point.
FunctionTable const function_tables[] = {game_functions, library_functions};

// The empty literal after each digest macro joins with it, which gives the macro's string the sv
// suffix.
constexpr KnownRelease known_releases[] = {
    {"E2E/GAME.EXE"sv, GAME_SHA256 ""sv, "Test release"sv, 0x400000, true},
    {"E2E/MSVCRT.DLL"sv, DLL_SHA256 ""sv, "Test release"sv, 0x10000000, false},
    {"MAV.EXE"sv, MAV_SHA256 ""sv, "DOS test release"sv, 0x1000000, true},
};

constexpr ProgramOption options[] = {
    {"--e2e-flag"sv, option_flag_address, "Flag"sv},
};

// The last value is the state without any flag: probe starts on and quiet starts off.
constexpr ModEntry mods[] = {
    {"probe"sv, "Probe"sv, true},
    {"quiet"sv, "Quiet"sv, false},
};

// Supplies the value that game_entry queries but never writes.
constexpr RegistryDefault registry_defaults[] = {
    {"SOFTWARE\\E2E\\Greeting"sv, "hello"sv},
};

// The lambda is called on the spot, so fields can be set one after another while the descriptor
// stays constexpr.
constexpr ProgramDescriptor program = [] {
    ProgramDescriptor profile = e2e::test_profile(
        "E2E Game"sv, "the test release"sv, "E2E\\GAME.EXE"sv, known_releases, function_tables);
    profile.options = options;
    profile.mods = mods;
    profile.registry_defaults = registry_defaults;
    profile.cd_volume_label = "E2EVOLUME"sv;
    return profile;
}();

} // namespace

int main(int argc, char** argv) {
    recomp::run_program(program, argc, argv);
    return 0;
}
