/*
 * Tries the host file functions on real files in a temporary folder that is made for each test and
 * removed after it. One test copies a file onto a table of targets, several of which are other
 * names for the source, and checks both the answer and the bytes on disk. The other opens a file
 * for reading and checks that writing and resizing are refused. Contents go in and out through
 * standard streams, so the checks on them don't depend on the functions under test.
 */
#include "sys/host_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace recomp::sys {
namespace {

namespace fs = std::filesystem;

class HostFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and is the
        // folder's path only after the call.
        char pattern[] = "/tmp/host-files-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }

    void TearDown() override { fs::remove_all(folder); }

    static void write(const fs::path& path, std::string_view content) {
        std::ofstream(path, std::ios::binary) << content;
    }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    fs::path folder;
};

TEST_F(HostFiles, ACopyOntoItsOwnSourceLeavesItWhole) {
    struct Case {
        std::string_view target;
        bool fail_if_exists;
        // No value means that the copy is expected to succeed.
        std::optional<FileError> error;
        std::string_view source_after;
    };
    const Case cases[] = {
        {"save.dat", false, FileError::SameFile, "saved"},
        {"./sub/../save.dat", false, FileError::SameFile, "saved"},
        {"hard.dat", false, FileError::SameFile, "saved"},
        {"soft.dat", false, FileError::SameFile, "saved"},
        {"save.dat", true, FileError::SameFile, "saved"},
        {"other.dat", false, std::nullopt, "saved"},
        {"other.dat", true, FileError::Exists, "saved"},
        {"new.dat", true, std::nullopt, "saved"},
    };
    for (const auto& c : cases) {
        // A successful copy changes other.dat or adds new.dat, so every case starts from a rebuilt
        // folder. The sub folder has to exist for "./sub/../save.dat" to resolve.
        fs::remove_all(folder);
        fs::create_directories(folder / "sub");
        write(folder / "save.dat", "saved");
        write(folder / "other.dat", "other");
        fs::create_hard_link(folder / "save.dat", folder / "hard.dat");
        fs::create_symlink("save.dat", folder / "soft.dat");
        auto target = folder / c.target;
        // Asked before the copy, since new.dat exists afterwards.
        bool target_existed = fs::exists(target);
        auto before = target_existed ? read(target) : std::string();
        EXPECT_EQ(copy_file(folder / "save.dat", target, c.fail_if_exists), c.error) << c.target;
        EXPECT_EQ(read(folder / "save.dat"), c.source_after) << c.target;
        // A refused copy must leave an existing target alone: other.dat stays "other" when
        // fail_if_exists is true and becomes "saved" when it is false.
        EXPECT_EQ(read(target), c.error && target_existed ? before : "saved") << c.target;
    }
}

TEST_F(HostFiles, AReadOnlyFileRefusesWritesAndResizes) {
    write(folder / "kept.dat", "kept");
    auto opened = HostFile::open(folder / "kept.dat", Access::Read, Creation::OpenExisting);
    ASSERT_TRUE(std::holds_alternative<HostFile>(opened));
    auto& file = std::get<HostFile>(opened);
    const std::uint8_t bytes[] = {'x'};
    auto written = file.write(bytes);
    ASSERT_TRUE(std::holds_alternative<FileError>(written));
    EXPECT_EQ(std::get<FileError>(written), FileError::AccessDenied);
    EXPECT_EQ(file.set_length(0), FileError::AccessDenied);
    EXPECT_EQ(read(folder / "kept.dat"), "kept");
}

} // namespace
} // namespace recomp::sys
