/*
 * Checks how dos_path_to_host turns a guest path, together with the current drive and folders held
 * in a DosState, into a drive number and a cleaned path below that drive's root. A fixed table
 * covers the rules one by one. A second test builds 400 random paths, sends them through a python3
 * script and compares the answers line by line, so the order of the cases must match the order of
 * the script's output.
 */
#include "host/dos/dos.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace recomp {
namespace {

TEST(DosPath, DriveCurrentFolderAndDotComponents) {
    DosState dos;
    dos.current_drive = 2;
    dos.current_folders[2] = "GAME\\DATA";
    dos.current_folders[3] = "";
    struct Case {
        std::string_view guest;
        DosPath expected;
    };
    // Drives count from A: = 0, and results carry no leading backslash. A letter without a root
    // uses that drive's own folder. With GAME\DATA current, the first two of three .. parts empty
    // the path and the third is dropped at the root, leaving ETC\PASSWD.
    Case cases[] = {
        {"FILE.DAT", {2, "GAME\\DATA\\FILE.DAT"}},
        {"\\FILE.DAT", {2, "FILE.DAT"}},
        {"/movies/intro.smk", {2, "movies\\intro.smk"}},
        {"c:save\\1.sav", {2, "GAME\\DATA\\save\\1.sav"}},
        {"E:\\VELMAR\\X.PAC", {4, "VELMAR\\X.PAC"}},
        {"d:x.txt", {3, "x.txt"}},
        {"a:", {0, ""}},
        {"..\\..\\..\\ETC\\.\\PASSWD", {2, "ETC\\PASSWD"}},
        {"\\A\\\\B\\.\\..\\C\\", {2, "A\\C"}},
        {"", {2, "GAME\\DATA"}},
        {"1:FILE", {2, "GAME\\DATA\\1:FILE"}},
    };
    for (const Case& c : cases) {
        DosPath path = dos_path_to_host(dos, c.guest);
        EXPECT_EQ(path.drive, c.expected.drive) << c.guest;
        EXPECT_EQ(path.path, c.expected.path) << c.guest;
    }
}

// Random paths that never climb above the root, against python's ntpath.normpath: absolute ones
// on C: and relative ones under the current folder.
TEST(DosPath, AgreesWithNtpathNormpath) {
    DosState dos;
    dos.current_drive = 2;
    dos.current_folders[2] = "GAME\\SUB";
    const char* names[] = {"A", "bc", "D.E", "x y", "...", "f~1"};
    std::mt19937 random(20240601);
    struct Case {
        std::string path;
        std::string oracle_input;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 400; ++i) {
        bool absolute = random() % 2 == 0;
        // Relative paths start two folders deep, in GAME\SUB, so they may take two .. parts before
        // reaching the root.
        int depth = absolute ? 0 : 2;
        std::string path = absolute ? (random() % 2 ? "C:\\" : "c:/") : "";
        int parts = static_cast<int>(random() % 8);
        for (int p = 0; p < parts; ++p) {
            switch (random() % 5) {
            case 0:
                path += ".";
                break;
            case 1:
                if (depth > 0) {
                    path += "..";
                    --depth;
                } else {
                    path += names[random() % 6];
                    ++depth;
                }
                break;
            default:
                path += names[random() % 6];
                ++depth;
                break;
            }
            int separators = static_cast<int>(random() % 3);
            // Parts need at least one separator between them or two names would run together; the
            // last part may end with none, one or two.
            for (int s = 0; s < std::max(separators, p + 1 < parts ? 1 : 0); ++s)
                path += random() % 2 ? "\\" : "/";
        }
        // The script knows no current folder, so relative paths get theirs written out in front.
        std::string input = absolute ? path : "C:\\GAME\\SUB\\" + path;
        cases.push_back({path, input});
    }
    auto input_file = std::filesystem::temp_directory_path() / "dos-ntpath-input.txt";
    {
        std::ofstream out(input_file);
        for (const Case& c : cases)
            out << c.oracle_input << '\n';
    }
    std::string command = std::string("python3 " NTPATH_ORACLE " < ") + input_file.string();
    FILE* oracle = popen(command.c_str(), "r");
    ASSERT_NE(oracle, nullptr);
    char line[1024];
    for (const Case& c : cases) {
        ASSERT_NE(fgets(line, sizeof line, oracle), nullptr);
        std::string expected = line;
        // fgets keeps the newline, which would spoil the comparison.
        expected.pop_back();
        ASSERT_TRUE(expected.starts_with("C:") || expected.starts_with("c:")) << expected;
        expected.erase(0, 2);
        if (!expected.empty() && expected[0] == '\\')
            expected.erase(0, 1);
        if (expected == ".")
            expected.clear();
        DosPath got = dos_path_to_host(dos, c.path);
        EXPECT_EQ(got.drive, 2) << c.path;
        EXPECT_EQ(got.path, expected) << c.path;
    }
    EXPECT_EQ(pclose(oracle), 0);
    std::filesystem::remove(input_file);
}

} // namespace
} // namespace recomp
