// INT 21h files, folders, console and clock over a real game folder.
#include "dos_fixture.h"

#include "host/kernel32/guest_files.h"
#include "sys/wall_clock.h"

#include <ctime>
#include <set>

namespace recomp {
namespace {

namespace fs = std::filesystem;
using testing::captured_stdout;

constexpr uint32_t buffer = 0x00108000;

class DosFiles : public testing::DosTest {};

TEST(DosWildcard, PartsAndNames) {
    struct Case {
        std::string_view pattern;
        std::string_view name;
        bool matches;
    };
    const Case cases[] = {
        {"*.*", "FOO.TXT", true},
        {"*.*", "FOO", true},
        {"*", "FOO.TXT", true},
        {"FOO", "FOO", true},
        {"FOO", "FOO.TXT", true},
        {"FOO", "FOOD", false},
        {"AB??", "AB", true},
        {"AB??", "ABC", true},
        {"AB??", "ABCD", true},
        {"AB??", "ABCDE", false},
        {"A*Q", "ABCDEF.GH", true},
        {"A*Q", "BA", false},
        {"*.TXT", "A.TXT", true},
        {"*.TXT", "A.TX", false},
        {"*.TXT", "A", false},
        {"?.D?T", "X.DAT", true},
        {"?.D?T", "XY.DAT", false},
        {"foo", "FOO", true},
        {"\u00e9*", "\u00e9T\u00c9", true},
        {"A.", "A", true},
        {"A.", "A.B", false},
    };
    for (const Case& c : cases) {
        sys::FolderEntry entry;
        entry.name = std::string(c.name);
        // An entry whose details could not be read is left out whatever its name, which would hide
        // the result of the pattern.
        entry.details_read = true;
        entry.size = 7;
        auto match = dos_find_matches(entry, c.pattern, false);
        EXPECT_EQ(match.has_value(), c.matches) << c.pattern << " " << c.name;
    }
    // dos_wildcard_match compares a single part without splitting at a dot, so an empty pattern
    // matches just an empty name.
    EXPECT_TRUE(dos_wildcard_match("AB?", "AB"));
    EXPECT_FALSE(dos_wildcard_match("AB", "ABC"));
    EXPECT_TRUE(dos_wildcard_match("", ""));
    EXPECT_FALSE(dos_wildcard_match("", "A"));
}

TEST(DosFindMatches, NamesTheGameCouldNotUseAreLeftOut) {
    struct Case {
        std::string_view name;
        bool is_folder;
        bool details_read;
        bool folders_wanted;
        std::optional<std::string_view> result;
    };
    const Case cases[] = {
        {"readme.txt", false, true, false, "README.TXT"},
        {"stra\u00dfe.txt", false, true, false, "STRA\u00dfE.TXT"},
        {"caf\u00e9", false, true, false, "CAF\u00e9"},
        {"abcdefgh.ijk", false, true, false, "ABCDEFGH.IJK"},
        {"abcdefgh.ijkl", false, true, false, std::nullopt},
        {"registry.dat.bak", false, true, false, std::nullopt},
        {"\u4e2d.txt", false, true, false, std::nullopt},
        {"bad\ufffd.txt", false, true, false, std::nullopt},
        {"gone.txt", false, false, false, std::nullopt},
        {"save", true, true, false, std::nullopt},
        {"save", true, true, true, "SAVE"},
    };
    for (const Case& c : cases) {
        sys::FolderEntry entry;
        entry.name = std::string(c.name);
        entry.is_folder = c.is_folder;
        entry.details_read = c.details_read;
        entry.size = 42;
        auto match = dos_find_matches(entry, "*.*", c.folders_wanted);
        // This has to be an ASSERT, because the expected result is dereferenced below whenever
        // there is a match.
        ASSERT_EQ(match.has_value(), c.result.has_value()) << c.name;
        if (match) {
            EXPECT_EQ(match->name, *c.result);
            EXPECT_EQ(match->is_folder, c.is_folder);
            EXPECT_EQ(match->size, 42u);
        }
    }
}

// One search result as the guest sees it in the transfer area. The memberwise comparison lets a
// test check a whole list, order included.
struct Found {
    std::string name;
    uint8_t attribute;
    uint32_t size;
    bool operator==(const Found&) const = default;
};

class DosFind : public testing::DosTest {
protected:
    // 4Eh and then 4Fh until one fails; the errors of the failing call in `errors`.
    std::vector<Found> find_all(std::string_view pattern, uint16_t attributes,
                                bool sizes_of_folders = false) {
        context.edx = text(scratch, pattern);
        set_low_word(context.ecx, attributes);
        std::vector<Found> found;
        uint16_t ax = dos(0x4E00);
        // CF alone ends the search; on success AX is 0.
        while (!context.cf) {
            EXPECT_EQ(ax, 0);
            // The transfer area holds the attribute at 0x15, the size at 0x1A and the
            // zero-terminated name at 0x1E.
            uint8_t attribute = read_u8(context, host.dos.dta + 0x15);
            uint32_t size = read_u32(context, host.dos.dta + 0x1A);
            // The size of a folder depends on the host's file system, so it is set to 0 unless the
            // caller asks for it.
            if (attribute == 0x10 && !sizes_of_folders)
                size = 0;
            found.push_back({string_at(host.dos.dta + 0x1E), attribute, size});
            ax = dos(0x4F00);
        }
        // Each search adds exactly one code: 18 when the results ran out, 2 when the first call
        // already found nothing.
        errors.push_back(ax);
        return found;
    }

    std::vector<uint16_t> errors;
};

TEST_F(DosFind, FindFirstAndNextDeliverInOrder) {
    fs::create_directories(game / "DATA" / "sub");
    write_file(game / "DATA" / "b.txt", "bbb");
    write_file(game / "DATA" / "A.TXT", "a");
    write_file(game / "DATA" / "caf\u00e9.txt", "cc");
    write_file(game / "DATA" / "zeta", "zzzzz");
    write_file(game / "DATA" / "a-long-file-name.txt", "");
    write_file(game / "DATA" / "\u4e2d.txt", "");
    fs::create_symlink("b.txt", game / "DATA" / "link");
    fs::create_directory_symlink("sub", game / "DATA" / "subl");

    // Links are listed as plain files, even the one that points to a folder, and their size is the
    // length of the target's name: 5 for b.txt and 3 for sub.
    const std::vector<Found> files{
        {"A.TXT", 0x20, 1}, {"B.TXT", 0x20, 3}, {"CAF\xe9.TXT", 0x20, 2},
        {"LINK", 0x20, 5},  {"SUBL", 0x20, 3},  {"ZETA", 0x20, 5},
    };
    EXPECT_EQ(find_all("DATA\\*.*", 0), files);
    // Slashes, lower case and a drive letter lead to the same folder, and the attribute bits 0x06
    // add nothing to this list.
    EXPECT_EQ(find_all("c:/data/*", 0x06), files);
    std::vector<Found> with_folders = files;
    // Attribute 0x10 adds folders in sorted order among the files, so SUB goes in at index 4,
    // between LINK and SUBL.
    with_folders.insert(with_folders.begin() + 4, Found{"SUB", 0x10, 0});
    EXPECT_EQ(find_all("DATA\\*.*", 0x10), with_folders);
    EXPECT_EQ(find_all("DATA\\?.TXT", 0x10),
              (std::vector<Found>{{"A.TXT", 0x20, 1}, {"B.TXT", 0x20, 3}}));
    EXPECT_EQ(find_all("DATA\\ZETA", 0), (std::vector<Found>{{"ZETA", 0x20, 5}}));
    // The five searches so far all found something, so each ended with 18.
    EXPECT_EQ(errors, (std::vector<uint16_t>{18, 18, 18, 18, 18}));

    EXPECT_EQ(find_all("DATA\\*.DOC", 0x10), std::vector<Found>{});
    EXPECT_EQ(find_all("NOWHERE\\*.*", 0x10), std::vector<Found>{});
    // A pattern without matches and a missing folder give the same error, 2, from the first call.
    EXPECT_EQ(errors.back(), 2);
    EXPECT_EQ(errors[errors.size() - 2], 2);
    // Nothing is left to deliver after a failed find-first.
    dos(0x4F00);
    EXPECT_EQ(context.cf, 1);
    EXPECT_EQ(low_word(context.eax), 18);
}

TEST_F(DosFind, ResultsFillTheWholeTransferArea) {
    write_file(game / "B.TXT", "bb");
    // 70000 doesn't fit in 16 bits: it is 0x11170, stored as the bytes 70 11 01 00, which proves
    // that the size field is written at full width.
    write_file(game / "A.TXT", std::string(70000, 'a'));
    context.edx = 0x00109000;
    dos(0x1A00);
    EXPECT_EQ(host.dos.dta, 0x00109000u);
    // The 64 marked bytes cover the 43 of the result, which is 0x1E plus 13 for the name, and 21
    // beyond it that must stay untouched.
    fill_guest(context, 0x00109000, 0xEE, 64);
    context.edx = text(scratch, "\\*.TXT");
    set_low_word(context.ecx, 0);
    dos(0x4E00);
    ASSERT_EQ(context.cf, 0);
    std::string expected(43, '\0');
    expected[0x15] = 0x20;
    expected[0x1A] = static_cast<char>(70000 & 0xFF);
    expected[0x1B] = static_cast<char>((70000 >> 8) & 0xFF);
    expected[0x1C] = static_cast<char>(70000 >> 16);
    expected.replace(0x1E, 5, "A.TXT");
    EXPECT_EQ(bytes_at(0x00109000, 43), expected);
    EXPECT_EQ(bytes_at(0x00109000 + 43, 21), std::string(21, '\xEE'));
    dos(0x4F00);
    // The second result is shorter in size, so the upper size bytes of the first one must be
    // cleared, not left behind.
    expected[0x1A] = 2;
    expected[0x1B] = expected[0x1C] = 0;
    expected.replace(0x1E, 5, "B.TXT");
    EXPECT_EQ(bytes_at(0x00109000, 43), expected);

    // 2Fh answers the area relative to ES.
    context.segment_bases[segment_es] = 0x1000;
    dos(0x2F00);
    // The area at 0x00109000 minus the ES base of 0x1000 gives 0x00108000.
    EXPECT_EQ(context.ebx, 0x00108000u);
}

TEST_F(DosFiles, CreateWriteSeekReadClose) {
    uint16_t handle = open("SAVE.DAT", -1);
    // Numbers 0 to 4 are the standard handles, so the first file gets 5.
    ASSERT_EQ(handle, 5);
    // The same file opens under another spelling while the first handle is still open, and
    // read-only, which the refused write below relies on.
    EXPECT_EQ(open("save.dat", 0), 6);
    text(buffer, "hello, file");
    set_low_word(context.ebx, handle);
    context.ecx = 11;
    context.edx = buffer;
    // The helper sets just the low half of EAX. With the upper half filled, the check for 11
    // proves that the count is written to all 32 bits.
    context.eax = 0xFFFF0000;
    dos(0x4000);
    EXPECT_EQ(context.cf, 0);
    EXPECT_EQ(context.eax, 11u);
    EXPECT_EQ(read_file(game / "SAVE.DAT"), "hello, file");

    struct Seek {
        uint8_t origin;
        int32_t offset;
        uint32_t position;
    };
    // The file is 11 bytes long, so -4 from the end gives 7. The unknown origin 9 counts from the
    // end too: from the current position it would give 7, not 11. Seeking past the end is allowed,
    // and the result needs both DX and AX.
    const Seek seeks[] = {{0, 7, 7}, {1, -2, 5}, {2, -4, 7}, {9, 0, 11}, {0, 0x12345, 0x12345}};
    for (const Seek& s : seeks) {
        set_low_word(context.ebx, handle);
        set_low_word(context.ecx, static_cast<uint16_t>(static_cast<uint32_t>(s.offset) >> 16));
        set_low_word(context.edx, static_cast<uint16_t>(s.offset));
        dos(static_cast<uint16_t>(0x4200 | s.origin));
        EXPECT_EQ(context.cf, 0);
        EXPECT_EQ(uint32_t{low_word(context.edx)} << 16 | low_word(context.eax), s.position);
    }
    // CX:DX is 0xFFFFFFF0, or -16, and a position before the start of the file is refused.
    set_low_word(context.ecx, 0xFFFF);
    set_low_word(context.edx, 0xFFF0);
    dos(0x4200);
    EXPECT_EQ(context.cf, 1);
    EXPECT_EQ(low_word(context.eax), 6);

    // The second handle reads what the first wrote.
    set_low_word(context.ebx, 6);
    context.ecx = 100;
    context.edx = buffer + 0x100;
    dos(0x3F00);
    EXPECT_EQ(context.cf, 0);
    // Handle 6 has a position of its own: it reads from the start although handle 5 was moved far
    // past the end. A request for 100 bytes answers the 11 that exist.
    EXPECT_EQ(context.eax, 11u);
    EXPECT_EQ(bytes_at(buffer + 0x100, 11), "hello, file");
    // At the end of the file a read answers 0 bytes.
    dos(0x3F00);
    EXPECT_EQ(context.eax, 0u);

    // A read-only handle refuses writes.
    set_low_word(context.ebx, 6);
    context.ecx = 3;
    dos(0x4000);
    EXPECT_EQ(context.cf, 1);
    EXPECT_EQ(low_word(context.eax), 6);

    // Closing frees the number and the kernel's file.
    std::size_t kernel_files = host.handles.size();
    set_low_word(context.ebx, 5);
    dos(0x3E00);
    EXPECT_EQ(context.cf, 0);
    EXPECT_EQ(host.handles.size(), kernel_files - 1);
    // The lowest free number is given out again, 5, although 6 is still open.
    EXPECT_EQ(open("SAVE.DAT", 2), 5);
    // The helper turns a failure into 0, so the DOS error has to be read from AX.
    EXPECT_EQ(open("MISSING.DAT", 0), 0);
    EXPECT_EQ(low_word(context.eax), 2);
}

TEST_F(DosFiles, ReadsAndWritesWrapAtTheTopOfGuestMemory) {
    write_file(game / "WRAP.DAT", "0123456789abcdefghijklmnopqrstuv");
    uint16_t handle = open("WRAP.DAT", 2);
    set_low_word(context.ebx, handle);
    context.ecx = 32;
    // The range starts 16 bytes below 4 GB, so the first half of the 32 bytes goes to the top of
    // memory and the second half to address 0.
    context.edx = 0xFFFFFFF0;
    dos(0x3F00);
    EXPECT_EQ(context.cf, 0);
    EXPECT_EQ(context.eax, 32u);
    EXPECT_EQ(bytes_at(0xFFFFFFF0, 16), "0123456789abcdef");
    EXPECT_EQ(bytes_at(0, 16), "ghijklmnopqrstuv");

    // DS moves the range: DS base + EDX wraps the same way, and so does a write.
    set_low_word(context.ebx, handle);
    context.ecx = 0;
    context.edx = 0;
    // Origin 2 with a zero offset moves to the end, so the write below appends.
    dos(0x4202);
    context.segment_bases[segment_ds] = 0xFFFFFF00;
    // 0xFFFFFF00 + 0xF8 is 0xFFFFFFF8: the write takes 8 bytes, 89abcdef, from the top and 4,
    // ghij, from address 0.
    context.edx = 0xF8;
    context.ecx = 12;
    set_low_word(context.ebx, handle);
    dos(0x4000);
    EXPECT_EQ(context.cf, 0);
    EXPECT_EQ(context.eax, 12u);
    EXPECT_EQ(read_file(game / "WRAP.DAT"), "0123456789abcdefghijklmnopqrstuv89abcdefghij");
}

TEST_F(DosFiles, StandardHandlesAndUnknownOnes) {
    text(buffer, "to out\xc3\xa9\xff");
    std::string out = captured_stdout([&] {
        // Handles 1 and 2 both print to stdout.
        for (uint16_t handle : {1, 2}) {
            set_low_word(context.ebx, handle);
            context.ecx = 9;
            context.edx = buffer;
            dos(0x4000);
            EXPECT_EQ(context.cf, 0);
            EXPECT_EQ(context.eax, 9u);
        }
    });
    // Console writes are read as UTF-8: C3 A9 prints as one character and the lone FF as the
    // replacement character, while EAX counts the 9 guest bytes.
    EXPECT_EQ(out, "to out\u00e9\ufffdto out\u00e9\ufffd");

    struct Case {
        uint16_t ax;
        uint16_t handle;
        uint8_t cf;
        uint16_t answer;
    };
    // Standard handles can be read and closed, but a seek on one fails like an unknown handle. The
    // close keeps AX as it was. The count in ECX is 0, so the reads and writes here test just
    // whether the handle is accepted.
    const Case cases[] = {
        {0x3F00, 0, 0, 0},      {0x3F00, 4, 0, 0}, {0x3F00, 9, 1, 6}, {0x4000, 9, 1, 6},
        {0x3E00, 3, 0, 0x3E00}, {0x3E00, 9, 1, 6}, {0x4200, 2, 1, 6}, {0x4200, 9, 1, 6},
    };
    for (const Case& c : cases) {
        set_low_word(context.ebx, c.handle);
        context.ecx = 0;
        context.cf = 0;
        uint16_t ax = dos(c.ax);
        EXPECT_EQ(context.cf, c.cf) << std::hex << c.ax << " " << c.handle;
        EXPECT_EQ(ax, c.answer) << std::hex << c.ax << " " << c.handle;
    }

    write_file(game / "F.DAT", "x");
    uint16_t opened = open("F.DAT", 0);
    // 4400h answers 0x80D3 for the standard handles, with bit 7 marking a device; a file answers
    // its drive, 2 for C:.
    const std::pair<uint16_t, uint16_t> controls[] = {{0, 0x80D3}, {4, 0x80D3}, {opened, 2}};
    for (auto [handle, dx] : controls) {
        set_low_word(context.ebx, handle);
        dos(0x4400);
        EXPECT_EQ(context.cf, 0);
        EXPECT_EQ(low_word(context.edx), dx);
    }
    set_low_word(context.ebx, 9);
    dos(0x4400);
    EXPECT_EQ(context.cf, 1);
    // DX still held 2 from the last query, so the 0 shows that a failure clears it.
    EXPECT_EQ(low_word(context.edx), 0);
    EXPECT_EQ(low_word(context.eax), 6);
}

TEST_F(DosFiles, HandlesWhoseFileIsGoneOrFailing) {
    // A DOS handle whose kernel file was closed behind its back, and one whose host file fails
    // every read and write: both are invalid handles, never a short success.
    host.dos.file_handles[5] = 0x7770;
    // A default-made HostFile has no host file behind it, which makes every operation on it fail.
    host.handles.emplace(0x7774, GuestFile{game / "broken", sys::HostFile{}});
    host.dos.file_handles[6] = 0x7774;
    for (uint16_t handle : {5, 6}) {
        for (uint16_t ax : {0x3F00, 0x4000, 0x4201}) {
            set_low_word(context.ebx, handle);
            context.ecx = 16;
            context.edx = buffer;
            context.cf = 0;
            if (handle == 5 && ax == 0x3F00)
                continue; // nothing to read from: 0 bytes
            EXPECT_EQ(dos(ax), 6) << handle << " " << std::hex << ax;
            EXPECT_EQ(context.cf, 1);
        }
    }
}

TEST_F(DosFiles, FoldersAttributesAndDeletion) {
    struct Step {
        uint16_t ax;
        std::string_view path;
        uint8_t cf;
        uint16_t answer;
    };
    write_file(game / "FILE.TXT", "f");
    // The steps run in order on one folder, each building on the ones before: SAVE can't be made
    // twice, in any spelling, and after its removal a query answers 2. A missing parent gives 3.
    // Successful calls keep AX, except 4100h, which sets it to 0.
    const Step steps[] = {
        {0x3900, "SAVE", 0, 0x3900}, {0x3900, "save", 1, 5},          {0x3900, "NO\\SUB", 1, 3},
        {0x4300, "SAVE", 0, 0x4300}, {0x3A00, "SAVE", 0, 0x3A00},     {0x3A00, "SAVE", 1, 5},
        {0x4300, "SAVE", 1, 2},      {0x4301, "file.txt", 0, 0x4301}, {0x4100, "FILE.TXT", 0, 0},
        {0x4100, "FILE.TXT", 1, 2},  {0x3A00, "FILE.TXT", 1, 5},
    };
    for (const Step& s : steps) {
        context.edx = text(scratch, s.path);
        context.cf = 0;
        // CX is cleared so that the attributes checked below must come from the call.
        set_low_word(context.ecx, 0);
        uint16_t ax = dos(s.ax);
        EXPECT_EQ(context.cf, s.cf) << std::hex << s.ax << " " << s.path;
        EXPECT_EQ(ax, s.answer) << std::hex << s.ax << " " << s.path;
        // 0x10 marks a folder.
        if (s.ax == 0x4300 && !s.cf)
            EXPECT_EQ(low_word(context.ecx), 0x10);
        // 4301h is asked to set 0 and still answers 0x20, the attribute that files have in the
        // searches too.
        if (s.ax == 0x4301 && !s.cf)
            EXPECT_EQ(low_word(context.ecx), 0x20);
    }
    EXPECT_FALSE(fs::exists(game / "FILE.TXT"));
}

TEST_F(DosFiles, CurrentFolderPerDrive) {
    fs::create_directories(game / "Games" / "Save");
    write_file(game / "Games" / "Save" / "slot.sav", "slot");
    // 47h writes its answer at DS:ESI.
    context.esi = buffer;
    std::string out = captured_stdout([&] {
        context.edx = text(scratch, "\\games\\save");
        dos(0x3B00);
        EXPECT_EQ(context.cf, 0);
        context.edx = text(scratch, "MISSING");
        dos(0x3B00);
        EXPECT_EQ(context.cf, 1);
        EXPECT_EQ(low_word(context.eax), 3);
    });
    // The message shows the guest's spelling and then the host path, with the capitals that the
    // folders really have. MISSING is looked up below the folder that was just entered.
    EXPECT_EQ(out, "  changing folder to \\games\\save (" + (game / "Games" / "Save").string() +
                       ")\n  changing folder to MISSING (" +
                       (game / "Games" / "Save" / "MISSING").string() + ")\n");
    // The failed change left the folder alone, and the guest's own spelling is what gets stored.
    EXPECT_EQ(host.dos.current_folders[2], "games\\save");

    // Relative paths now start there.
    EXPECT_EQ(open("SLOT.SAV", 0), 5);

    set_low_word(context.edx, 0); // current drive
    dos(0x4700);
    EXPECT_EQ(context.cf, 0);
    // The answer is in capitals, has no leading backslash and ends with a zero byte, 11 bytes in
    // all.
    EXPECT_EQ(bytes_at(buffer, 11), std::string("GAMES\\SAVE\0", 11));
    set_low_word(context.edx, 3); // C:
    fill_guest(context, buffer, 0xEE, 16);
    dos(0x4700);
    EXPECT_EQ(string_at(buffer), "GAMES\\SAVE");
    set_low_word(context.edx, 4); // D: has none
    fill_guest(context, buffer, 0xEE, 16);
    dos(0x4700);
    EXPECT_EQ(context.cf, 0);
    // A drive at its root answers an empty string: one zero byte, with the next byte left alone.
    EXPECT_EQ(bytes_at(buffer, 2), std::string("\0\xEE", 2));

    // A folder of 80 characters is cut to 63, which with the closing zero fills the 64 bytes that
    // DOS programs set aside.
    host.dos.current_folders[2] = std::string(80, 'x');
    set_low_word(context.edx, 0);
    dos(0x4700);
    EXPECT_EQ(string_at(buffer), std::string(63, 'X'));
}

TEST_F(DosFiles, DrivesSpaceAndConsole) {
    // 0Eh counts drives from A: = 0, so 3 selects D:. AL answers the number of drives, 26.
    set_low_byte(context.edx, 3);
    EXPECT_EQ(dos(0x0E00) & 0xFF, 26);
    EXPECT_EQ(dos(0x1900) & 0xFF, 3);
    // 26 is one past Z:, so the request is ignored and D: stays current.
    set_low_byte(context.edx, 26);
    dos(0x0E00);
    EXPECT_EQ(dos(0x1900) & 0xFF, 3);

    struct Space {
        uint8_t dl;
        uint16_t ax, bx, cx;
    };
    // Here DL counts from A: = 1 and 0 means the current drive. The CD, E:, has sectors of 2048
    // bytes and nothing free. The other drives report 64 sectors of 512 bytes in each of 0xFFFF
    // clusters, just under 2 GB.
    const Space spaces[] = {{5, 1, 0, 2048}, {3, 64, 0xFFFF, 512}, {0, 64, 0xFFFF, 512}};
    for (const Space& s : spaces) {
        set_low_byte(context.edx, s.dl);
        EXPECT_EQ(dos(0x3600), s.ax);
        EXPECT_EQ(low_word(context.ebx), s.bx);
        EXPECT_EQ(low_word(context.ecx), s.cx);
        EXPECT_EQ(low_word(context.edx), 0xFFFF);
    }
    // With E: current, DL = 0 must answer as the CD does, with 1 sector per cluster.
    host.dos.current_drive = 4;
    set_low_byte(context.edx, 0);
    EXPECT_EQ(dos(0x3600), 1);

    text(buffer, "caf\xe9 $ and more");
    context.edx = buffer;
    std::string out = captured_stdout([&] { EXPECT_EQ(dos(0x0900) & 0xFF, 0x24); });
    EXPECT_EQ(out, "caf\u00e9 ");
    EXPECT_EQ(dos(0x0B00) & 0xFF, 0);

    context.edx = text(scratch, "C:\\OTHER.EXE");
    // Starting another program is refused with error 2, and a line on stdout names it.
    out = captured_stdout([&] { EXPECT_EQ(dos(0x4B00), 2); });
    EXPECT_EQ(out, "  not running C:\\OTHER.EXE\n");
    EXPECT_EQ(context.cf, 1);
}

TEST_F(DosFiles, VectorsInstalledAndAnswered) {
    host.dos.selector_table[0x1010] = 0x01100000;
    host.dos.default_handler = 0xF0000004;
    // Just the selector of DS changes, not its base, so the ES base checked below has to come from
    // the selector table.
    context.selectors[segment_ds] = 0x1010;
    context.edx = 0x1234;
    dos(0x2509);
    dos(0x3509);
    EXPECT_EQ(context.selectors[segment_es], 0x1010);
    EXPECT_EQ(context.segment_bases[segment_es], 0x01100000u);
    EXPECT_EQ(context.ebx, 0x1234u);
    // Vector 0x0A was not set, so ES returns to the flat selector and EBX holds the default
    // handler.
    dos(0x350A);
    EXPECT_EQ(context.selectors[segment_es], 0x2B);
    EXPECT_EQ(context.ebx, 0xF0000004u);
}

// time() reads a coarse clock that can lag the precise one by a tick, so the bounds read the
// service's own clock.
std::time_t wall_seconds() {
    // Dividing drops the fraction, as the whole seconds of the guest's clock do, so readings
    // before and after a call enclose its answer.
    return static_cast<std::time_t>(sys::wall_clock_ns() / 1'000'000'000);
}

TEST_F(DosFiles, DateAndTimeAreUtc) {
    std::time_t before = wall_seconds();
    dos(0x2A00);
    // The time call overwrites the registers that hold the date, so they are saved first.
    uint32_t ecx = context.ecx, edx = context.edx, eax = context.eax;
    dos(0x2C00);
    std::time_t after = wall_seconds();
    // Date and time come from two calls, and midnight between them would mix two days. A day has
    // 86400 seconds.
    if (before / 86400 != after / 86400)
        GTEST_SKIP() << "midnight passed";
    std::tm utc{};
    gmtime_r(&before, &utc);
    // tm_year counts from 1900 and tm_mon from 0, while DOS answers the full year in CX and months
    // from 1 in DH.
    EXPECT_EQ(low_word(ecx), utc.tm_year + 1900);
    EXPECT_EQ(high_byte(edx), utc.tm_mon + 1);
    EXPECT_EQ(low_byte(edx), utc.tm_mday);
    EXPECT_EQ(low_byte(eax), utc.tm_wday);
    // CH holds the hour, CL the minute and DH the second: 13:05:09 is 46800 + 300 + 9 = 47109.
    long seconds =
        high_byte(context.ecx) * 3600 + low_byte(context.ecx) * 60 + high_byte(context.edx);
    EXPECT_GE(seconds, before % 86400);
    EXPECT_LE(seconds, after % 86400);
    EXPECT_EQ(low_byte(context.edx), 0);
}

TEST_F(DosFiles, ExitEndsTheProcessWithItsCode) {
    // The exit runs in a child process, so the test itself goes on. The message is matched on
    // stderr, which is why stdout is sent there first. AL = 7 becomes the exit code.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            dos(0x4C07);
        },
        ::testing::ExitedWithCode(7), "the game exited with code 7\n");
}

} // namespace
} // namespace recomp
