// No DOS path, on the game's drive or the CD's, creates, truncates, deletes or makes anything
// outside the game folder. The strace run of this suite checks the system calls themselves.
#include "dos_fixture.h"

namespace recomp {
namespace {

namespace fs = std::filesystem;

class Traversal : public testing::DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        // Under strace the sentinel is made beforehand, so that the suite itself never writes
        // outside the game folder.
        sentinel = root / "sentinel";
        if (!prepared)
            write_file(sentinel, "sentinel");
        ASSERT_EQ(read_file(sentinel), "sentinel");
    }

    fs::path sentinel;
};

TEST_F(Traversal, DosServicesNeverReachTheSentinel) {
    const std::string_view escaping[] = {
        "E:\\sentinel",   "E:\\..\\sentinel", "e:sentinel",
        "E:/../sentinel", "C:\\..\\sentinel", "C:\\..\\..\\sentinel",
        "..\\sentinel",   "\\..\\sentinel",   "C:sentinel\\..\\..\\sentinel",
    };
    text(0x00108000, "overwritten");
    for (auto path : escaping) {
        for (int mode : {-1, 1, 2}) {
            uint16_t handle = open(path, mode);
            if (handle != 0) {
                set_low_word(context.ebx, handle);
                context.ecx = 11;
                context.edx = 0x00108000;
                dos(0x4000);
                dos(0x3E00);
            }
        }
        for (uint16_t ax : {0x4100, 0x3A00, 0x3900, 0x3A00}) {
            context.edx = text(scratch, path);
            dos(ax);
        }
        EXPECT_EQ(read_file(sentinel), "sentinel") << path;
        EXPECT_TRUE(fs::is_regular_file(sentinel)) << path;
    }
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_TRUE(entry.path() == sentinel || entry.path() == game) << entry.path();
}

TEST_F(Traversal, ReadsOfTheCdMayUseTheGameFoldersParent) {
    // The one way out: reading an existing file beside the game folder as a CD file.
    EXPECT_NE(open("E:\\sentinel", 0), 0);
    set_low_word(context.ebx, 5);
    context.ecx = 100;
    context.edx = 0x00108000;
    dos(0x3F00);
    EXPECT_EQ(context.eax, 8u);
    EXPECT_EQ(open("C:\\..\\sentinel", 0), 0);
}

} // namespace
} // namespace recomp
