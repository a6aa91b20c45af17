/*
 * Builds disc images on disk with external tools, runs the disc code on them and checks what comes
 * back against independent programs, the source tree or exact expected values. The usual path is a
 * temporary folder, a tree of files, an ISO made from it, then opening, listing and reading or
 * unpacking that image. Damage is done in between by overwriting bytes in place, so an image has
 * to be opened, or reopened, after it is patched. The helpers in the first unnamed namespace build
 * trees, parse xorriso's listing and find and patch bytes; the parameterised suites run one test
 * body over several makers, sector layouts or kinds of damage. Some tests need loop devices or the
 * right to mount and skip themselves where that is refused.
 */
#include "disc/src/disc_image.h"
#include "disc/src/install_jobs.h"
#include "disc/src/safe_path.h"
#include "disc_test_support.h"
#include "sys/drives.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <regex>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace recomp::disc;
using namespace disc_test;

namespace {

// A tree with what real discs hold: 8.3 names, names without extension, empty files, a folder
// whose records span several sectors and data larger than one sector.
void make_game_tree(const std::filesystem::path& root, unsigned depth = 3) {
    write_file(root / "README", "Read me first.\n");
    // 5000 bytes fill two sectors and leave 904 bytes in a third, so the end of the file falls
    // inside a sector.
    write_file(root / "setup.exe", std::string(5000, 'S'));
    write_file(root / "empty.dat", "");
    // 6161 bytes: the fourth sector holds only 17 of them, so a reader that rounds sizes up to
    // whole sectors shows at once.
    write_file(root / "data" / "big.bin", std::string(3 * 2048 + 17, 'B'));
    // A record takes 33 bytes plus the name, here "F000.TXT;1", padded to an even 44. Ninety of
    // them need at least 3960 bytes, so the folder can't fit in one 2048-byte sector.
    for (int i = 0; i < 90; ++i)
        write_file(root / "many" / fmt::format("F{:03}.TXT", i), fmt::format("file {}\n", i));
    // The folders nest as L1/L2/L3 and so on, with a file at each level. A walk that stops too
    // early therefore loses a file, not just an empty folder.
    std::filesystem::path deep = root;
    for (unsigned level = 1; level <= depth; ++level) {
        deep /= fmt::format("L{}", level);
        write_file(deep / "AT.TXT", fmt::format("level {}\n", level));
    }
}

// Brings a path from xorriso into the form the listing uses: no leading slash, no version number
// and no trailing dots. "/DATA/BIG.BIN;1" becomes "DATA/BIG.BIN" and "/README.;1" becomes
// "README". An empty path gives an empty result.
std::string normalise_iso_path(const std::string& path) {
    std::string result;
    std::size_t at = 0;
    // The bound includes path.size() so that the last part is handled too; at then moves to one
    // past the size and the loop ends.
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(at, end - at);
        // The version has to go before the dots are stripped: "README.;1" ends in "1" until then,
        // and its dot would stay.
        if (auto version = part.find(';'); version != std::string::npos)
            part.erase(version);
        while (!part.empty() && part.back() == '.')
            part.pop_back();
        // Empty parts, such as the one before the leading slash, add neither text nor separator.
        if (!part.empty())
            result += (result.empty() ? "" : "/") + part;
        at = end + 1;
    }
    return result;
}

// The files of an image as xorriso reports them: path, first sector and size.
std::vector<IsoEntry> xorriso_listing(const std::filesystem::path& image) {
    auto result = run("xorriso -indev " + quote(image) + " -find / -type f -exec report_lba");
    std::vector<IsoEntry> entries;
    // The four numbers in a report line are extent index, first sector, sector count and byte
    // size. Only the second, the fourth and the quoted path are captured. Output lines of another
    // form don't match and are dropped.
    std::regex line(R"(File data lba:\s*\d+\s*,\s*(\d+)\s*,\s*\d+\s*,\s*(\d+)\s*,\s*'(.*)')");
    std::istringstream stream(result.output);
    for (std::string text; std::getline(stream, text);) {
        std::smatch match;
        if (std::regex_search(text, match, line))
            entries.push_back(
                {normalise_iso_path(match[3]), std::stoull(match[1]), std::stoull(match[2])});
    }
    return entries;
}

// Takes a copy, so the caller's list keeps its order. Two programs may walk the folders in
// different orders, and only the set of entries is to be compared.
std::vector<IsoEntry> sorted(std::vector<IsoEntry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    return entries;
}

// ASSERT macros can't be used in a function that returns a value. The failure is recorded with its
// text first, then std::get throws on the error alternative, which ends the calling test.
DiscImage open_or_fail(const std::filesystem::path& path) {
    auto opened = open_disc_image(path);
    if (auto* error = std::get_if<std::string>(&opened))
        ADD_FAILURE() << *error;
    return std::move(std::get<DiscImage>(opened));
}

// The offset of a byte string in a file, for patching the record that holds it.
std::size_t find_in_file(const std::filesystem::path& path, const std::string& needle) {
    // The last one: folder names also stand in the path tables, which come before the records.
    std::string bytes = read_file(path);
    auto at = bytes.rfind(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return at;
}

// The hex string holds two digits for each byte to overwrite, and the offset counts bytes from the
// start of the file. A failed ASSERT here only leaves this function: the calling test is marked as
// failed but runs on.
void patch(const std::filesystem::path& image, std::size_t offset, const std::string& hex) {
    auto result = run(tool("patch " + quote(image) + " " + std::to_string(offset) + " " + hex));
    ASSERT_EQ(result.status, 0) << result.output;
}

// Lowest byte first, as ISO 9660 stores its little-endian fields: 0x12345678 gives "78563412". The
// shifts bind tighter than the masks, so no parentheses are needed.
std::string le32_hex(std::uint32_t value) {
    return fmt::format("{:02x}{:02x}{:02x}{:02x}", value & 0xFF, value >> 8 & 0xFF,
                       value >> 16 & 0xFF, value >> 24);
}

// The loop variable is unsigned because a plain char of 0x80 or more may be negative and would be
// formatted with a minus sign. The loop goes by the string's length, so NUL bytes are converted as
// well.
std::string hex_of(const std::string& text) {
    std::string hex;
    for (unsigned char c : text)
        hex += fmt::format("{:02x}", c);
    return hex;
}

} // namespace

// One way to make the ISO: the program, its extra options and how many folders deep the tree goes.
// The depth has to suit the options, because ISO 9660 allows only eight folder levels unless the
// maker is told to ignore that.
struct MakerCase {
    const char* maker;
    const char* options;
    unsigned depth;
};

class ListingAgainstXorriso : public testing::TestWithParam<MakerCase> {};

// Checks the listing first, by path, sector and size, and then the contents, by unpacking the same
// image with both programs and comparing the two trees.
TEST_P(ListingAgainstXorriso, PathsSectorsAndSizesMatchAndContentsMatchItsExtraction) {
    TempFolder temp;
    make_game_tree(temp / "tree", GetParam().depth);
    auto image_path = temp / "game.iso";
    make_iso(temp / "tree", image_path, GetParam().maker, GetParam().options);
    auto image = open_or_fail(image_path);
    auto listed = list_image_files(image);
    EXPECT_EQ(sorted(listed), sorted(xorriso_listing(image_path)));
    // The comparison above relies on normalise_iso_path for its expected names. These two literal
    // names check the result without it: no dot or version is left on a name without an extension,
    // and lower case has become upper case.
    EXPECT_TRUE(
        std::any_of(listed.begin(), listed.end(), [](auto& e) { return e.path == "README"; }));
    EXPECT_TRUE(
        std::any_of(listed.begin(), listed.end(), [](auto& e) { return e.path == "SETUP.EXE"; }));

    auto ours = temp / "program" / "ours";
    ASSERT_EQ(unpack_disc_image(
                  image_path, ours, [](auto, auto) {}, finish_nothing()),
              std::nullopt);
    auto theirs = temp / "theirs";
    // xorriso copies files out of an image to disk only when osirrox is switched on.
    auto extracted =
        run("xorriso -osirrox on -indev " + quote(image_path) + " -extract / " + quote(theirs));
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    // Only files are listed, so empty folders are left out of the comparison.
    run("find " + quote(theirs) + " -type d -empty -delete");
    // The recursive diff fails on a file missing from either side as well as on differing bytes,
    // so extra files in our output are caught too.
    auto diff = run("diff -r " + quote(ours) + " " + quote(theirs));
    EXPECT_EQ(diff.status, 0) << diff.output;
}

// A tree of depth 6 stays within the eight levels, root included. The depth of 12 goes beyond
// them, and -D keeps genisoimage from moving the deep folders elsewhere. genisoimage appears
// twice, so the index is added to keep the test names unique.
INSTANTIATE_TEST_SUITE_P(Makers, ListingAgainstXorriso,
                         testing::Values(MakerCase{"genisoimage", "", 6},
                                         MakerCase{"genisoimage", "-D", 12},
                                         MakerCase{"xorriso", "", 6}),
                         [](const auto& info) {
                             return fmt::format("{}{}", info.param.maker, info.index);
                         });

struct LayoutCase {
    const char* layout;    // disc_tool.py wrap layout
    const char* file_name; // the wrapped file
    const char* open_name; // what the player picks
    // The distance in bytes from one sector to the next; user_offset is where the 2048 data bytes
    // begin inside it. Byte b of sector n therefore stands at n * sector_size + user_offset + b.
    std::uint64_t sector_size;
    std::uint64_t user_offset;
    const char* check; // converts back to an ISO: {in} {out}
};

class SectorLayouts : public testing::TestWithParam<LayoutCase> {};

// Wraps a plain ISO in a layout with extra bytes around each sector, then requires the same
// listing and the same file contents from both. The plain image is the reference, so a fault
// common to both layouts is left to the other tests.
TEST_P(SectorLayouts, WrappedImagesReadLikeThePlainImage) {
    const auto& layout = GetParam();
    TempFolder temp;
    make_game_tree(temp / "tree");
    auto iso = temp / "plain.iso";
    make_iso(temp / "tree", iso);
    auto wrapped = temp / layout.file_name;
    // Besides the wrapped image, this step has to leave game.cue beside game.bin: the conversion
    // back and the opening below both use it, and nothing here writes it.
    ASSERT_EQ(
        run(tool(fmt::format("wrap {} {} {}", layout.layout, quote(iso), quote(wrapped)))).status,
        0);

    // The writer itself is checked by an independent tool that converts it back.
    auto back = temp / "back.iso";
    // The pattern comes from the case at run time, so fmt::runtime is needed in place of a
    // compile-time format string. Patterns that don't use {dir} simply ignore that argument.
    std::string check =
        fmt::format(fmt::runtime(layout.check), fmt::arg("in", quote(wrapped)),
                    fmt::arg("out", quote(back)), fmt::arg("dir", quote(temp.path())));
    auto converted = run(check);
    // The byte comparison decides, not the converter's exit status; its output is kept only to
    // explain a mismatch.
    ASSERT_EQ(run("cmp " + quote(back) + " " + quote(iso)).status, 0) << check << "\n"
                                                                      << converted.output;

    // This has to come after the conversion back, whose command names the wrapped file by its old
    // path. The .ccd text names no data file, so GAME.IMG can only be found through the name of
    // the .ccd itself.
    if (std::string(layout.open_name) == "game.ccd") {
        write_file(temp / "game.ccd", "[CloneCD]\nVersion=3\n");
        std::filesystem::rename(wrapped, temp / "GAME.IMG"); // matched without regard to case
    }
    auto plain = open_or_fail(iso);
    auto image = open_or_fail(temp / layout.open_name);
    EXPECT_EQ(image.sector_size, layout.sector_size);
    EXPECT_EQ(image.user_offset, layout.user_offset);
    auto expected = list_image_files(plain);
    auto listed = list_image_files(image);
    // Entries hold sector numbers within the disc, not byte offsets, so they must be equal in both
    // layouts. The loop below depends on that when it reads the plain image with an entry from the
    // wrapped one.
    ASSERT_EQ(listed, expected);
    for (const auto& entry : listed) {
        auto ours = read_image_file(image, entry);
        ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(ours)) << entry.path;
        EXPECT_EQ(std::get<std::vector<std::uint8_t>>(ours),
                  std::get<std::vector<std::uint8_t>>(read_image_file(plain, entry)))
            << entry.path;
    }
}

// The offsets follow from the CD sector formats. Mode 1 has 12 sync and 4 header bytes before the
// data, giving 16; mode 2 form 1 adds an 8-byte subheader, giving 24. The 2336-byte layout drops
// sync and header and keeps only the 8. bchunk adds the track number to its output name, hence
// back01.iso.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SectorLayouts,
    testing::Values(
        LayoutCase{"mode1", "game.bin", "game.cue", 2352, 16,
                   "cd {dir} && bchunk {in} game.cue back >/dev/null && mv back01.iso {out}"},
        LayoutCase{"mode2form1", "game.bin", "game.cue", 2352, 24,
                   "cd {dir} && bchunk {in} game.cue back >/dev/null && mv back01.iso {out}"},
        LayoutCase{"mode2raw", "game.bin", "game.cue", 2336, 8, "iat {in} {out}"},
        LayoutCase{"mdf", "game.mdf", "game.mdf", 2352, 16, "mdf2iso {in} {out}"},
        LayoutCase{"mode1", "game.img", "game.ccd", 2352, 16, "ccd2iso {in} {out}"}),
    [](const auto& info) { return fmt::format("{}_{}", info.param.layout, info.index); });

// The three copies are identical, so opening any of them would succeed. It is the path from
// image_data_path that shows which one the sheet led to.
TEST(DiscImage, CueSheetsNameTheirImage) {
    TempFolder temp;
    make_game_tree(temp / "tree");
    auto iso = temp / "plain.iso";
    make_iso(temp / "tree", iso);
    std::filesystem::copy_file(iso, temp / "GAME (Track 1).bin");
    std::filesystem::copy_file(iso, temp / "GAME.bin");
    std::filesystem::copy_file(iso, temp / "other.BIN");
    // The first sheet covers a line before FILE, leading spaces, CRLF line ends and a quoted name
    // with spaces. In the third, the unquoted FILE line is passed over and the unclosed quote runs
    // to the end of its line. The last falls back to the sheet's own name with another extension.
    struct Case {
        const char* cue;
        const char* expected;
    } cases[] = {
        {"REM made by hand\r\n  FILE \"GAME (Track 1).bin\" BINARY\r\n", "GAME (Track 1).bin"},
        {"FILE \"game (track 1).BIN\" BINARY\n", "GAME (Track 1).bin"}, // case differs
        {"FILE unquoted.bin BINARY\nFILE \"other.bin\n", "other.BIN"},  // no closing quote
        {"TRACK 01 MODE1/2048\n", "GAME.bin"},                          // no FILE line
    };
    for (const auto& c : cases) {
        write_file(temp / "GAME.CUE", c.cue);
        EXPECT_EQ(image_data_path(temp / "GAME.CUE"), temp / c.expected) << c.cue;
        EXPECT_TRUE(std::holds_alternative<DiscImage>(open_disc_image(temp / "GAME.CUE"))) << c.cue;
    }
}

TEST(DiscImage, OpeningFailuresGiveTheirTexts) {
    TempFolder temp;
    // 40 * 2048 = 81,920 bytes reach past sector 16 even at 2352 bytes a sector, so this file is
    // refused for what it holds. The 100-byte one below ends before there is anything to probe.
    write_file(temp / "blank.iso", std::string(40 * 2048, '\0'));
    write_file(temp / "short.iso", std::string(100, 'x'));
    struct Case {
        std::filesystem::path path;
        std::string expected;
    } cases[] = {
        {temp / "blank.iso",
         fmt::format("{} isn't a CD image this can read", (temp / "blank.iso").string())},
        {temp / "short.iso",
         fmt::format("{} isn't a CD image this can read", (temp / "short.iso").string())},
        {temp / "missing.iso", fmt::format("{} can't be opened: No such file or directory",
                                           (temp / "missing.iso").string())},
        {temp / "missing.ccd", fmt::format("{} can't be opened: No such file or directory",
                                           (temp / "missing.img").string())},
    };
    // The message for missing.ccd names missing.img, because a .ccd only leads to the data file,
    // and that is the one that can't be opened.
    for (const auto& c : cases) {
        auto opened = open_disc_image(c.path);
        ASSERT_TRUE(std::holds_alternative<std::string>(opened)) << c.path;
        EXPECT_EQ(std::get<std::string>(opened), c.expected);
    }
}

TEST(DiscImage, RawModeOneSectorSixteenIsProbedAtItsByteOffset) {
    TempFolder temp;
    // Only the bytes the probe reads: "CD001" at 16 * 2352 + 16 + 1 = 37,649.
    std::string bytes(17 * 2352, '\0');
    // The extra 1 skips the descriptor's type byte, which stands before the identifier. The
    // replacement has the length of what it replaces, so the file stays exactly 17 raw sectors
    // long and sector 16 is complete.
    bytes.replace(37649, 5, "CD001");
    write_file(temp / "probe.bin", bytes);
    auto image = open_or_fail(temp / "probe.bin");
    EXPECT_EQ(image.sector_size, 2352u);
    EXPECT_EQ(image.user_offset, 16u);
}

// Pins down how the stream behaves: a read returns at most the rest of the current sector however
// large the buffer is, zero means the end, and a seek returns the new position or an error text.
TEST(DiscImage, StreamReadsSectorBySectorAndSeeks) {
    TempFolder temp;
    // Multiplying by 7 gives a pattern in which 256 successive bytes all differ, so a read that
    // starts a few bytes off can't match.
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content.push_back(static_cast<char>(i * 7));
    write_file(temp / "tree" / "DATA.BIN", content);
    make_iso(temp / "tree", temp / "s.iso");
    auto image = open_or_fail(temp / "s.iso");
    auto entries = list_image_files(image);
    ASSERT_EQ(entries.size(), 1u);
    auto stream = image_file_stream(image, entries[0]);
    // Twice the size of a sector, to show that a read doesn't go on into the next one: 5000 bytes
    // arrive as 2048, 2048 and 904.
    std::vector<std::uint8_t> buffer(4096);
    std::string gathered;
    std::vector<std::size_t> counts;
    while (true) {
        auto got = stream.read(buffer);
        ASSERT_TRUE(std::holds_alternative<std::size_t>(got));
        std::size_t count = std::get<std::size_t>(got);
        if (count == 0)
            break;
        counts.push_back(count);
        gathered.append(buffer.begin(), buffer.begin() + count);
    }
    EXPECT_EQ(gathered, content);
    EXPECT_EQ(counts, (std::vector<std::size_t>{2048, 2048, 904}));

    // 5000 - 10 = 4990, and the read that follows brings the last ten bytes.
    EXPECT_EQ(std::get<std::uint64_t>(stream.seek(-10, SeekFrom::End)), 4990u);
    std::get<std::size_t>(stream.read(buffer));
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 10), content.substr(4990));
    EXPECT_EQ(std::get<std::uint64_t>(stream.seek(2000, SeekFrom::Start)), 2000u);
    EXPECT_EQ(std::get<std::size_t>(stream.read(buffer)), 48u); // the rest of the first sector
    // The read of 48 bytes moved the position to 2048, so going back by 48 gives 2000 again.
    EXPECT_EQ(std::get<std::uint64_t>(stream.seek(-48, SeekFrom::Current)), 2000u);
    // 2000 - 2001 would be -1, before the start, and is refused. The next line adds the largest
    // 64-bit value to 5000, which doesn't fit and has to give an error, not a wrapped position.
    EXPECT_TRUE(std::holds_alternative<std::string>(stream.seek(-2001, SeekFrom::Current)));
    EXPECT_TRUE(std::holds_alternative<std::string>(stream.seek(INT64_MAX, SeekFrom::End)));
    // A position past the end is accepted; the read from there then returns zero as at the end of
    // the file.
    EXPECT_EQ(std::get<std::uint64_t>(stream.seek(9000, SeekFrom::Start)), 9000u);
    EXPECT_EQ(std::get<std::size_t>(stream.read(buffer)), 0u);
}

TEST(DiscImage, FoldersBelowSixteenLevelsAreNeitherListedNorWalked) {
    TempFolder temp;
    std::filesystem::path deep = temp / "tree";
    for (int level = 1; level <= 18; ++level) {
        deep /= fmt::format("D{}", level);
        // Each level has exactly one file, so the number of entries listed is the number of folder
        // levels that were walked. The -D below keeps the folders truly nested; relocated ones
        // would be found at a smaller depth.
        write_file(deep / "HERE.TXT", std::to_string(level));
    }
    make_iso(temp / "tree", temp / "deep.iso", "genisoimage", "-D");
    auto image = open_or_fail(temp / "deep.iso");
    auto listed = list_image_files(image);
    // The root is depth 0; folders are walked down to depth 16, which holds D16.
    ASSERT_EQ(listed.size(), 16u);
    auto ends_with = [&](const std::string& tail) {
        return std::any_of(listed.begin(), listed.end(),
                           [&](auto& e) { return e.path.ends_with(tail); });
    };
    EXPECT_TRUE(ends_with("/D16/HERE.TXT"));
    EXPECT_FALSE(ends_with("/D17/HERE.TXT"));
}

TEST(DiscImage, OlderVersionsNeverReplaceTheFirstListed) {
    TempFolder temp;
    // Both texts are six bytes long, so the size wouldn't show which record was kept and the
    // contents are read at the end.
    write_file(temp / "tree" / "VERSA.TXT", "newest");
    write_file(temp / "tree" / "VERSB.TXT", "oldest");
    make_iso(temp / "tree", temp / "v.iso");
    // The first record becomes VERSA.TXT;2 and the second VERSA.TXT;1, as a disc lists them.
    patch(temp / "v.iso", find_in_file(temp / "v.iso", "VERSA.TXT;1"), hex_of("VERSA.TXT;2"));
    // This patch has to be second. Done first, it would create another "VERSA.TXT;1", and
    // find_in_file, which takes the last match, would then give the wrong record to become version
    // 2.
    patch(temp / "v.iso", find_in_file(temp / "v.iso", "VERSB.TXT;1"), hex_of("VERSA.TXT;1"));
    auto image = open_or_fail(temp / "v.iso");
    auto listed = list_image_files(image);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, "VERSA.TXT");
    EXPECT_EQ(bytes_text(std::get<std::vector<std::uint8_t>>(read_image_file(image, listed[0]))),
              "newest");
}

TEST(DiscImage, ABlankSectorInsideAFolderIsSkippedToTheNext) {
    TempFolder temp;
    // At 44 bytes or more each, 150 records need over 6600 bytes and so more than three sectors.
    // That leaves records both before and after the one that is blanked.
    for (int i = 0; i < 150; ++i)
        write_file(temp / "tree" / fmt::format("F{:03}.TXT", i), "x");
    make_iso(temp / "tree", temp / "z.iso");
    auto image = open_or_fail(temp / "z.iso");
    auto before = list_image_files(image);
    ASSERT_EQ(before.size(), 150u);
    // Blank the root folder's second sector: its records are lost, the third sector's are not.
    auto descriptor = read_file(temp / "z.iso").substr(16 * 2048, 2048);
    // Two of the field's four bytes are enough for any sector below 65,536, far more than this
    // small image has.
    std::uint32_t root = static_cast<std::uint8_t>(descriptor[158]) |
                         static_cast<std::uint8_t>(descriptor[159]) << 8;
    std::uint32_t root_size = static_cast<std::uint8_t>(descriptor[166]) |
                              static_cast<std::uint8_t>(descriptor[167]) << 8 |
                              static_cast<std::uint8_t>(descriptor[168]) << 16;
    ASSERT_GE(root_size, 3u * 2048);
    // 4096 hex digits are 2048 zero bytes, exactly one sector. A zero where a record's length
    // should be means that the rest of the sector is unused, not that the folder ends.
    patch(temp / "z.iso", (root + 1) * 2048, std::string(2048 * 2, '0'));
    auto reopened = open_or_fail(temp / "z.iso");
    auto after = list_image_files(reopened);
    EXPECT_LT(after.size(), before.size());
    EXPECT_GT(after.size(), 0u);
    // The last entry stands in a later sector than the blanked one. A reader that took the zero
    // for the end of the folder would lose it.
    EXPECT_EQ(after.back(), before.back());
}

// One kind of damage and the outcome required of the unpack job. error_part is looked at only when
// unpack_fails is set, so the other cases leave it empty.
struct HostileCase {
    const char* name;
    // Patches the image made from the tree below; the image path and the iso bytes are given.
    std::function<void(const std::filesystem::path&)> damage;
    // Whether the unpack job must fail; otherwise it must succeed without the damaged entry.
    bool unpack_fails;
    const char* error_part;
};

class HostileImages : public testing::TestWithParam<HostileCase> {};

// Damages one part of an otherwise good image and requires three things: the image still opens,
// the listing ends, and the unpack job either succeeds with GOOD.TXT intact or fails and leaves no
// target folder.
TEST_P(HostileImages, AreRefusedCleanlyAndNothingLandsOutsideTheTarget) {
    TempFolder temp;
    // The damage functions find records by these names and overwrite them in place, so changing a
    // name here means changing the replacement of equal length too.
    write_file(temp / "tree" / "EVILNAME.TXT", "evil");
    write_file(temp / "tree" / "GOOD.TXT", "good");
    write_file(temp / "tree" / "LOOPDIR" / "INNER" / "DEEP.TXT", "deep");
    write_file(temp / "tree" / "BIGFILE.BIN", std::string(300000, 'b'));
    auto image_path = temp / "hostile.iso";
    make_iso(temp / "tree", image_path);
    GetParam().damage(image_path);

    auto opened = open_disc_image(image_path);
    ASSERT_TRUE(std::holds_alternative<DiscImage>(opened));
    auto listed = list_image_files(std::get<DiscImage>(opened)); // must end
    // A walk that went round in a loop until the entry limit stopped it would reach this number;
    // staying below it shows that the walk ended by itself.
    EXPECT_LT(listed.size(), iso_max_entries);

    auto target = temp / "program" / "out" / "game";
    // The folder has to exist before the first snapshot. Otherwise "program", which is outside the
    // pruned part, would appear only in the second one and look like a stray write.
    std::filesystem::create_directories(target.parent_path());
    // Lists everything in the temporary folder except the target's parent and what is below it.
    // The sorting makes the two snapshots comparable whatever order find walks in.
    auto before = run("find " + quote(temp.path()) + " -path " + quote(target.parent_path()) +
                      " -prune -o -print | sort");
    auto result = unpack_disc_image(
        image_path, target, [](auto, auto) {}, finish_nothing());
    auto after = run("find " + quote(temp.path()) + " -path " + quote(target.parent_path()) +
                     " -prune -o -print | sort");
    EXPECT_EQ(before.output, after.output) << "something was written outside the target";
    if (GetParam().unpack_fails) {
        ASSERT_TRUE(result.has_value());
        EXPECT_NE(result->find(GetParam().error_part), std::string::npos) << *result;
        // The folder itself must be gone, not merely incomplete, so that a failed job can't be
        // taken for an unpacked game.
        EXPECT_FALSE(std::filesystem::exists(target));
    } else {
        EXPECT_EQ(result, std::nullopt);
        EXPECT_EQ(read_file(target / "GOOD.TXT"), "good");
    }
    for (auto& entry : std::filesystem::recursive_directory_iterator(target.parent_path()))
        EXPECT_EQ(entry.path().string().rfind(target.parent_path().string(), 0), 0u);
}

namespace {

void rename_record(const std::filesystem::path& image, const std::string& from,
                   const std::string& to) {
    // The record's length and its name length are stored in other bytes that this doesn't update.
    // A name of another size would disagree with them or run into the bytes that follow.
    ASSERT_EQ(from.size(), to.size());
    patch(image, find_in_file(image, from), hex_of(to));
}

// Sets the data length (both byte orders) of the record whose name is given.
void set_record_length(const std::filesystem::path& image, const std::string& name,
                       std::uint32_t length) {
    // The name starts 33 bytes into a directory record, so going back 33 from it gives the
    // record's start.
    std::size_t record = find_in_file(image, name) - 33;
    // The length stands at +10, four bytes with the lowest first and then the same value with the
    // highest first. For 300,000, or 0x493E0, that would be "e0930400" followed by "000493e0".
    patch(image, record + 10, le32_hex(length) + fmt::format("{:08x}", length));
}

} // namespace

// Names with separators or made only of dots don't stop the job, while a NUL or another control
// character does. A false folder length or a folder loop still lets the good files through, but a
// file whose data isn't all there fails the job and is named in the message. Each replacement name
// keeps the length of the old one: "../../E.TXT;" has 12 characters like "EVILNAME.TXT".
INSTANTIATE_TEST_SUITE_P(
    Damage, HostileImages,
    testing::Values(
        HostileCase{"SlashInName",
                    [](auto& p) { rename_record(p, "EVILNAME.TXT", "../../E.TXT;"); }, false, ""},
        HostileCase{"BackslashInName",
                    [](auto& p) { rename_record(p, "EVILNAME.TXT", "..\\..\\EE.TXT"); }, false, ""},
        HostileCase{"DotsOnly",
                    [](auto& p) { rename_record(p, "EVILNAME.TXT;1", "............;1"); }, false,
                    ""},
        HostileCase{
            "NulInName",
            [](auto& p) { rename_record(p, "EVILNAME.TXT", std::string("EVIL\0AME.TXT", 12)); },
            true, "can't be written safely"},
        HostileCase{"ControlInName",
                    [](auto& p) {
                        // The literal is split because a hex escape takes every hex digit after
                        // it: unsplit, the A of "AME" would become part of the escape.
                        rename_record(p, "EVILNAME.TXT",
                                      "EVIL\x1b"
                                      "AME.TXT");
                    },
                    true, "can't be written safely"},
        HostileCase{"FolderLoop",
                    [](auto& p) {
                        // INNER points back at the root folder's extent.
                        auto descriptor = read_file(p).substr(16 * 2048, 2048);
                        // Bytes +2 to +5 of the root's record are its first sector, lowest byte
                        // first. They are copied as they stand.
                        std::string root = descriptor.substr(156 + 2, 4);
                        std::size_t record = find_in_file(p, "INNER") - 33;
                        // Overwrites only the little-endian copy of the sector number.
                        // LOOPDIR/INNER then leads to the root, which holds LOOPDIR again, so a
                        // walk that doesn't remember where it has been would never end.
                        patch(p, record + 2, hex_of(root));
                    },
                    false, ""},
        HostileCase{"HugeFileLength",
                    [](auto& p) { set_record_length(p, "BIGFILE.BIN;1", 0xFFFFFFFF); }, true,
                    "The image ends early or can't be read at BIGFILE.BIN"},
        HostileCase{"HugeFolderLength",
                    [](auto& p) { set_record_length(p, "LOOPDIR", 0xFFFFFFFF); }, false, ""},
        HostileCase{
            "Truncated",
            [](auto& p) {
                std::size_t record = find_in_file(p, "BIGFILE.BIN;1") - 33;
                auto bytes = read_file(p);
                std::uint32_t lba = static_cast<std::uint8_t>(bytes[record + 2]) |
                                    static_cast<std::uint8_t>(bytes[record + 3]) << 8;
                // BIGFILE.BIN needs 147 sectors for its 300,000 bytes, and the cut leaves the
                // first 20. Reading therefore starts well and runs out midway.
                ASSERT_EQ(
                    run(tool(fmt::format("truncate {} {}", quote(p), (lba + 20) * 2048))).status,
                    0);
            },
            true, "The image ends early or can't be read at BIGFILE.BIN"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiscImage, FindImageInFolderPrefersCueThenCcdThenASingleImage) {
    TempFolder temp;
    write_file(temp / "tree" / "ONE.TXT", "1");
    make_iso(temp / "tree", temp / "plain.iso");
    // The same good image is copied under each name, so the choice between them can only come from
    // the names and the sheets beside them.
    auto copy_as = [&](const std::filesystem::path& folder, const char* name) {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(temp / "plain.iso", folder / name);
    };
    copy_as(temp / "two_bins", "B.BIN");
    copy_as(temp / "two_bins", "A.BIN");
    // Two equally good images with no sheet to choose between them give no answer, not simply the
    // first one.
    EXPECT_EQ(find_image_in_folder(temp / "two_bins"), std::nullopt);

    // B.CUE names A.BIN; A.CCD opens A.img; C.ISO is plain.
    copy_as(temp / "mixed", "A.BIN");
    copy_as(temp / "mixed", "A.img");
    copy_as(temp / "mixed", "C.ISO");
    write_file(temp / "mixed" / "B.CUE", "FILE \"A.BIN\" BINARY\n");
    write_file(temp / "mixed" / "A.CCD", "[CloneCD]\n");
    EXPECT_EQ(find_image_in_folder(temp / "mixed"), temp / "mixed" / "B.CUE");

    copy_as(temp / "ccd", "X.img");
    copy_as(temp / "ccd", "Y.iso");
    write_file(temp / "ccd" / "X.ccd", "[CloneCD]\n");
    EXPECT_EQ(find_image_in_folder(temp / "ccd"), temp / "ccd" / "X.ccd");

    copy_as(temp / "single", "ONLY.ISO");
    write_file(temp / "single" / "NOTES.TXT", "x");
    // Has an image's extension and, at 40,000 bytes, is long enough for sector 16 at 2352 bytes a
    // sector (39,984), but it isn't an image. It must not count as a second candidate that makes
    // the choice unclear.
    write_file(temp / "single" / "BROKEN.BIN", std::string(40000, 'x'));
    EXPECT_EQ(find_image_in_folder(temp / "single"), temp / "single" / "ONLY.ISO");
    EXPECT_EQ(find_image_in_folder(temp / "missing"), std::nullopt);
}

TEST(DiscImage, DiscImagePathsByExtensionAndDevice) {
    TempFolder temp;
    // The files hold a single letter, so a true result can come only from the extension, in
    // whatever case, and from being an existing file. The folder and the missing path below have
    // the right extension and are still refused.
    for (const char* name :
         {"a.iso", "b.BIN", "c.Img", "d.mdf", "e.CUE", "f.ccd", "g.txt", "noext"})
        write_file(temp / name, "x");
    std::filesystem::create_directories(temp / "folder.iso");
    struct Case {
        std::string path;
        bool image;
    } cases[] = {
        {(temp / "a.iso").string(), true},
        {(temp / "b.BIN").string(), true},
        {(temp / "c.Img").string(), true},
        {(temp / "d.mdf").string(), true},
        {(temp / "e.CUE").string(), true},
        {(temp / "f.ccd").string(), true},
        {(temp / "g.txt").string(), false},
        {(temp / "noext").string(), false},
        {(temp / "folder.iso").string(), false},
        {(temp / "missing.iso").string(), false},
        {"\\\\.\\E:", true},
        {"//./e:", true},
        {"\\\\.\\E:\\", false},
        {"\\\\.\\1:", false},
        {"\\\\?\\E:", false},
        {"/dev/sr0", true},
        {"/dev/sr12", true},
        {"/dev/srx", false},
    };
    // Device paths are judged by their form alone. A letter and colon after the device prefix will
    // do, with either kind of slash, but a trailing backslash, a digit as the letter or the other
    // prefix won't. After "/dev/sr" only digits count.
    for (const auto& c : cases)
        EXPECT_EQ(is_disc_image(c.path), c.image) << c.path;
}

TEST(DiscImage, DriveRoots) {
    // The letter comes back in the case it was given. Any run of slashes may follow the colon, of
    // either kind, but a folder name after them means that the path isn't a root.
    struct Case {
        const char* path;
        std::optional<char> letter;
    } cases[] = {
        {"E:", 'E'},          {"E:\\", 'E'},        {"E:/", 'E'},
        {"\\\\?\\E:\\", 'E'}, {"e:\\/\\", 'e'},     {"E:\\GAME", std::nullopt},
        {"E", std::nullopt},  {"1:", std::nullopt}, {"\\\\?\\", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drive_root_letter(c.path), c.letter) << c.path;
}

TEST(DiscImage, MountSourcesFromMountinfo) {
    // The fifth field is the mount point, and the type and source follow the lone hyphen. The
    // optional fields before the hyphen vary in number, as the lines show, so the source can't be
    // found by counting from the left. A space in a path is written as \040.
    std::string mountinfo = "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                            "40 28 11:0 / /media/cd rw shared:5 - iso9660 /dev/sr0 ro\n"
                            "41 28 7:1 / /media/my\\040disc ro master:2 - udf /dev/loop1 ro\n"
                            "42 28 11:1 / /media/cd ro - iso9660 /dev/sr1 ro\n";
    EXPECT_EQ(recomp::sys::mount_source_at(mountinfo, "/media/cd"),
              "/dev/sr1"); // the later mount hides the earlier
    EXPECT_EQ(recomp::sys::mount_source_at(mountinfo, "/media/my disc"), "/dev/loop1");
    EXPECT_EQ(recomp::sys::mount_source_at(mountinfo, "/proc"), "proc");
    // "/media" is only the beginning of two mount points; the match has to be exact.
    EXPECT_EQ(recomp::sys::mount_source_at(mountinfo, "/media"), std::nullopt);
}

TEST(DiscImage, WriteProbeNeverFollowsAPlantedLink) {
    TempFolder temp;
    std::filesystem::create_directories(temp / "game");
    EXPECT_TRUE(folder_is_writable(temp / "game"));
    // The probe works by creating a file of this name, so it must also take it away again.
    EXPECT_FALSE(std::filesystem::exists(temp / "game" / ".recomp-write-test"));

    write_file(temp / "victim.txt", "precious");
    // The link stands where the probe file would go. Writing through it would change victim.txt,
    // so the probe has to replace the link itself and still report the folder as writable.
    std::filesystem::create_symlink(temp / "victim.txt", temp / "game" / ".recomp-write-test");
    EXPECT_TRUE(folder_is_writable(temp / "game"));
    EXPECT_EQ(read_file(temp / "victim.txt"), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(temp / "game" / ".recomp-write-test"));

    // A dangling link would otherwise be created through.
    std::filesystem::create_symlink(temp / "planted.txt", temp / "game" / ".recomp-write-test");
    EXPECT_TRUE(folder_is_writable(temp / "game"));
    EXPECT_FALSE(std::filesystem::exists(temp / "planted.txt"));

    EXPECT_FALSE(folder_is_writable(temp / "missing"));
}

TEST(DiscImage, ReadOnlyPlacesAreNotWritableAndNoDevice) {
    TempFolder temp;
    write_file(temp / "game" / "FILE.TXT", "x");
    auto view = temp / "view";
    if (!mount_read_only(temp / "game", view))
        GTEST_SKIP() << "mounting is refused here";
    // The checks from here on are EXPECTs, so a failed one still reaches the unmount at the end
    // and leaves no mount behind.
    EXPECT_FALSE(folder_is_writable(view));
    EXPECT_EQ(read_only_folder_device(view), std::nullopt); // read-only, but not a CD drive
    EXPECT_EQ(cd_drive_device(view), std::nullopt);
    EXPECT_EQ(read_only_folder_device(temp / "game"), std::nullopt); // writable
    ::umount2(view.c_str(), MNT_DETACH);
}

TEST(DiscImage, BlockDevicesReadLikeTheirImage) {
    TempFolder temp;
    make_game_tree(temp / "tree");
    make_iso(temp / "tree", temp / "dev.iso");
    auto attached = run("losetup -r -f --show " + quote(temp / "dev.iso"));
    if (attached.status != 0)
        GTEST_SKIP() << "no loop device here: " << attached.output;
    // losetup prints the device it chose, followed by a line break that mustn't get into the path.
    std::string device = attached.output.substr(0, attached.output.find('\n'));
    // Detaches the device however the test is left, by a failed ASSERT or an exception as well. It
    // is declared after temp and so destroyed before it, while the image file's folder object
    // still exists.
    struct Detach {
        std::string device;
        ~Detach() { run("losetup -d " + device); }
    } detach{device};
    auto from_file = list_image_files(open_or_fail(temp / "dev.iso"));
    {
        auto image = open_or_fail(device);
        // The file size that stat gives for a block device is zero, so the size has to come from
        // the device itself. An ISO is made of whole 2048-byte sectors, so the loop device's
        // 512-byte units cut nothing off.
        EXPECT_EQ(image.file_size, std::filesystem::file_size(temp / "dev.iso"));
        auto listed = list_image_files(image);
        EXPECT_EQ(listed, from_file);
        for (const auto& entry : listed)
            EXPECT_EQ(std::get<std::vector<std::uint8_t>>(read_image_file(image, entry)).size(),
                      entry.size);
    }
}

TEST(DiscImage, Latin1NamesBecomeUtf8) {
    const std::uint8_t bytes[] = {'K', 0xC4, 'S', 'E', 0xFF};
    // A Latin-1 byte of 0x80 or more becomes two: 0xC0 plus its top two bits, then 0x80 plus the
    // lower six. So 0xC4 gives C3 84 and 0xFF gives C3 BF, while ASCII letters stay as they are.
    EXPECT_EQ(decode_latin1_name(bytes), "K\xC3\x84SE\xC3\xBF");
}

TEST(DiscImage, MultiExtentFilesAreJoinedInRecordOrder) {
    TempFolder temp;
    auto plain = temp / "multi.iso";
    ASSERT_EQ(run(tool("multiextent " + quote(plain))).status, 0);
    auto extracted = run("xorriso -osirrox on -indev " + quote(plain) + " -extract / " +
                         quote(temp / "extracted"));
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    std::string expected = read_file(temp / "extracted" / "MULTI.BIN");
    // Three extents of 4096, 2048 and 3000 bytes, 9144 in all. xorriso's own extraction supplies
    // the expected contents.
    ASSERT_EQ(expected.size(), 4096u + 2048 + 3000);
    ASSERT_EQ(run(tool("wrap mode1 " + quote(plain) + " " + quote(temp / "multi.bin"))).status, 0);

    // The same disc as a plain ISO and in raw sectors; the wrap step above leaves multi.cue beside
    // multi.bin. Sector numbers and sizes have to be the same for both.
    for (const auto& path : {plain, temp / "multi.cue"}) {
        SCOPED_TRACE(path.string());
        auto image = open_or_fail(path);
        auto listed = list_image_files(image);
        ASSERT_EQ(listed.size(), 3u);
        EXPECT_EQ(listed[0].path, "A.TXT");
        EXPECT_EQ(listed[2].path, "Z.TXT");
        const auto& multi = listed[1];
        EXPECT_EQ(multi.path, "MULTI.BIN");
        EXPECT_EQ(multi.size, expected.size());
        // The extents are out of order on the disc: sector 30 comes first, then 25, then 28.
        // Sorting them by sector, or reading straight on from the first, would give the wrong
        // bytes.
        EXPECT_EQ(file_extents(multi), (std::vector<Extent>{{30, 4096}, {25, 2048}, {28, 3000}}));
        EXPECT_EQ(bytes_text(std::get<std::vector<std::uint8_t>>(read_image_file(image, multi))),
                  expected);

        // Streamed in pieces that cross the extents' ends, and from a seek into the last one.
        auto stream = image_file_stream(image, multi);
        std::vector<std::uint8_t> buffer(1500);
        std::string streamed;
        // A count of zero both marks the end and stops the loop; an error would make std::get
        // throw.
        while (auto count = std::get<std::size_t>(stream.read(buffer)))
            streamed.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
        EXPECT_EQ(streamed, expected);
        // The second extent covers bytes 4096 to 6143, so 144 bytes are left in it from 6000. The
        // read stops there although the buffer has room for 1500.
        stream.seek(6000, SeekFrom::Start);
        auto count = std::get<std::size_t>(stream.read(buffer));
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count)),
                  expected.substr(6000, 144));
        // Bytes 4000 to 6999 touch all three extents: 96 from the first, the whole 2048 of the
        // second and 856 from the third. Unlike a stream read, this returns the full range in one
        // call.
        EXPECT_EQ(bytes_text(std::get<std::vector<std::uint8_t>>(
                      read_image_file_range(image, multi, 4000, 3000))),
                  expected.substr(4000, 3000));

        auto destination = temp / "program" / "game";
        // Both passes unpack into the same folder, so the result of the first is removed;
        // otherwise its files could hide a failure of the second.
        std::filesystem::remove_all(destination);
        ASSERT_EQ(unpack_disc_image(
                      path, destination, [](auto, auto) {}, finish_nothing()),
                  std::nullopt);
        EXPECT_EQ(read_file(destination / "MULTI.BIN"), expected);
        EXPECT_EQ(read_file(destination / "Z.TXT"), read_file(temp / "extracted" / "Z.TXT"));
    }
}

TEST(DiscImage, OverlappingFoldersDamageTheImageAfterReadingItOnceAtMost) {
    TempFolder temp;
    // The same crafted layout at two sizes: what is read grows with the image, not with the
    // number of folders times their claimed length.
    for (unsigned sectors : {2048u, 8192u}) {
        SCOPED_TRACE(sectors);
        auto path = temp / fmt::format("overlap-{}.iso", sectors);
        ASSERT_EQ(run(tool(fmt::format("overlap {} 400 {}", quote(path), sectors))).status, 0);
        auto image = open_or_fail(path);
        // The counter is a running total, so only the difference across the call tells what this
        // listing read.
        auto before = bytes_read_so_far();
        auto listed = list_image_files_checked(image);
        auto read = bytes_read_so_far() - before;
        ASSERT_TRUE(std::holds_alternative<std::string>(listed));
        EXPECT_EQ(std::get<std::string>(listed), "its folders overlap at sector 29");
        // With 400 folders claiming the same sectors, reading each one in full would go far beyond
        // the image's size. The bound holds only if the overlap is noticed on the way.
        EXPECT_LE(read, std::filesystem::file_size(path));
        // The unchecked listing has no way to report damage and returns nothing at all, not the
        // entries found up to then.
        EXPECT_TRUE(list_image_files(image).empty());

        auto destination = temp / "program" / "game";
        auto unpacked = unpack_disc_image(
            path, destination, [](auto, auto) {}, finish_nothing());
        EXPECT_EQ(unpacked, fmt::format("The disc couldn't be unpacked into {}: the disc image is "
                                        "damaged: its folders overlap at sector 29",
                                        destination.string()));
        EXPECT_FALSE(std::filesystem::exists(destination));
    }
}

TEST(DiscImage, CueSheetsNameOnlyPlainFilesInTheirOwnFolder) {
    TempFolder temp;
    write_file(temp / "tree" / "ONE.TXT", "1");
    make_iso(temp / "tree", temp / "outside.iso");
    auto folder = temp / "cd";
    std::filesystem::create_directories(folder / "sub");
    std::filesystem::copy_file(temp / "outside.iso", folder / "sub" / "GAME.bin");
    ASSERT_EQ(::mkfifo((folder / "pipe.bin").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "LOOP.img").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero.bin");
    std::filesystem::create_symlink("/dev/tty", folder / "tty.bin");
    std::filesystem::create_directories(folder / "folder.bin");
    write_file(folder / "LOOP.ccd", "[CloneCD]\n");

    // The two refusals name different files. A path that leads outside is reported against the
    // sheet, before any data file is considered; a file of the wrong kind is reported under its
    // own name.
    auto outside = fmt::format("{} can't be opened: it names a data file outside its folder",
                               (folder / "GAME.cue").string());
    auto not_plain = [&](const char* name) {
        return fmt::format("{} can't be opened: it isn't a regular file", (folder / name).string());
    };
    // The check is on the written path, so drive letters, network shares and backslashes are
    // refused or split on this platform too. "sub//GAME.bin" is refused for its empty part
    // although the file exists. The last two show that a subfolder is allowed, with either slash
    // and in any case.
    struct Case {
        std::string cue;
        std::string expected; // empty when the image opens
    } cases[] = {
        {"FILE \"pipe.bin\" BINARY\n", not_plain("pipe.bin")},
        {"FILE \"zero.bin\" BINARY\n", not_plain("zero.bin")},
        {"FILE \"tty.bin\" BINARY\n", not_plain("tty.bin")},
        {"FILE \"folder.bin\" BINARY\n", not_plain("folder.bin")},
        {"FILE \"" + (temp / "outside.iso").string() + "\" BINARY\n", outside},
        {"FILE \"/etc/passwd\" BINARY\n", outside},
        {"FILE \"../outside.iso\" BINARY\n", outside},
        {"FILE \"..\\outside.iso\" BINARY\n", outside},
        {"FILE \"sub/../../outside.iso\" BINARY\n", outside},
        {"FILE \"C:\\images\\outside.iso\" BINARY\n", outside},
        {"FILE \"\\\\server\\share\\outside.iso\" BINARY\n", outside},
        {"FILE \"sub//GAME.bin\" BINARY\n", outside},
        {"FILE \"\" BINARY\n", outside},
        {"FILE \"sub/GAME.bin\" BINARY\n", ""},
        {"FILE \"sub\\game.BIN\" BINARY\n", ""},
    };
    // Opening a pipe for reading would wait for a writer for ever.
    ::alarm(60);
    // If a call does wait on a pipe, the alarm set above ends the process after 60 seconds, so the
    // run fails instead of hanging. It is cancelled after the last check.
    for (const auto& c : cases) {
        write_file(folder / "GAME.cue", c.cue);
        auto opened = open_disc_image(folder / "GAME.cue");
        if (c.expected.empty()) {
            EXPECT_TRUE(std::holds_alternative<DiscImage>(opened)) << c.cue;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::string>(opened)) << c.cue;
        EXPECT_EQ(std::get<std::string>(opened), c.expected) << c.cue;
    }
    // A .ccd whose .img is a pipe, and a folder of such companions, refuse as quickly.
    EXPECT_EQ(std::get<std::string>(open_disc_image(folder / "LOOP.ccd")), not_plain("LOOP.img"));
    // The last case left a sheet that opens a good image, so it is rewritten to name the pipe. Now
    // neither sheet in the folder opens, no plain image stands beside them, and the good one in
    // "sub" isn't searched for.
    write_file(folder / "GAME.cue", "FILE \"pipe.bin\" BINARY\n");
    EXPECT_EQ(find_image_in_folder(folder), std::nullopt);
    ::alarm(0);
}
