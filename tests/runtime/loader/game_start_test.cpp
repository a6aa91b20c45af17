/*
 * Checks the steps that come before a game starts: reading an error routine's address, merging
 * function tables, taking the leading script steps and choosing the DOS arguments. The script
 * tests share a fixture whose context points at its own host state, so each run replaces the steps
 * and the assertions read what was consumed and which hooks were set. The function table test
 * depends on call order, as the list must be turned into a map before replaced functions are
 * looked up.
 */
#include "cpu/context.h"
#include "host/mod/host_state.h"
#include "loader/game_start.h"
#include "sys/guest_memory.h"
#include "sys/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace recomp {
namespace {

namespace fs = std::filesystem;

TEST(GameStart, ErrorRoutineNumber) {
    struct Case {
        std::string_view text;
        std::optional<uint32_t> value;
    };
    // Digits are hexadecimal with an optional leading plus, so "401000" gives 0x401000. Leading
    // zeros are harmless because the value is limited, not the length: 100000000 needs 33 bits and
    // gives nullopt. A sign without digits, a 0x prefix or a trailing space rejects the whole
    // text.
    Case const cases[] = {
        {"+4A0000", 0x4A0000},        {"401000", 0x401000},   {"ffffffff", 0xFFFFFFFF},
        {"00000000000000ABC", 0xABC}, {"", std::nullopt},     {"+", std::nullopt},
        {"-10", std::nullopt},        {"0x10", std::nullopt}, {"100000000", std::nullopt},
        {"12 ", std::nullopt},        {"g", std::nullopt},
    };
    for (auto const& test : cases)
        EXPECT_EQ(parse_error_routine(test.text), test.value) << test.text;
}

// The bodies stay empty because the map test compares only the addresses of these functions.
void first(CpuContext&) {}
void second(CpuContext&) {}
void third(CpuContext&) {}

TEST(GameStart, LaterRowsReplaceAndKeepWhatTheyReplaced) {
    FunctionTableEntry const one[] = {{0x401000, first}, {0x402000, second}};
    FunctionTableEntry const two[] = {{0x401000, third}};
    FunctionTable const tables[] = {one, two};
    ProgramDescriptor program{.function_tables = tables};
    auto list = function_list(program);
    ASSERT_EQ(list.size(), 3u); // a repeated address counts twice
    EXPECT_EQ(list[2].function, &third);
    FunctionMap map = build_function_map(list);
    EXPECT_EQ(map.find(0x401000), &third);
    EXPECT_EQ(map.find(0x402000), &second);
    // The lookup takes no map, so it relies on what the earlier calls recorded. An address that
    // appeared in one row only has no replaced function and gives null.
    EXPECT_EQ(replaced_function(0x401000), &first);
    EXPECT_EQ(replaced_function(0x402000), nullptr);
}

class StartOnlySteps : public ::testing::Test {
protected:
    void SetUp() override { context.host = &host; }

    void run(std::vector<std::string> steps) {
        // Assigning drops whatever an earlier run left, so a test can call run repeatedly.
        host.script.steps.assign(steps.begin(), steps.end());
        LoadedModule game{"tork.exe", {}};
        // Two exports share 0x401000 and one has no name, which exercises duplicate addresses and
        // missing names.
        game.image.exports = {
            {"Start", 0x401000, 1}, {std::nullopt, 0x401010, 2}, {"Again", 0x401000, 3}};
        LoadedModule empty{"empty.exe", {}};
        std::vector<LoadedModule> modules;
        modules.push_back(std::move(game));
        modules.push_back(std::move(empty));
        take_start_only_steps(context, modules);
    }

    std::vector<std::string> left() { return {host.script.steps.begin(), host.script.steps.end()}; }

    HostState host = new_host_state(".");
    CpuContext context;
};

TEST_F(StartOnlySteps, ErrorsStepSetsTheRoutineAndTheEntryHook) {
    struct Case {
        std::string step;
        std::optional<uint32_t> routine;
        bool hook;
        size_t left;
    };
    // The prefix is matched with its case and colon, so "errors" and "Errors:1" stay in the
    // script. Once it matches, the step is consumed and the entry hook set even if the number is
    // unusable; only the routine stays empty.
    Case const cases[] = {
        {"errors:+4A0000", 0x4A0000, true, 1},       {"errors:", std::nullopt, true, 1},
        {"errors:-10", std::nullopt, true, 1},       {"errors:0x10", std::nullopt, true, 1},
        {"errors:100000000", std::nullopt, true, 1}, {"errors", std::nullopt, false, 2},
        {"Errors:1", std::nullopt, false, 2},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.step);
        // The context outlives each case, so both results are cleared to keep one case from
        // passing on the previous one's values.
        context.error_hook.reset();
        context.entry_hook = false;
        run({test.step, "quit"});
        EXPECT_EQ(context.error_hook, test.routine);
        EXPECT_EQ(context.entry_hook, test.hook);
        EXPECT_EQ(left().size(), test.left);
        EXPECT_EQ(left().back(), "quit");
    }
}

TEST_F(StartOnlySteps, WatchStepWatchesTheModulesExports) {
    run({"watch:TORK.EXE", "errors:401000"});
    // An errors step that follows a watch step isn't taken.
    EXPECT_EQ(left(), std::vector<std::string>{"errors:401000"});
    EXPECT_FALSE(context.entry_hook);
    // The size is checked first because the subscripts below would insert a missing address. For a
    // shared address the later export's name wins, and a nameless export is watched under an empty
    // name.
    ASSERT_EQ(context.watched.size(), 2u);
    EXPECT_EQ(context.watched[0x401000], "Again");
    EXPECT_EQ(context.watched[0x401010], "");

    context.watched.clear();
    run({"errors:1", "watch:empty.exe", "watch:tork.exe"});
    // After one errors step and one watch step, the second watch step stays, even though the first
    // one's module had no exports.
    EXPECT_EQ(left(), std::vector<std::string>{"watch:tork.exe"});
    EXPECT_TRUE(context.watched.empty());
    EXPECT_EQ(context.error_hook, 1u);

    // A watch step for a module that isn't loaded is still consumed.
    run({"watch:nothing.dll"});
    EXPECT_TRUE(left().empty());
    EXPECT_TRUE(context.watched.empty());
}

TEST(GameStart, DosArguments) {
    char pattern[] = "/tmp/game-start-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path root = pattern;
    fs::create_directories(root / "german" / "cuts");
    // This file is the only difference that selects /ger; the other folder has an empty CUTS and
    // gets /eng.
    std::ofstream(root / "german" / "cuts" / "g_logo.jv") << "x";
    fs::create_directories(root / "english" / "CUTS");

    sys::unset_environment("RECOMP_DOS_ARGUMENTS");
    EXPECT_EQ(dos_arguments(root / "german"), "/CD:E /ger");
    EXPECT_EQ(dos_arguments(root / "english"), "/CD:E /eng");
    // A variable set to nothing counts as a choice and gives no arguments, unlike an unset one.
    sys::set_environment("RECOMP_DOS_ARGUMENTS", "");
    EXPECT_EQ(dos_arguments(root / "german"), "");
    // The byte 0xFF can't occur in UTF-8; with it in the value, the result falls back to the
    // detected arguments.
    sys::set_environment("RECOMP_DOS_ARGUMENTS", "/x \xff");
    EXPECT_EQ(dos_arguments(root / "german"), "/CD:E /ger");
    sys::unset_environment("RECOMP_DOS_ARGUMENTS");
    fs::remove_all(root);
}

} // namespace
} // namespace recomp
