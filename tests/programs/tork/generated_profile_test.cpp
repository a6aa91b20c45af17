#include "cpu/translated.h"
#include "host/mod/host_state.h"
#include "loader/game_start.h"
#include "loader/release.h"
#include "mods/mouse/mouse_mod.h"
#include "profile.h"
#include "runtime/host/launcher/probe_run.h"
#include "sys/guest_memory.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using velmar::program;

TEST(GeneratedProfile, TablesKeepTheGeneratorsOrder) {
    ASSERT_EQ(program.function_tables.size(), 3u); // the overrides come last
    auto const& windows = program.function_tables[0];
    auto const& dos = program.function_tables[1];
    ASSERT_EQ(windows.size(), 4u);
    EXPECT_EQ(windows[0].address, 0x4A0119u);
    EXPECT_EQ(windows[1].address, 0x401000u);
    EXPECT_NE(windows[0].function, nullptr);
    ASSERT_EQ(dos.size(), 3u);
    EXPECT_EQ(dos[0].address, 0x1000002u);
}

// The sample's translations over guest memory, with the function map that the game start builds
// from every table of the profile.
class GeneratedCode : public ::testing::Test {
protected:
    void SetUp() override {
        context.memory = recomp::sys::reserve_guest_memory();
        context.host = &host;
        std::vector<recomp::FunctionTableEntry> list;
        for (auto const& table : program.function_tables)
            list.insert(list.end(), table.begin(), table.end());
        context.functions = recomp::build_function_map(list);
        recomp::reset_mouse_mod();
        recomp::write_u32(context, run_count, 0);
        recomp::write_u32(context, replaced_mark, 0);
        context.esp = 0x6FFFF000;
    }

    // Runs the translation at the address as a CALL from return_address would.
    void call(uint32_t address, uint32_t return_address) {
        recomp::push32(context, return_address);
        context.functions.find(address)(context);
        EXPECT_EQ(context.return_target, return_address);
        EXPECT_EQ(context.esp, 0x6FFFF000u);
    }

    static constexpr uint32_t run_count = 0x5F0000;
    static constexpr uint32_t replaced_mark = 0x5F0004;
    recomp::HostState host = recomp::new_host_state(".");
    recomp::CpuContext context;
};

// The mouse modification runs in place of the pointer routine, and runs the routine itself once.
TEST_F(GeneratedCode, DirectCallReachesTheOverrideThatWrapsTheTranslation) {
    host.cursor_pos = {100, 50};
    int32_t const game[] = {37, 21, 0, 2556, 0, 1916};
    for (uint32_t i = 0; i < 6; ++i)
        recomp::write_u32(context, 0x5ECA00 + 4 * i, uint32_t(game[i]));
    call(0x401100, 0x400500);
    EXPECT_EQ(recomp::read_u32(context, run_count), 1u);
    EXPECT_EQ(recomp::read_u32(context, 0x5ECA00), 400u);
    EXPECT_EQ(recomp::read_u32(context, 0x5ECA04), 200u);
    EXPECT_EQ(context.eax, 1u);
}

// The start-up stub answers 0 by the C convention; the replaced routine never runs.
TEST_F(GeneratedCode, DirectJumpReachesTheOverrideThatReplacesTheTranslation) {
    context.eax = 0x77;
    call(0x1000010, 0x1000500);
    EXPECT_EQ(context.eax, 0u);
    EXPECT_EQ(recomp::read_u32(context, replaced_mark), 0u);
}

// The generated digests are what the release check compares the player's files with.
TEST(GeneratedProfile, DigestsAcceptTheirFiles) {
    struct Case {
        char const* file;
        char const* content;
    };
    for (auto const& c :
         {Case{"velmar/tork.exe", "windows executable\n"}, Case{"MAV.EXE", "dos executable\n"}}) {
        auto root = probe::make_temp_folder();
        probe::write_file(root / c.file, c.content);
        EXPECT_EQ(recomp::check_game_folder(program, root), std::nullopt) << c.file;
        probe::write_file(root / c.file, std::string(c.content) + "changed");
        EXPECT_TRUE(recomp::check_game_folder(program, root)) << c.file;
        std::filesystem::remove_all(root);
    }
}

} // namespace
