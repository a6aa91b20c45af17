/*
 * Checks the rules that keep names from an image or archive inside the game folder: first single
 * name components under POSIX and Windows rules, then relative paths joined to a folder. Both work
 * on text alone, so no file is touched.
 */
#include "disc/src/safe_path.h"

#include <gtest/gtest.h>

using namespace recomp::disc;

TEST(SafePath, NameComponents) {
    struct Case {
        // A std::string can hold a zero byte, which the "a\0b" case needs along with its explicit
        // length of 3.
        std::string name;
        bool posix;
        // Device names are refused whatever their case, extension or trailing space, but just as
        // whole stems: COM1 fails and COM10 passes.
        bool windows;
    } cases[] = {
        {"SETUP.EXE", true, true},    {"README", true, true},
        {"K\xC3\x84SE", true, true},  {"a b", true, true},
        {"", false, false},           {".", false, false},
        {"..", false, false},         {"...", true, true},
        {"a/b", false, false},        {"a\\b", false, false},
        {"C:", false, false},         {"a*", false, false},
        {"a?", false, false},         {"\"", false, false},
        {"<", false, false},          {">", false, false},
        {"|", false, false},          {std::string("a\0b", 3), false, false},
        {"tab\there", false, false},  {"\x1f", false, false},
        {"CON", true, false},         {"con.txt", true, false},
        {"Nul.tar.gz", true, false},  {"AUX ", true, false},
        {"COM1", true, false},        {"lpt9.dat", true, false},
        {"COM\xC2\xB9", true, false}, {"CONSOLE", true, true},
        {"COM10", true, true},        {"LPT", true, true},
        {"xcon", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_safe_name_component(c.name, NameRules::Posix), c.posix) << c.name;
        EXPECT_EQ(is_safe_name_component(c.name, NameRules::Windows), c.windows) << c.name;
    }
}

TEST(SafePath, JoinsStayInsideTheFolder) {
    std::filesystem::path folder = "/base/game";
    EXPECT_EQ(join_inside(folder, "AUDIO/SFX.WAV"),
              std::filesystem::path("/base/game/AUDIO/SFX.WAV"));
    EXPECT_EQ(join_inside(folder, "A"), std::filesystem::path("/base/game/A"));
    // Even a/./b, which would stay inside, is refused, since each component must be a valid name.
    for (const char* bad :
         {"", "/etc/passwd", "../x", "a/../../x", "a//b", "a/", "a/./b", "..", "C:/x"})
        EXPECT_EQ(join_inside(folder, bad), std::nullopt) << bad;
}
