/*
 * Checks how a guest DOS path becomes a drive number and a path without a leading backslash,
 * resolved against the current folder of the drive it names or of the current drive.
 */
#include "host/dos/dos.h"

#include <gtest/gtest.h>

namespace recomp {
namespace {

TEST(DosPath, DriveCurrentFolderAndDotComponents) {
    DosState dos;
    // Drives count from A as 0, so this is C.
    dos.current_drive = 2;
    dos.current_folders[2] = "GAME\\DATA";
    dos.current_folders[3] = "";
    struct Case {
        std::string_view guest;
        DosPath expected;
    };
    // A ".." at the root stays there: from GAME\DATA two of the three reach the root, leaving
    // ETC\PASSWD. A digit before the colon names no drive, so "1:FILE" is a file name.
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

} // namespace
} // namespace recomp
