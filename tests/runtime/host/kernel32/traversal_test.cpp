// No guest path, however it climbs, creates, truncates, deletes or renames anything outside the
// game folder. A sentinel file beside the game folder must come through every attempt; the
// strace run of this suite (traversal_strace.py) checks the system calls themselves.
#include "handler_fixture.h"

#include <cstdlib>

namespace recomp {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t first = 0x00100000;
constexpr uint32_t second = 0x00100400;
constexpr uint32_t buffer = 0x00101000;

class Traversal : public testing::HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        host.cd_volume_label = "VELMAR95VOLUME";
        // Under strace the sentinel is made beforehand, so that the suite itself never writes
        // outside the game folder.
        sentinel = root / "sentinel";
        if (!prepared)
            write_file(sentinel, "sentinel");
        ASSERT_EQ(read_file(sentinel), "sentinel");
    }

    fs::path sentinel;
};

TEST_F(Traversal, EscapingPathsNeverReachTheSentinel) {
    const std::string_view escaping[] = {
        "..\\sentinel",
        "..\\..\\sentinel",
        "C:\\GAME\\..\\sentinel",
        "C:\\GAME\\..\\..\\sentinel",
        "D:\\..\\sentinel",
        "D:\\sentinel",
        "d:sentinel",
        "\\..\\sentinel",
        ".\\..\\sentinel",
        "SUB\\..\\..\\sentinel",
        "C:\\GAMESENTINEL\\..\\..\\sentinel",
        "C:\\GAME\\SENTINEL:stream",
        "..\\\\..\\\\sentinel",
        "../sentinel",
    };
    text(buffer, "overwritten");
    for (auto path : escaping) {
        text(first, path);
        for (uint32_t disposition : {1u, 2u, 4u, 5u}) {
            uint32_t handle = k32("CreateFileA", {first, 0xC0000000, 0, 0, disposition, 0, 0});
            if (handle != 0xFFFFFFFF) {
                k32("WriteFile", {handle, buffer, 11, 0, 0});
                k32("SetFilePointer", {handle, 0, 0, 0});
                k32("SetEndOfFile", {handle});
                k32("CloseHandle", {handle});
            }
        }
        k32("DeleteFileA", {first});
        k32("CreateDirectoryA", {first, 0});
        k32("RemoveDirectoryA", {first});
        text(second, "inside.txt");
        write_file(game / "inside.txt", "inside");
        k32("MoveFileA", {first, second});
        k32("CopyFileA", {second, first, 0});
        k32("MoveFileA", {second, first});
        fs::remove(game / "inside.txt");
        EXPECT_EQ(read_file(sentinel), "sentinel") << path;
    }
    EXPECT_TRUE(fs::exists(sentinel));
    EXPECT_EQ(fs::directory_iterator(sentinel.parent_path()) == fs::directory_iterator(), false);
    for (const auto& entry : fs::directory_iterator(sentinel.parent_path()))
        EXPECT_TRUE(entry.path() == sentinel || entry.path() == game) << entry.path();
}

TEST_F(Traversal, ReadsOfTheDiscMayUseTheGameFoldersParent) {
    // The one way out: an existing file beside the game folder, read as a disc file.
    uint32_t handle = k32("CreateFileA", {text(first, "D:\\sentinel"), 0x80000000, 0, 0, 3, 0, 0});
    ASSERT_NE(handle, 0xFFFFFFFFu);
    EXPECT_EQ(k32("ReadFile", {handle, buffer, 8, 0, 0}), 1u);
    EXPECT_EQ(bytes_at(buffer, 8), "sentinel");
    k32("CloseHandle", {handle});
    EXPECT_EQ(k32("GetFileAttributesA", {first}), 32u);
    EXPECT_EQ(k32("CreateFileA", {first, 0x40000000, 0, 0, 3, 0, 0}), 0xFFFFFFFFu)
        << "opening for writing never goes to the parent";
    host.cd_volume_label = {};
    EXPECT_EQ(k32("GetFileAttributesA", {first}), 0xFFFFFFFFu);
}

} // namespace
} // namespace recomp
