/*
 * Checks that a release's files are found in a game folder, parsed, moved to the bases in its rows
 * and named, and that a bad file ends the process with exit code 101 and a message. The fixture
 * gives each test its own folder, which put fills with fixture images or made-up bytes before the
 * loader runs on rows built by row. The failing loads run as gtest exit tests in a child process,
 * since the loader exits instead of returning an error.
 */
#include "pe/load_release.h"
#include "pe/pe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace recomp {
namespace {

namespace fs = std::filesystem;

// Stream buffer iterators copy raw bytes and skip no white space. A file that can't be opened
// records a failure and gives an empty vector.
std::vector<uint8_t> read_fixture(std::string const& name)
{
    std::ifstream in(std::string(PE_FIXTURE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

class LoadRelease : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep test programs running side by side out of each other's
        // folders. A leftover folder with the same name is removed before use.
        folder = fs::temp_directory_path()
            / ("load-release-" + std::to_string(getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "velmar");
    }
    void TearDown() override { fs::remove_all(folder); }

    // An ofstream creates no folders, so the target folder must already exist; SetUp makes
    // "velmar" for this. The temporary stream closes at the end of the statement, so the loader
    // sees the whole file.
    void put(fs::path const& relative, std::vector<uint8_t> const& bytes)
    {
        std::ofstream(folder / relative, std::ios::binary)
            .write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
    }

    fs::path folder;
};

KnownRelease row(std::string_view path, uint32_t load_base, bool starts = true)
{
    return { path, "", "test release", load_base, starts };
}

TEST_F(LoadRelease, LoadsEveryRowAtItsBaseUnderItsFileName)
{
    put("velmar/tork.exe", read_fixture("mingw_exe.exe"));
    put("velmar/Fixture.Dll", read_fixture("mingw_dll.dll"));
    // The rows spell the paths in other cases than the files on disk, and both must still be
    // found.
    KnownRelease const rows[] = { row("Velmar/TORK.EXE", 0x400000),
        row("VELMAR/fixture.dll", 0x1F000000, false) };
    auto modules = load_release_modules(folder, rows);
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].name, "tork.exe");
    EXPECT_EQ(modules[1].name, "fixture.dll");
    EXPECT_EQ(modules[0].image.base, 0x400000u);

    // The DLL is the parsed file moved to the row's base.
    auto expected = parse_pe(read_fixture("mingw_dll.dll"));
    ASSERT_TRUE(expected);
    rebase_image(*expected, 0x1F000000);
    EXPECT_EQ(modules[1].image.base, 0x1F000000u);
    EXPECT_EQ(modules[1].image.entry, expected->entry);
    EXPECT_TRUE(modules[1].image.bytes == expected->bytes);
    // The loop below indexes both export lists, so a difference in length has to stop the test
    // here.
    ASSERT_EQ(modules[1].image.exports.size(), expected->exports.size());
    for (size_t i = 0; i < expected->exports.size(); ++i)
        EXPECT_EQ(modules[1].image.exports[i].address, expected->exports[i].address);
}

TEST(ModuleName, IsTheFileNameInLowerCase)
{
    EXPECT_EQ(module_name_of("Velmar/TORK.EXE"), "tork.exe");
    EXPECT_EQ(module_name_of("MAV.EXE"), "mav.exe");
    EXPECT_EQ(module_name_of("a/b/Lib.DLL"), "lib.dll");
}

TEST_F(LoadRelease, StopsOnAMissingFile)
{
    KnownRelease const rows[] = { row("Velmar/TORK.EXE", 0x400000) };
    // The message keeps the row's own spelling of the path, not the lower-case module name.
    std::string const expected = "Velmar/TORK.EXE is missing from " + folder.string();
    EXPECT_EXIT(load_release_modules(folder, rows), ::testing::ExitedWithCode(101),
        ::testing::HasSubstr(expected));
}

TEST_F(LoadRelease, StopsOnAFileThatCantBeRead)
{
    // Root reads every file, so a folder stands in for an unreadable file.
    fs::create_directories(folder / "velmar" / "tork.exe");
    KnownRelease const rows[] = { row("Velmar/TORK.EXE", 0x400000) };
    EXPECT_EXIT(load_release_modules(folder, rows), ::testing::ExitedWithCode(101),
        ::testing::HasSubstr("a game file can't be read: "));
}

TEST_F(LoadRelease, StopsOnAFileThatIsNoImage)
{
    // The file is long enough for the first header, but the word at 0x3C reads 0x78787878, far
    // past its 4096 bytes, so no PE header can be found.
    put("velmar/tork.exe", std::vector<uint8_t>(4096, 'x'));
    KnownRelease const rows[] = { row("Velmar/TORK.EXE", 0x400000) };
    EXPECT_EXIT(load_release_modules(folder, rows), ::testing::ExitedWithCode(101),
        ::testing::HasSubstr("a game file isn't a 32-bit Windows or DOS-extender program"));
}

TEST_F(LoadRelease, StopsOnAnImageThatWouldReachTheHeap)
{
    put("velmar/tork.exe", read_fixture("mingw_exe.exe"));
    // This base still lies below the heap; it is the image's size added to it that reaches too
    // far.
    KnownRelease const rows[] = { row("Velmar/TORK.EXE", 0x1FFF8000) };
    EXPECT_EXIT(load_release_modules(folder, rows), ::testing::ExitedWithCode(101),
        ::testing::HasSubstr("a game file doesn't fit between 0x1fff8000 and the game's heap"));
}

} // namespace
} // namespace recomp
