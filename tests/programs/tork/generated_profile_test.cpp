#include "loader/release.h"
#include "profile.h"
#include "runtime/host/launcher/probe_run.h"

#include <gtest/gtest.h>

namespace {

using velmar::program;

TEST(GeneratedProfile, TablesKeepTheGeneratorsOrder)
{
    ASSERT_EQ(program.function_tables.size(), 3u); // the overrides come last
    auto const& windows = program.function_tables[0];
    auto const& dos = program.function_tables[1];
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].address, 0x4A0119u);
    EXPECT_EQ(windows[1].address, 0x401000u);
    EXPECT_NE(windows[0].function, nullptr);
    ASSERT_EQ(dos.size(), 1u);
    EXPECT_EQ(dos[0].address, 0x1000002u);
}

// The generated digests are what the release check compares the player's files with.
TEST(GeneratedProfile, DigestsAcceptTheirFiles)
{
    struct Case {
        char const* file;
        char const* content;
    };
    for (auto const& c : { Case { "velmar/tork.exe", "windows executable\n" },
                           Case { "MAV.EXE", "dos executable\n" } }) {
        auto root = probe::make_temp_folder();
        probe::write_file(root / c.file, c.content);
        EXPECT_EQ(recomp::check_game_folder(program, root), std::nullopt) << c.file;
        probe::write_file(root / c.file, std::string(c.content) + "changed");
        EXPECT_TRUE(recomp::check_game_folder(program, root)) << c.file;
        std::filesystem::remove_all(root);
    }
}

} // namespace
