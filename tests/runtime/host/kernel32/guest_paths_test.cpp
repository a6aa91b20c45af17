#include "host/kernel32/guest_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace recomp {
namespace {

namespace fs = std::filesystem;

TEST(MatchWildcard, Table) {
    struct Case {
        std::string_view pattern, name;
        bool matches;
    };
    const Case cases[] = {
        {"*.dat", "x.DAT", true},
        {"?", "", false},
        {"a*", "a", true},
        {"*a", "ba", true},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*.*", "noext", false},
        {"?", "\xC3\xA9", false},
        {"??", "\xC3\xA9", true},
        {"\xC3\x89", "\xC3\xA9", false},
        {"A?C", "abc", true},
        {"*b*b*", "abxb", true},
        {"*b*b*", "abx", false},
        {"**", "x", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_wildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

std::string hex(std::string_view bytes) {
    std::string text;
    // The unsigned type matters: a byte such as C3 held in a signed char would be negative and
    // index before the digits.
    for (unsigned char c : bytes) {
        static constexpr char digits[] = "0123456789abcdef";
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

TEST(MatchWildcard, AgreesWithARegularExpressionOverRandomNames) {
    // The fixed seed gives the same cases on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    const std::string alphabet = "aAbB.*?\xC3\xA9z";
    auto make = [&](std::size_t max, bool pattern) {
        std::string text;
        std::size_t length = random() % (max + 1);
        for (std::size_t i = 0; i < length; ++i) {
            // Picks single bytes, so the halves of C3 A9 can appear apart and the text need not be
            // valid UTF-8. That is why the cases travel as hex.
            char c = alphabet[random() % alphabet.size()];
            // Only patterns may hold wildcards; in a name they become a plain letter.
            if (!pattern && (c == '*' || c == '?'))
                c = 'a';
            text += c;
        }
        return text;
    };
    std::vector<std::pair<std::string, std::string>> cases;
    for (int i = 0; i < 4000; ++i)
        cases.emplace_back(make(8, true), make(12, false));

    // The process id keeps test processes running at the same time from sharing a file.
    auto input =
        fs::temp_directory_path() / ("wildcard-cases-" + std::to_string(getpid()) + ".txt");
    {
        // The enclosing block closes the stream, so all cases are on disk before the script reads
        // them.
        std::ofstream out(input);
        for (const auto& [pattern, name] : cases)
            out << hex(pattern) << '\t' << hex(name) << '\n';
    }
    std::string command = std::string("python3 " WILDCARD_ORACLE " < ") + input.string();
    FILE* oracle = popen(command.c_str(), "r");
    ASSERT_NE(oracle, nullptr);
    for (const auto& [pattern, name] : cases) {
        int expected = 0;
        // Answers are paired with cases by order alone, so a missing one ends the test at once.
        ASSERT_EQ(fscanf(oracle, "%d", &expected), 1);
        EXPECT_EQ(match_wildcard(pattern, name), expected == 1)
            << "pattern " << hex(pattern) << " name " << hex(name);
    }
    EXPECT_EQ(pclose(oracle), 0);
    fs::remove(input);
}

TEST(MatchWildcard, ManyStarsStayFast) {
    // Exponential backtracking would not finish this.
    std::string pattern(60, '*');
    pattern += "b";
    std::string name(5000, 'a');
    EXPECT_FALSE(match_wildcard(pattern, name));
    // Each "*a" could stop at thousands of places in the name, and the final "b" is never found,
    // so a matcher that retries every combination would hang.
    std::string stars;
    for (int i = 0; i < 30; ++i)
        stars += "*a";
    EXPECT_FALSE(match_wildcard(stars + "b", name));
}

TEST(SafePathComponents, Table) {
    using Parts = std::vector<std::string>;
    struct Case {
        std::string_view relative;
        bool windows_rules;
        // No value means the path is refused, while an empty list is a valid answer: the starting
        // folder itself.
        std::optional<Parts> parts;
    };
    // A ".." removes the component before it and does nothing at the top: in "a/../../b" the first
    // drops "a", the second finds nothing, and "b" remains. A colon or NUL refuses the whole path.
    // Windows rules also refuse device names, with or without an extension, and trim trailing dots
    // and spaces, so "..." vanishes.
    const Case cases[] = {
        {"", false, Parts{}},
        {"a//./b/", false, Parts{"a", "b"}},
        {"../x", false, Parts{"x"}},
        {"a/../../b", false, Parts{"b"}},
        {"a/b/../c", false, Parts{"a", "c"}},
        {"a/d:/b", false, std::nullopt},
        {"a/x:y", false, std::nullopt},
        {std::string_view("a\0b", 3), false, std::nullopt},
        {"con", false, Parts{"con"}},
        {"con", true, std::nullopt},
        {"Con.txt", true, std::nullopt},
        {"a/LPT9.x.y", true, std::nullopt},
        {"COM0", true, Parts{"COM0"}},
        {"conin$", true, std::nullopt},
        {"nul .txt", true, std::nullopt},
        {"console", true, Parts{"console"}},
        {"name. . ", true, Parts{"name"}},
        {"name. . ", false, Parts{"name. . "}},
        {".../x", true, Parts{"x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_path_components(c.relative, c.windows_rules), c.parts) << c.relative;
}

class GameFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/guest-paths-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        game = root / "game";
        fs::create_directories(game / "Data");
        fs::create_directories(game / "SAVE");
        touch(game / "Data" / "X.dat");
        touch(game / "SAVE" / "game1.sav");
        // Lies beside the game folder, not in it, so only the disc fallback can reach it.
        touch(root / "MOVIES.AVI");
        setting.game_folder = game;
        setting.disc_present = true;
    }
    void TearDown() override { fs::remove_all(root); }

    static void touch(const fs::path& path) { std::ofstream(path) << "x"; }

    fs::path map(std::string_view guest, PathUse use = PathUse::Read) {
        auto mapped = map_windows_guest_path(setting, guest, use);
        return mapped ? *mapped : fs::path("<none>");
    }

    fs::path root, game;
    GuestPathSetting setting;
};

TEST_F(GameFolder, WindowsReleaseNamesLandInTheGameFolder) {
    struct Case {
        std::string_view guest;
        fs::path host;
    };
    // The drive and a leading GAME component are dropped, then each remaining component is matched
    // against the real folder without regard to case: C:\GAME\SAVE\GAME1.SAV becomes
    // SAVE/game1.sav. Absolute paths elsewhere, such as C:\WINDOWS, also land under the game
    // folder.
    const Case cases[] = {
        {"C:\\GAME", game},
        {"c:\\game\\", game},
        {"\\", game},
        {"", game},
        {"C:\\GAME\\SAVE\\GAME1.SAV", game / "SAVE" / "game1.sav"},
        {"DATA\\X.DAT", game / "Data" / "X.dat"},
        {"\\DATA\\X.DAT", game / "Data" / "X.dat"},
        {".\\DATA\\X.DAT", game / "Data" / "X.dat"},
        {"C:\\WINDOWS\\WIN.INI", game / "WINDOWS" / "WIN.INI"},
        {"E:\\data\\x.dat", game / "Data" / "X.dat"},
        // The install folder's name matches only as a whole component.
        {"C:\\GAMES\\x", game / "GAMES" / "x"},
        {"C:\\GAME2", game / "GAME2"},
        // A missing middle folder keeps the guest's spelling from there on.
        {"NEW\\Data\\X.DAT", game / "NEW" / "Data" / "X.DAT"},
        // Traversal stays inside the game folder.
        {"..\\x", game / "x"},
        {"C:\\GAME\\..\\..\\x", game / "x"},
        {"SAVE\\..\\..\\DATA\\X.DAT", game / "Data" / "X.dat"},
        {"C:\\GAME\\D:\\x", "<none>"},
        {"C:x", game / "x"},
        {"x\\C:\\y", "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map(c.guest), c.host) << c.guest;
}

TEST_F(GameFolder, DiscFallbackServesOnlyReadsOfExistingFiles) {
    EXPECT_EQ(map("D:\\MOVIES.AVI"), root / "MOVIES.AVI");
    EXPECT_EQ(map("d:\\..\\movies.avi"), root / "MOVIES.AVI");
    EXPECT_EQ(map("D:\\DATA\\X.DAT"), game / "Data" / "X.dat") << "the game folder comes first";
    EXPECT_EQ(map("D:\\MISSING"), game / "MISSING");
    // A path to be modified never falls back, so the write goes to the game folder and the disc's
    // file stays as it is.
    EXPECT_EQ(map("D:\\MOVIES.AVI", PathUse::Modify), game / "MOVIES.AVI");
    setting.disc_present = false;
    EXPECT_EQ(map("D:\\MOVIES.AVI"), game / "MOVIES.AVI");
}

TEST_F(GameFolder, DosPathsOnTheCdDriveUseTheDiscFolder) {
    fs::path disc = root / "disc";
    fs::create_directories(disc / "Movies");
    touch(disc / "Movies" / "intro.flc");
    struct Case {
        std::optional<fs::path> disc_folder;
        std::string_view path;
        // The path carries no drive letter, so this flag tells the mapper which drive it belongs
        // to.
        bool on_cd;
        PathUse use;
        fs::path host;
    };
    // With a disc folder, CD paths resolve there alone: DATA\X.DAT stays under it even though the
    // game folder has that file. Without one, reads try the game folder first and then its parent.
    const Case cases[] = {
        {disc, "MOVIES\\INTRO.FLC", true, PathUse::Read, disc / "Movies" / "intro.flc"},
        {disc, "DATA\\X.DAT", true, PathUse::Read, disc / "DATA" / "X.DAT"},
        {disc, "DATA\\X.DAT", false, PathUse::Read, game / "Data" / "X.dat"},
        {std::nullopt, "MOVIES.AVI", true, PathUse::Read, root / "MOVIES.AVI"},
        {std::nullopt, "MOVIES.AVI", true, PathUse::Modify, game / "MOVIES.AVI"},
        {std::nullopt, "MOVIES.AVI", false, PathUse::Read, game / "MOVIES.AVI"},
        {std::nullopt, "DATA\\X.DAT", true, PathUse::Read, game / "Data" / "X.dat"},
        {std::nullopt, "A\\B:C", false, PathUse::Read, "<none>"},
    };
    for (const auto& c : cases) {
        auto mapped = map_dos_guest_path(game, c.disc_folder, c.path, c.on_cd, c.use);
        EXPECT_EQ(mapped ? *mapped : fs::path("<none>"), c.host) << c.path;
    }
}

TEST_F(GameFolder, NamesDifferingInCaseWarnOnceAndPreferTheExactSpelling) {
    touch(game / "Save.dat");
    touch(game / "SAVE.DAT");
    testing::internal::CaptureStderr();
    // Neither file is spelled this way, so the first in byte order wins: "A" (41) sorts before "a"
    // (61).
    EXPECT_EQ(map("save.dat"), game / "SAVE.DAT");
    EXPECT_EQ(map("SAVE.dat"), game / "SAVE.DAT");
    EXPECT_EQ(map("Save.dat"), game / "Save.dat");
    auto warnings = testing::internal::GetCapturedStderr();
    // Three lookups met the clash, yet the text appears once.
    EXPECT_EQ(warnings,
              "warning: " + game.string() +
                  " has files that differ only in case: SAVE.DAT, Save.dat; keep one of them\n");
}

TEST_F(GameFolder, RawHostNamesAreKeptForJoining) {
    // A name that is not UTF-8 is compared through its replaced text but joined by its bytes.
    fs::path raw = game / std::string("caf\xE9.txt");
    touch(raw);
    EXPECT_EQ(map("caf\xEF\xBF\xBD.TXT"), raw);
}

} // namespace
} // namespace recomp
