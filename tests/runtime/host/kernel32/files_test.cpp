/*
 * Calls the kernel32 file functions by name, as a guest would, and compares the answer, the last
 * error, guest memory and the real files in the host folder behind C:\GAME. text stores a string
 * at a guest address and hands that address back, so it can stand directly in an argument list.
 * The last error and the handle counter live in host and carry over from call to call, so tests
 * reset or record them before the call they check. DosFiles covers opening and reading through the
 * DOS release's drives and current folders.
 */
#include "handler_fixture.h"

#include "host/kernel32/kernel32_state.h"

#include <csignal>
#include <sys/resource.h>

namespace recomp {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t generic_read = 0x80000000;
constexpr uint32_t generic_write = 0x40000000;
// Fixed guest addresses for arguments and results. A text at buffer longer than 4096 bytes runs on
// into find_data, so a test that needs such a text can't use both.
constexpr uint32_t path = 0x00100000;
constexpr uint32_t other_path = 0x00100400;
constexpr uint32_t buffer = 0x00101000;
constexpr uint32_t count_out = 0x00100F00;
constexpr uint32_t find_data = 0x00102000;

class Files : public testing::HandlerTest {
protected:
    // Puts the name at path, so it overwrites whatever a test placed there before.
    uint32_t create(std::string_view name, uint32_t access, uint32_t disposition) {
        return k32("CreateFileA", {text(path, name), access, 0, 0, disposition, 0, 0});
    }
};

TEST_F(Files, CreationDispositionsFollowWin32) {
    // The last error before each open; an open that doesn't report leaves it as it was.
    constexpr uint32_t untouched = 0xBEEF;
    // Dispositions 2 and 4 report 183 when the file was there and 0 when they created it, but only
    // 2 empties it, even with read access. Disposition 5 needs write access: without it the open
    // fails with 5 and the content stays. A value outside the known range, 9, opens an existing
    // file as 3 does.
    struct Case {
        std::string_view name;
        bool exists_before;
        uint32_t access, disposition;
        bool opens;
        uint32_t error;
        std::string_view content_after;
    };
    const Case cases[] = {
        {"new.dat", true, generic_write, 1, false, 80, "old"},
        {"new.dat", false, generic_write, 1, true, untouched, ""},
        {"always.dat", true, generic_read, 2, true, 183, ""},
        {"always.dat", false, generic_read, 2, true, 0, ""},
        {"existing.dat", false, generic_read, 3, false, 2, ""},
        {"existing.dat", true, generic_read, 3, true, untouched, "old"},
        {"open.dat", false, 0, 4, true, 0, ""},
        {"open.dat", true, 0, 4, true, 183, "old"},
        {"trunc.dat", true, generic_read, 5, false, 5, "old"},
        {"trunc.dat", true, generic_write, 5, true, untouched, ""},
        {"trunc.dat", false, generic_write, 5, false, 2, ""},
        {"other.dat", true, generic_read, 9, true, untouched, "old"},
        {"MISSING\\x.dat", false, generic_write, 2, false, 3, ""},
    };
    for (const auto& c : cases) {
        // Names repeat between cases, so what an earlier case left is removed before this one sets
        // its own start.
        fs::remove(game / c.name);
        if (c.exists_before)
            write_file(game / c.name, "old");
        host.last_error = untouched;
        uint32_t before = host.next_handle;
        uint32_t handle = create(c.name, c.access, c.disposition);
        // The callee takes its arguments off the stack: seven of 4 bytes plus the return address
        // make 32.
        EXPECT_EQ(esp_rise, 32u);
        EXPECT_EQ(host.last_error, c.error) << c.name << " " << c.disposition;
        if (c.opens) {
            // A successful open moves the handle counter on by 4 and returns the new value, while
            // a failed one must not use up a number.
            EXPECT_EQ(handle, before + 4) << c.name << " " << c.disposition;
            EXPECT_EQ(k32("CloseHandle", {handle}), 1u);
        } else {
            EXPECT_EQ(handle, 0xFFFFFFFFu) << c.name << " " << c.disposition;
            EXPECT_EQ(host.next_handle, before);
        }
        // A failed open of a missing file leaves nothing to compare, so the content is checked
        // only where a file exists.
        if (fs::exists(game / c.name)) {
            EXPECT_EQ(read_file(game / c.name), c.content_after) << c.name << " " << c.disposition;
        }
    }
}

TEST_F(Files, AReadOnlyHandleRefusesChanges) {
    write_file(game / "kept.dat", "kept");
    uint32_t handle = create("kept.dat", generic_read, 3);
    text(buffer, "changed");
    // Filled with a marker, so the zero found below proves that the refused write stored its
    // count.
    write_u32(context, count_out, 0x5555);
    EXPECT_EQ(k32("WriteFile", {handle, buffer, 7, count_out, 0}), 0u);
    EXPECT_EQ(host.last_error, 5u);
    EXPECT_EQ(read_u32(context, count_out), 0u);
    // Cleared so that the 5 below can only come from SetEndOfFile.
    host.last_error = 0;
    EXPECT_EQ(k32("SetEndOfFile", {handle}), 0u);
    EXPECT_EQ(host.last_error, 5u);
    EXPECT_EQ(read_file(game / "kept.dat"), "kept");
}

TEST_F(Files, AMoveThatOnlyChangesLetterCaseRenamesTheFile) {
    fs::create_directory(game / "Sub");
    write_file(game / "Sub" / "save.dat", "one");
    write_file(game / "other.dat", "two");
    // Both names lead to the same file on disk. A test for "same file" alone would take the last
    // case for a mere change of case; it must be refused with 183 and leave both names in place.
    fs::create_hard_link(game / "other.dat", game / "link.dat");
    struct Case {
        std::string_view from, to;
        uint32_t answer, error;
        std::vector<std::string> names_after;
    };
    // The first four rows work on one file, each starting from the name the row before left.
    // Lookup ignores case, so the source need not match exactly. The third row renames to the
    // spelling already in place and still succeeds. In the fourth, sub2 doesn't exist, so the ".."
    // has to be resolved in the text of the path.
    const Case cases[] = {
        {"SUB\\save.dat", "sub\\Save.Dat", 1, 0, {"Save.Dat"}},
        {"sub\\save.dat", "C:\\GAME\\SUB\\SAVE.DAT", 1, 0, {"SAVE.DAT"}},
        {"sub\\save.dat", ".\\Sub\\SAVE.DAT", 1, 0, {"SAVE.DAT"}},
        {"sub\\SAVE.DAT", "sub\\sub2\\..\\save.dat", 1, 0, {"save.dat"}},
        // Two names of one file are two files to a rename.
        {"other.dat", "LINK.DAT", 0, 183, {}},
    };
    for (const auto& c : cases) {
        host.last_error = 0;
        EXPECT_EQ(k32("MoveFileA", {text(path, c.from), text(other_path, c.to)}), c.answer)
            << c.from << " to " << c.to;
        EXPECT_EQ(host.last_error, c.error) << c.from << " to " << c.to;
        // An empty list marks the refused move; its files are checked after the loop.
        if (c.names_after.empty())
            continue;
        std::vector<std::string> names;
        // Reads the host's own listing, because a lookup that ignores case couldn't tell the old
        // spelling from the new. A stray copy would show up as a second name.
        for (const auto& entry : fs::directory_iterator(game / "Sub"))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, c.names_after) << c.from << " to " << c.to;
        EXPECT_EQ(read_file(game / "Sub" / c.names_after.front()), "one");
    }
    EXPECT_EQ(read_file(game / "other.dat"), "two");
    EXPECT_EQ(read_file(game / "link.dat"), "two");
}

TEST_F(Files, FoldersAreNotFiles) {
    fs::create_directory(game / "SUB");
    EXPECT_EQ(create("sub", generic_read, 3), 0xFFFFFFFFu);
    EXPECT_EQ(host.last_error, 5u);
    // The game folder itself is refused like a folder inside it, and neither attempt may leave a
    // handle behind.
    EXPECT_EQ(create("C:\\GAME", generic_read, 3), 0xFFFFFFFFu);
    EXPECT_TRUE(host.handles.empty());
}

TEST_F(Files, WriteSeekReadAndResize) {
    EXPECT_EQ(host.next_handle, 0x100u);
    // Asks for write access only, yet the same handle also serves the reads further down.
    uint32_t handle = create("C:\\GAME\\Save.DAT", generic_write, 2);
    EXPECT_EQ(handle, 0x104u);
    text(buffer, "hello, world");
    EXPECT_EQ(k32("WriteFile", {handle, buffer, 12, count_out, 0}), 1u);
    EXPECT_EQ(read_u32(context, count_out), 12u);
    EXPECT_EQ(read_file(game / "Save.DAT"), "hello, world");

    write_u32(context, count_out, 0x77777777);
    // Method 2 counts from the end, so offset 0 gives the size, 12.
    EXPECT_EQ(k32("SetFilePointer", {handle, 0, count_out, 2}), 12u);
    EXPECT_EQ(read_u32(context, count_out), 0x77777777u) << "the high part is left alone";
    EXPECT_EQ(k32("SetFilePointer", {handle, 7, 0, 0}), 7u);
    // Offsets are signed: 0xFFFFFFFF is -1, which takes the position from 7 to 6. The next call
    // asks for -16 from the start; a position before the file fails with 131.
    EXPECT_EQ(k32("SetFilePointer", {handle, 0xFFFFFFFF, 0, 1}), 6u);
    EXPECT_EQ(k32("SetFilePointer", {handle, 0xFFFFFFF0, 0, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(host.last_error, 131u);
    EXPECT_EQ(k32("_llseek", {handle, 0, 0}), 0u);
    // Three arguments of 4 bytes and the return address make 16.
    EXPECT_EQ(esp_rise, 16u);

    fill_guest(context, buffer, 0, 64);
    // Asking for more than is left isn't an error: 100 are asked for, 12 arrive, and the count
    // tells them apart. At the end of the file a read still answers 1, with a count of 0.
    EXPECT_EQ(k32("ReadFile", {handle, buffer, 100, count_out, 0}), 1u);
    EXPECT_EQ(read_u32(context, count_out), 12u);
    EXPECT_EQ(bytes_at(buffer, 12), "hello, world");
    EXPECT_EQ(k32("ReadFile", {handle, buffer, 5, count_out, 0}), 1u);
    EXPECT_EQ(read_u32(context, count_out), 0u) << "end of file";
    EXPECT_EQ(k32("_llseek", {handle, 7, 0}), 7u);
    // This older call returns the count itself, so there is no separate place for it.
    EXPECT_EQ(k32("_lread", {handle, buffer, 3}), 3u);
    EXPECT_EQ(k32("_hread", {handle, buffer, 0}), 0u);

    EXPECT_EQ(k32("SetFilePointer", {handle, 5, 0, 0}), 5u);
    // Cuts the file at the current position, so the seek to 5 must come first; "hello" is what
    // remains.
    EXPECT_EQ(k32("SetEndOfFile", {handle}), 1u);
    write_u32(context, count_out, 0x55555555);
    EXPECT_EQ(k32("GetFileSize", {handle, count_out}), 5u);
    EXPECT_EQ(read_u32(context, count_out), 0u);
    EXPECT_EQ(k32("GetFileInformationByHandle", {handle, buffer}), 1u);
    // The attributes stand at offset 0 and the low part of the size at offset 36.
    EXPECT_EQ(read_u32(context, buffer), 32u);
    EXPECT_EQ(read_u32(context, buffer + 36), 5u);
    EXPECT_EQ(k32("GetFileType", {handle}), 1u);
    EXPECT_EQ(k32("_lclose", {handle}), 0u);
    // The handle is closed by now, and an unknown handle answers 2 where the file answered 1.
    EXPECT_EQ(k32("GetFileType", {handle}), 2u);
    EXPECT_EQ(read_file(game / "Save.DAT"), "hello");

    write_u32(context, count_out, 0x55555555);
    EXPECT_EQ(k32("GetFileSize", {0x999, count_out}), 0xFFFFFFFFu);
    // Even for an unknown handle the high part of the size is set to 0, so the marker must be
    // gone.
    EXPECT_EQ(read_u32(context, count_out), 0u);
    EXPECT_EQ(k32("SetFilePointer", {0x999, 0, 0, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(host.last_error, 6u);
}

TEST_F(Files, ReadsStopAtTheTopOfTheGuestSpace) {
    write_file(game / "big.dat", std::string(100, 'x'));
    uint32_t handle = create("big.dat", generic_read, 3);
    write_u8(context, 0, 0);
    // From 0xFFFFFFF0 only 16 bytes remain below 4 GiB. The read is cut to those and still
    // succeeds, with 16 as its count rather than 100.
    EXPECT_EQ(k32("ReadFile", {handle, 0xFFFFFFF0, 100, count_out, 0}), 1u);
    EXPECT_EQ(read_u32(context, count_out), 16u);
    EXPECT_EQ(read_u8(context, 0xFFFFFFFF), 'x');
    EXPECT_EQ(read_u8(context, 0), 0u) << "no wrap to address 0";
}

TEST_F(Files, WriteToANonFileHandleGoesToStandardOutput) {
    // A lone 0xE9 isn't valid UTF-8, so it is printed as the three bytes of the replacement
    // character. The count still speaks of the guest's 8 bytes, not of the 10 printed.
    text(buffer, "caf\xE9 ok\n");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(k32("WriteFile", {0xFFFFFFF5, buffer, 8, count_out, 0}), 1u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "caf\xEF\xBF\xBD ok\n");
    EXPECT_EQ(read_u32(context, count_out), 8u);

    // A long text is printed in pieces; a character split between two pieces stays whole.
    std::string long_text(65535, 'a');
    // After 65535 letters, 0xC3 is byte 65536 and 0xA9 is the one after it, so a cut at 64 KiB
    // falls inside the character. Printing each piece by itself would turn both halves into
    // replacement characters.
    long_text += "\xC3\xA9 end";
    text(buffer, long_text);
    ::testing::internal::CaptureStdout();
    k32("WriteFile", {0xFFFFFFF5, buffer, static_cast<uint32_t>(long_text.size()), 0, 0});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), long_text);
}

TEST_F(Files, FailedWritesReportTheCountDoneAndTheError) {
    uint32_t handle = create("limited.dat", generic_write, 2);
    std::string data(4000, 'y');
    text(buffer, data);
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // The soft limit can't be set above the hard one, so with a hard limit under 1000 the test
    // can't run.
    if (old_limit.rlim_max != RLIM_INFINITY && old_limit.rlim_max < 1000)
        GTEST_SKIP() << "cannot set a file-size limit";
    // By default this signal ends the process when a write goes past the limit. Ignored, it lets
    // the write fail with an error that the handler can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered; a lowered hard limit couldn't be raised again without
    // privileges.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Results are kept in variables and checked only after the limit and the signal handler are
    // restored, so the test framework's own output isn't held to 1000 bytes.
    uint32_t answer = k32("WriteFile", {handle, buffer, 4000, count_out, 0});
    uint32_t extend = k32("SetFilePointer", {handle, 5000, 0, 0});
    uint32_t resized = k32("SetEndOfFile", {handle});
    uint32_t error_after_resize = host.last_error;
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(answer, 0u);
    // The write fails as a whole but still tells how far it got: 1000 of 4000 bytes.
    EXPECT_EQ(read_u32(context, count_out), 1000u);
    // Seeking past the end succeeds and doesn't grow the file. SetEndOfFile is what tries to,
    // fails with 112, and leaves the size at 1000.
    EXPECT_EQ(extend, 5000u);
    EXPECT_EQ(resized, 0u);
    EXPECT_EQ(error_after_resize, 112u);
    EXPECT_EQ(fs::file_size(game / "limited.dat"), 1000u);
}

TEST_F(Files, SearchesReportRowsInByteOrder) {
    write_file(game / "b.txt", "bb");
    write_file(game / "A.TXT", "a");
    write_file(game / "noext", "");
    fs::create_directory(game / "SUB");
    // The pattern *.* also matches names without a dot, which is why noext is among the rows.
    // Searches draw their handles from the same counter as files.
    uint32_t search = k32("FindFirstFileA", {text(path, "C:\\GAME\\*.*"), find_data});
    EXPECT_EQ(search, 0x104u);
    std::vector<std::pair<std::string, uint32_t>> seen;
    // In a row the attributes stand at offset 0, the low part of the size at 32 and the name at
    // 44. The first row is A.TXT, whose size is 1.
    seen.emplace_back(string_at(find_data + 44), read_u32(context, find_data));
    EXPECT_EQ(read_u32(context, find_data + 32), 1u);
    while (k32("FindNextFileA", {search, find_data}) == 1)
        seen.emplace_back(string_at(find_data + 44), read_u32(context, find_data));
    EXPECT_EQ(host.last_error, 18u);
    // Capitals sort before small letters: A is 65, S is 83, b is 98 and n is 110. The order must
    // not depend on how the host lists its folder, and "." and ".." aren't reported.
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"A.TXT", 32}, {"SUB", 16}, {"b.txt", 32}, {"noext", 32}};
    EXPECT_EQ(seen, expected);
    host.last_error = 0;
    // Asking again after the last row fails the same way and doesn't start over.
    EXPECT_EQ(k32("FindNextFileA", {search, find_data}), 0u);
    EXPECT_EQ(host.last_error, 18u);
    EXPECT_EQ(k32("FindClose", {search}), 1u);
    EXPECT_EQ(k32("FindNextFileA", {search, find_data}), 0u);

    for (auto pattern : {"*.zip", "MISSING\\*.*", "..\\..\\*"}) {
        uint32_t before = host.next_handle;
        host.last_error = 0;
        if (std::string_view(pattern) == "..\\..\\*") {
            // Traversal stays in the game folder, where this finds every row.
            EXPECT_NE(k32("FindFirstFileA", {text(path, pattern), find_data}), 0xFFFFFFFFu);
            continue;
        }
        // A search without a match and one in a missing folder both report 2, and neither uses up
        // a handle number.
        EXPECT_EQ(k32("FindFirstFileA", {text(path, pattern), find_data}), 0xFFFFFFFFu);
        EXPECT_EQ(host.last_error, 2u) << pattern;
        EXPECT_EQ(host.next_handle, before);
    }
}

TEST_F(Files, FolderAndFileOperationsReportFailures) {
    write_file(game / "a.txt", "a");
    write_file(game / "b.txt", "b");
    fs::create_directory(game / "full");
    write_file(game / "full" / "x", "x");
    // third is used only by CopyFileA, where 1 forbids replacing the target. The refusal then
    // reports 80, while a move onto an existing name reports 183.
    struct Case {
        std::string_view function;
        std::string_view first, second;
        uint32_t third;
        uint32_t answer, error;
    };
    const Case cases[] = {
        {"DeleteFileA", "missing.txt", "", 0, 0, 2}, {"DeleteFileA", "full", "", 0, 0, 5},
        {"CreateDirectoryA", "full", "", 0, 0, 183}, {"CreateDirectoryA", "no\\such", "", 0, 0, 3},
        {"RemoveDirectoryA", "full", "", 0, 0, 145}, {"RemoveDirectoryA", "missing", "", 0, 0, 2},
        {"MoveFileA", "a.txt", "B.TXT", 0, 0, 183},  {"MoveFileA", "missing", "c.txt", 0, 0, 2},
        {"CopyFileA", "a.txt", "b.txt", 1, 0, 80},   {"CopyFileA", "missing", "c.txt", 0, 0, 2},
        {"CreateDirectoryA", "newdir", "", 0, 1, 0}, {"RemoveDirectoryA", "NEWDIR", "", 0, 1, 0},
        {"CopyFileA", "a.txt", "c.txt", 1, 1, 0},    {"MoveFileA", "c.txt", "d.txt", 0, 1, 0},
        {"DeleteFileA", "D.TXT", "", 0, 1, 0},
    };
    // The order of the rows matters, since later ones use what earlier ones made: newdir is
    // created and then removed as NEWDIR, and c.txt is copied, moved to d.txt and deleted as
    // D.TXT.
    for (const auto& c : cases) {
        host.last_error = 0;
        uint32_t answer = 0;
        // The functions take different numbers of arguments and clear them off the stack
        // themselves, so each must be called with exactly its own.
        if (c.function == "MoveFileA")
            answer = k32(c.function, {text(path, c.first), text(other_path, c.second)});
        else if (c.function == "CopyFileA")
            answer = k32(c.function, {text(path, c.first), text(other_path, c.second), c.third});
        else if (c.function == "CreateDirectoryA")
            answer = k32(c.function, {text(path, c.first), 0});
        else
            answer = k32(c.function, {text(path, c.first)});
        EXPECT_EQ(answer, c.answer) << c.function << " " << c.first;
        EXPECT_EQ(host.last_error, c.error) << c.function << " " << c.first;
    }
    EXPECT_EQ(read_file(game / "b.txt"), "b") << "no copy or move replaced it";
    EXPECT_FALSE(fs::exists(game / "d.txt"));
    // With 0 as third argument the copy replaces the file that the refused copy left alone.
    EXPECT_EQ(k32("CopyFileA", {text(path, "a.txt"), text(other_path, "b.txt"), 0}), 1u);
    EXPECT_EQ(read_file(game / "b.txt"), "a");

    EXPECT_EQ(k32("GetFileAttributesA", {text(path, "FULL")}), 16u);
    EXPECT_EQ(k32("GetFileAttributesA", {text(path, "full\\X")}), 32u);
    EXPECT_EQ(k32("GetFileAttributesA", {text(path, "nothing")}), 0xFFFFFFFFu);
    EXPECT_EQ(host.last_error, 2u);
}

TEST_F(Files, OpenFileOnlyOpensExistingFiles) {
    constexpr uint32_t of_create = 0x1000, of_exist = 0x4000;
    // A request to create is refused as if the file were missing, and nothing appears on disk.
    EXPECT_EQ(k32("OpenFile", {text(path, "new.txt"), buffer, of_create}), 0xFFFFFFFFu);
    EXPECT_FALSE(fs::exists(game / "new.txt"));
    EXPECT_EQ(host.last_error, 2u);
    write_file(game / "there.txt", "x");
    // This flag only asks whether the file exists: the answer is 1 and no handle stays open.
    EXPECT_EQ(k32("OpenFile", {text(path, "THERE.TXT"), buffer, of_exist}), 1u);
    EXPECT_TRUE(host.handles.empty());
    uint32_t handle = k32("OpenFile", {text(path, "THERE.TXT"), buffer, 0});
    EXPECT_TRUE(host.handles.contains(handle));
}

TEST_F(Files, FolderAndPathAnswersHonourBufferSizes) {
    // A text that fits is answered with its length without the closing zero; otherwise nothing is
    // written and the answer is the size needed, with that zero. "C:\GAME" has 7 characters, so a
    // length of 7 answers 8 and a length of 8 answers 7.
    struct Case {
        uint32_t length;
        uint32_t answer;
        std::string written;
    };
    const Case current[] = {{0, 8, ""}, {7, 8, ""}, {8, 7, "C:\\GAME"}, {100, 7, "C:\\GAME"}};
    for (const auto& c : current) {
        // Zeroed so that an untouched buffer reads as an empty string and not as the text of the
        // case before.
        fill_guest(context, buffer, 0, 64);
        EXPECT_EQ(k32("GetCurrentDirectoryA", {c.length, c.length ? buffer : 0}), c.answer);
        EXPECT_EQ(string_at(buffer), c.written);
    }
    const Case full[] = {{20, 17, "C:\\GAME\\GAME1.SAV"},
                         {18, 17, "C:\\GAME\\GAME1.SAV"},
                         {17, 18, ""},
                         {0, 18, ""}};
    for (const auto& c : full) {
        fill_guest(context, buffer, 0, 64);
        write_u32(context, count_out, 0);
        EXPECT_EQ(k32("GetFullPathNameA", {text(path, "GAME1.SAV"), c.length, buffer, count_out}),
                  c.answer);
        EXPECT_EQ(string_at(buffer), c.written);
        // The last argument receives the address of the file name within the result: "C:\GAME\"
        // takes 8 characters, hence buffer + 8. It stays 0 when the path doesn't fit.
        EXPECT_EQ(read_u32(context, count_out), c.written.empty() ? 0u : buffer + 8);
    }
    // A path that names its drive is kept as it is, and the pointer to the name part may be 0.
    EXPECT_EQ(k32("GetFullPathNameA", {text(path, "D:\\X"), 20, buffer, 0}), 4u);
    EXPECT_EQ(string_at(buffer), "D:\\X");
}

TEST_F(Files, DrivesAndVolumes) {
    constexpr uint32_t label = 0x00103000, system = 0x00103100, serial = 0x00103200;
    host.cd_volume_label = "VELMAR95VOLUME";
    // Bits count from A, so 0xD stands for A, C and D. Once the volume label is cleared below,
    // only C's bit, 0x4, remains.
    EXPECT_EQ(k32("GetLogicalDrives", {}), 0xDu);
    struct Case {
        std::string_view root;
        uint32_t type, answer;
        std::string label, system;
    };
    const Case cases[] = {
        {"C:\\", 3, 1, "", "FAT"}, {"d:\\", 5, 1, "VELMAR95VOLUME", "CDFS"},
        {"E:\\", 1, 0, "-", "-"},  {"A:\\", 1, 0, "-", "-"},
        {"", 1, 0, "-", "-"},
    };
    for (const auto& c : cases) {
        // The dash shows whether a call wrote anything: it must survive for roots that are
        // refused.
        text(label, "-");
        text(system, "-");
        EXPECT_EQ(k32("GetDriveTypeA", {text(path, c.root)}), c.type) << c.root;
        // Uses the root that the line above left at path, so the two calls must stay in this
        // order.
        EXPECT_EQ(k32("GetVolumeInformationA",
                      {path, label, 32, serial, serial + 4, serial + 8, system, 32}),
                  c.answer)
            << c.root;
        EXPECT_EQ(string_at(label), c.label);
        EXPECT_EQ(string_at(system), c.system);
    }
    EXPECT_EQ(read_u32(context, serial), 0x12345678u);
    EXPECT_EQ(read_u32(context, serial + 4), 255u);
    text(label, "-");
    // The label has 14 characters and needs 15 bytes with its closing zero. The call still answers
    // 1, and the outputs it doesn't want are passed as 0.
    EXPECT_EQ(k32("GetVolumeInformationA", {text(path, "D:\\"), label, 14, 0, 0, 0, 0, 0}), 1u);
    EXPECT_EQ(string_at(label), "-") << "a label that doesn't fit is not written";

    host.cd_volume_label = {};
    EXPECT_EQ(k32("GetLogicalDrives", {}), 0x4u);
    EXPECT_EQ(k32("GetDriveTypeA", {text(path, "D:\\")}), 1u);
    // A root of 0 is accepted.
    EXPECT_EQ(k32("GetDiskFreeSpaceA", {0, buffer, buffer + 4, buffer + 8, buffer + 12}), 1u);
    EXPECT_EQ(read_u32(context, buffer + 8), 0x40000u);
}

} // namespace
} // namespace recomp

namespace recomp {
namespace {

class DosFiles : public testing::HandlerTest {};

TEST_F(DosFiles, TheDosReleaseMapsThroughItsDrivesAndFolders) {
    fs::path disc = root / "disc";
    fs::create_directories(disc / "MOVIES");
    write_file(disc / "MOVIES" / "INTRO.FLC", "film");
    fs::create_directories(game / "SAVE");
    write_file(game / "SAVE" / "g.sav", "save");
    // Drives count from A as 0, so 2 is C and 3 is D. The current folder of C is SAVE, which is
    // where the bare name g.sav must be found, while D leads to a host folder outside the game
    // folder.
    host.dos.dos_paths = true;
    host.dos.current_drive = 2;
    host.dos.current_folders[2] = "SAVE";
    host.dos.cd_drive_present = true;
    host.dos.cd_drive = 3;
    host.dos.cd_folder = disc;
    struct Case {
        std::string_view guest;
        std::string_view content;
    };
    // Going up twice from SAVE stops at the root of the drive, so the fourth path reaches the same
    // file as the two before it.
    const Case cases[] = {{"D:\\MOVIES\\intro.flc", "film"},
                          {"g.sav", "save"},
                          {"C:\\SAVE\\G.SAV", "save"},
                          {"..\\..\\SAVE\\g.sav", "save"}};
    for (const auto& c : cases) {
        uint32_t handle = k32("CreateFileA", {text(path, c.guest), 0x80000000, 0, 0, 3, 0, 0});
        ASSERT_NE(handle, 0xFFFFFFFFu) << c.guest;
        // The files hold 4 bytes without a closing zero; the zeroed buffer supplies it for
        // string_at and clears the text of the case before.
        fill_guest(context, buffer, 0, 8);
        k32("ReadFile", {handle, buffer, 8, 0, 0});
        EXPECT_EQ(string_at(buffer), c.content) << c.guest;
        k32("CloseHandle", {handle});
    }
}

} // namespace
} // namespace recomp
