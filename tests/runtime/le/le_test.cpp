/*
 * Tests the LE parser on small files that write_le builds in memory and on one program made by a
 * real linker. Most tests start from two_objects, change the spec before it is written or the
 * bytes afterwards, and read the loaded image at guest addresses. The LeLayout filled in by
 * write_le says where each table landed, so a test can damage one field and leave the rest valid.
 * The last test compares a whole LE image with a PE file of the same program.
 */
#include "le/le.h"
#include "le_writer.h"
#include "pe/pe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace recomp {
namespace {

using test::encode;
using test::LeFixup;
using test::LeLayout;
using test::LeObjectSpec;
using test::LePage;
using test::LeSpec;
using test::write_le;

constexpr uint32_t code_flags = 0x2000 | 0x0004; // 32-bit, executable
constexpr uint32_t data16_flags = 0x0000;        // 16-bit data

std::vector<uint8_t> filled(size_t length, uint8_t value) { return std::vector<uint8_t>(length, value); }

// A 32-bit code object of two pages and a 16-bit data object of one, like a DOS-extender
// program with a real-mode helper segment.
LeSpec two_objects(std::vector<uint8_t> fixups_of_first_page = {})
{
    // Each page has its own fill byte, so a dword read from the image tells which page it came
    // from. Object numbers in fixups and in esp_object count from 1, so 2 is the data object.
    LeSpec spec;
    LeObjectSpec code;
    code.virtual_size = 0x2000;
    code.base = 0x10000;
    code.flags = code_flags;
    code.pages = { { filled(0x1000, 0xAA), std::move(fixups_of_first_page) }, { filled(0x1000, 0xBB), {} } };
    LeObjectSpec data;
    // The data object is larger in memory than in the file: 0x1800 bytes against 0x800. The rest
    // has to load as zero.
    data.virtual_size = 0x1800;
    data.base = 0x30000;
    data.flags = data16_flags;
    data.pages = { { filled(0x800, 0xCC), {} } };
    spec.objects = { code, data };
    spec.eip = 0x123;
    spec.esp_object = 2;
    spec.esp = 0x1700;
    return spec;
}

// The address has to lie inside the image, since the result is dereferenced unchecked.
uint32_t u32_at(GuestImage const& image, uint32_t address) { return *image.read_u32(address); }

uint16_t u16_at(GuestImage const& image, uint32_t address)
{
    // Guest addresses start at the image base while bytes starts at 0, so the base comes off
    // first. The two bytes are joined low byte first.
    uint32_t at = address - image.base;
    return uint16_t(image.bytes[at] | image.bytes[at + 1] << 8);
}

TEST(ParseLe, PlacesTheLowestObjectAtTheImageBase)
{
    // The lowest object moves from 0x10000 to 0x1000000, and the others keep their distance from
    // it: the data object at 0x30000 is 0x20000 higher and lands at 0x1020000.
    auto image = parse_le(write_le(two_objects()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->base, 0x1000000u);
    ASSERT_EQ(image->sections.size(), 2u);
    EXPECT_EQ(image->sections[0].start, 0x1000000u);
    EXPECT_EQ(image->sections[0].end, 0x1002000u);
    EXPECT_TRUE(image->sections[0].executable);
    EXPECT_EQ(image->sections[1].start, 0x1020000u);
    EXPECT_EQ(image->sections[1].end, 0x1021800u);
    EXPECT_FALSE(image->sections[1].executable);
    // The image runs to the largest object end: virtual size or the pages, whichever is larger.
    EXPECT_EQ(image->bytes.size(), 0x21800u);
    // Only the 16-bit data object gets a selector; the 32-bit code object has none.
    ASSERT_EQ(image->selectors.size(), 1u);
    EXPECT_EQ(image->selectors[0].selector, 0x1010);
    EXPECT_EQ(image->selectors[0].base, 0x1020000u);
    // Entry and stack pointer are offsets in their objects: 0x1000000 + 0x123, and 0x1020000 +
    // 0x1700 for the stack in object 2.
    EXPECT_EQ(image->entry, 0x1000123u);
    EXPECT_EQ(image->initial_stack_pointer, 0x1021700u);
    EXPECT_FALSE(image->is_dll);
    EXPECT_TRUE(image->exports.empty());
    EXPECT_TRUE(image->imports.empty());
    EXPECT_EQ(u32_at(*image, 0x1000000), 0xAAAAAAAAu);
    EXPECT_EQ(u32_at(*image, 0x1001FFC), 0xBBBBBBBBu);
    // The last dword of the 0x800 bytes in the file, followed by the first one that only memory
    // has.
    EXPECT_EQ(u32_at(*image, 0x10207FC), 0xCCCCCCCCu);
    EXPECT_EQ(u32_at(*image, 0x1020800), 0u);

    // parse_image gets there too, once the PE parser has declined.
    auto through_image = parse_image(write_le(two_objects()));
    ASSERT_TRUE(through_image);
    EXPECT_TRUE(through_image->bytes == image->bytes);
}

TEST(ParseLe, CopiesPagesAsTheMapAndTheLastPageSay)
{
    struct Case {
        char const* name;
        std::function<void(LeSpec&)> change;
        // Shortens the finished file, for states a spec can't express. Null leaves the file whole.
        std::function<void(std::vector<uint8_t>&)> cut;
        uint32_t address;
        uint32_t expected;
    };
    // The trailing 0xEE bytes keep the file long enough that only last_page_bytes can stop the
    // copy after 0x10 bytes. A module_page_count of 99 means that no page here is the last, so the
    // data page may copy up to the end of the file. Cutting 0x400 of its 0x800 bytes leaves the
    // dword at 0x3FC filled and the one at 0x400 zero.
    Case const cases[] = {
        { "page number 0 stays zero", [](LeSpec& s) { s.objects[0].pages[1].data.reset(); }, nullptr,
            0x1001000, 0 },
        { "the last page copies only its bytes",
            [](LeSpec& s) {
                s.last_page_bytes = 0x10;
                s.trailing = filled(0x100, 0xEE);
            },
            nullptr, 0x1020010, 0 },
        { "the last page's bytes are copied",
            [](LeSpec& s) {
                s.last_page_bytes = 0x10;
                s.trailing = filled(0x100, 0xEE);
            },
            nullptr, 0x102000C, 0xCCCCCCCC },
        { "another page copies what the file still holds",
            [](LeSpec& s) { s.module_page_count = 99; },
            [](std::vector<uint8_t>& file) { file.resize(file.size() - 0x400); }, 0x10203FC,
            0xCCCCCCCC },
        { "past the end of the file the page stays zero",
            [](LeSpec& s) { s.module_page_count = 99; },
            [](std::vector<uint8_t>& file) { file.resize(file.size() - 0x400); }, 0x1020400, 0 },
    };
    for (auto const& test : cases) {
        // A new spec for every case, so no change carries over to the next.
        auto spec = two_objects();
        test.change(spec);
        auto file = write_le(spec);
        if (test.cut)
            test.cut(file);
        auto image = parse_le(file);
        ASSERT_TRUE(image) << test.name;
        EXPECT_EQ(u32_at(*image, test.address), test.expected) << test.name;
    }
}

struct KindCase {
    char const* name;
    LeFixup fixup;
    std::vector<uint8_t> expected; // the six bytes from the site on
    // Whether the site has to appear in relocation_sites. In the cases below this holds for kinds
    // 6 and 7, which store a full 32-bit address, and not for self-relative or 16-bit values.
    bool listed;
};

TEST(ParseLe, AppliesEachFixupKind)
{
    // A patched dword, low byte first, then two fill bytes that show the patch wrote no further.
    auto const bytes32 = [](uint32_t value) {
        return std::vector<uint8_t> { uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
            uint8_t(value >> 24), 0xAA, 0xAA };
    };
    std::vector<uint8_t> const untouched(6, 0xAA);
    // A fixup gives kind, target flags, sites, object, offset and additive. In the flags 0x10
    // means a 32-bit offset, 0x40 a 16-bit object number, 0x04 an additive and 0x20 makes that 32
    // bits wide. So 0x34 with offset 0x10 and additive 0x10000 gives 0x1010010. A self-relative
    // value counts from the end of the field: 0x1000200 - (0x1000100 + 4) = 0xFC. A selector for a
    // 32-bit object is written as 0, but a 16:16 pointer to one is left alone.
    KindCase const cases[] = {
        { "32-bit offset", { 7, 0x10, { 0x100 }, 1, 0x200 }, bytes32(0x1000200), true },
        { "32-bit offset, alias flag ignored", { 0x17, 0x10, { 0x100 }, 1, 0x200 },
            bytes32(0x1000200), true },
        { "32-bit offset from a 16-bit target offset", { 7, 0x00, { 0x100 }, 1, 0x1234 },
            bytes32(0x1001234), true },
        { "32-bit offset, 16-bit object number", { 7, 0x50, { 0x100 }, 2, 0x20 },
            bytes32(0x1020020), true },
        { "32-bit offset, 16-bit additive", { 7, 0x14, { 0x100 }, 1, 0x10, 0x5 }, bytes32(0x1000015),
            true },
        { "32-bit offset, 32-bit additive", { 7, 0x34, { 0x100 }, 1, 0x10, 0x10000 },
            bytes32(0x1010010), true },
        { "16:32 pointer leaves the selector half", { 6, 0x10, { 0x100 }, 2, 0x44 },
            bytes32(0x1020044), true },
        { "self-relative", { 8, 0x10, { 0x100 }, 1, 0x200 }, bytes32(0xFC), false },
        { "16-bit offset", { 5, 0x10, { 0x100 }, 2, 0x34 }, { 0x34, 0x00, 0xAA, 0xAA, 0xAA, 0xAA },
            false },
        { "selector of a 16-bit object", { 2, 0x00, { 0x100 }, 2 }, { 0x10, 0x10, 0xAA, 0xAA, 0xAA, 0xAA },
            false },
        { "selector of a 32-bit object", { 2, 0x00, { 0x100 }, 1 }, { 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0xAA },
            false },
        { "16:16 pointer to a 16-bit object", { 3, 0x00, { 0x100 }, 2, 0x40 },
            { 0x40, 0x00, 0x10, 0x10, 0xAA, 0xAA }, false },
        { "16:16 pointer to a 32-bit object", { 3, 0x00, { 0x100 }, 1, 0x40 }, untouched, false },
        { "kind 0 ignored", { 0, 0x10, { 0x100 }, 1, 0x200 }, untouched, false },
        { "kind 4 ignored", { 4, 0x10, { 0x100 }, 1, 0x200 }, untouched, false },
        { "kind 15 ignored", { 15, 0x10, { 0x100 }, 1, 0x200 }, untouched, false },
    };
    for (auto const& test : cases) {
        auto image = parse_le(write_le(two_objects(encode(test.fixup))));
        ASSERT_TRUE(image) << test.name;
        // Six bytes cover the widest kind, the 16:32 pointer, so a write to its selector half
        // would be seen.
        std::vector<uint8_t> got(image->bytes.begin() + 0x100, image->bytes.begin() + 0x106);
        EXPECT_EQ(got, test.expected) << test.name;
        EXPECT_EQ(image->relocation_sites,
            test.listed ? std::vector<uint32_t> { 0x1000100 } : std::vector<uint32_t> {})
            << test.name;
    }
}

TEST(ParseLe, SourceListsPatchEverySiteAndListEachOnce)
{
    // Kind 0x27 is kind 7 with the source list flag 0x20, so one record patches three sites. They
    // are out of order, and the second record hits 0x20 again, which tests both the sorting and
    // the removal of duplicates.
    std::vector<LeFixup> fixups = {
        { 0x27, 0x10, { 0x30, 0x10, 0x20 }, 1, 0x400 },
        { 7, 0x10, { 0x20 }, 2, 0x8 },
    };
    auto image = parse_le(write_le(two_objects(encode(fixups))));
    ASSERT_TRUE(image);
    EXPECT_EQ(u32_at(*image, 0x1000010), 0x1000400u);
    EXPECT_EQ(u32_at(*image, 0x1000030), 0x1000400u);
    EXPECT_EQ(u32_at(*image, 0x1000020), 0x1020008u); // the later record wins
    EXPECT_EQ(image->relocation_sites, (std::vector<uint32_t> { 0x1000010, 0x1000020, 0x1000030 }));
}

TEST(ParseLe, SkipsSitesOutsideTheImage)
{
    // Two bytes before the first page is 0xFFFFFE, below the image, so nothing is written or
    // listed for it.
    auto spec = two_objects(encode(LeFixup { 7, 0x10, { -2 }, 1, 0x10 }));
    // A dword that crosses into the second page, fixed up from the second page's records.
    spec.objects[0].pages[1].fixups = encode(LeFixup { 7, 0x10, { -2 }, 1, 0x20 });
    // The data object's last bytes: a two-byte kind still needs four bytes in the image.
    spec.objects[1].pages[0].fixups = encode(LeFixup { 5, 0x10, { 0x17FE }, 1, 0x30 });
    auto image = parse_le(write_le(spec));
    ASSERT_TRUE(image);
    // The site is 0x1001000 - 2, below its own page but still inside the image, so it is patched
    // across the page border.
    EXPECT_EQ(u32_at(*image, 0x1000FFE), 0x1000020u);
    // The site 0x10217FE has two bytes left before the image ends at 0x1021800. The value would
    // fit, but the four byte rule skips it.
    EXPECT_EQ(u16_at(*image, 0x10217FE), 0);
    EXPECT_EQ(image->relocation_sites, (std::vector<uint32_t> { 0x1000FFE }));
}

// One way to break a good file, in the spec before writing, in the bytes after it, or both. A hook
// left null is skipped.
struct Rejection {
    char const* name;
    std::function<void(LeSpec&)> change_spec;
    std::function<void(std::vector<uint8_t>&, LeLayout const&)> change_file;
};

TEST(ParseLe, RejectsWhatItCannotLoad)
{
    auto const put32 = [](std::vector<uint8_t>& file, uint32_t at, uint32_t value) {
        test::le_put32(file, at, value);
    };
    // Offsets added to layout.header are fields of the LE header. Several values are chosen to
    // overflow 32-bit arithmetic: 0x10000000 objects of 24 bytes need 0x180000000 bytes, and a
    // page size of 0x80000000 puts the end of the second page at 4 GiB. The header cut at 0x83
    // loses the last byte of the field at 0x80. The page map case clears both the map offset and
    // the object's first index, because map entries count from 1 and index 0 would lie before the
    // map.
    Rejection const cases[] = {
        { "an imported target", [](LeSpec& s) { s.objects[0].pages[0].fixups = encode(LeFixup { 7, 0x11, { 0 }, 1, 0 }); } },
        { "an entry-table target", [](LeSpec& s) { s.objects[0].pages[0].fixups = encode(LeFixup { 7, 0x13, { 0 }, 1, 0 }); } },
        { "target object 0", [](LeSpec& s) { s.objects[0].pages[0].fixups = encode(LeFixup { 7, 0x10, { 0 }, 0, 0 }); } },
        { "target object past the count", [](LeSpec& s) { s.objects[0].pages[0].fixups = encode(LeFixup { 7, 0x10, { 0 }, 3, 0 }); } },
        { "EIP object 0", [](LeSpec& s) { s.eip_object = 0; } },
        { "ESP object past the count", [](LeSpec& s) { s.esp_object = 3; } },
        { "no objects", [](LeSpec& s) { s.objects.clear(); } },
        { "no MZ", nullptr, [](auto& f, auto const&) { f[0] = 'X'; } },
        { "no LE", nullptr, [](auto& f, auto const& layout) { f[layout.header + 1] = 'X'; } },
        { "header cut short", nullptr, [](auto& f, auto const& layout) { f.resize(layout.header + 0x83); } },
        { "object table past the end", nullptr,
            [=](auto& f, auto const& layout) { put32(f, layout.header + 0x44, 0x10000000); } },
        { "page map entry past the end", [](LeSpec& s) { s.objects[1].page_table_index = 0x1000000; } },
        { "page map index 0 before the map", nullptr,
            [=](auto& f, auto const& layout) { put32(f, layout.header + 0x48, 0); put32(f, layout.object_table + 12, 0); } },
        { "page position past the end", nullptr,
            [=](auto& f, auto const& layout) { put32(f, layout.header + 0x80, uint32_t(f.size()) + 1); } },
        { "fixup page table past the end", nullptr,
            [=](auto& f, auto const& layout) { put32(f, layout.header + 0x68, 0xFFFFFF00); } },
        { "fixup record running past the end",
            [](LeSpec& s) { s.objects[0].pages[0].fixups = encode(LeFixup { 7, 0x10, { 0 }, 1, 0 }); },
            [=](auto& f, auto const& layout) { put32(f, layout.fixup_page_table + 4, 0x7FFFFFFF); } },
        // Broken files that would otherwise write outside the image or the guest space.
        { "last page running past the image",
            [](LeSpec& s) {
                // The last page claims one byte more than the object's 0x1000. The trailing bytes
                // make sure the file could supply it, so the rejection can't come from a short
                // file.
                s.objects[1].virtual_size = 0x1000;
                s.last_page_bytes = 0x1001;
                s.trailing = filled(0x2000, 1);
            } },
        { "object reaching the guest heap", [](LeSpec& s) { s.objects[1].virtual_size = 0x20000000; } },
        { "pages reaching past 4 GiB", nullptr,
            [=](auto& f, auto const& layout) { put32(f, layout.header + 0x28, 0x80000000); } },
        { "objects spread over 4 GiB", [](LeSpec& s) { s.objects[1].base = 0xFFFFF000; s.objects[0].base = 0; } },
    };
    for (auto const& test : cases) {
        auto spec = two_objects();
        if (test.change_spec)
            test.change_spec(spec);
        LeLayout layout;
        // The layout is filled in while writing, so it describes the file before change_file
        // damages it.
        auto file = write_le(spec, &layout);
        if (test.change_file)
            test.change_file(file, layout);
        EXPECT_FALSE(parse_le(file)) << test.name;
        // The general entry point has to refuse the file as well, not hand back an image that the
        // LE parser declined.
        EXPECT_FALSE(parse_image(file)) << test.name;
    }
}

TEST(ParseLe, EveryTruncationIsSafeAndCutsBeforeThePagesReject)
{
    // A source list and a record with a 16-bit object number give the fixup data records of
    // different lengths, so the cuts fall inside both.
    auto spec = two_objects(encode(std::vector<LeFixup> {
        { 0x27, 0x10, { 0x30, 0x10, 0x20 }, 1, 0x400 }, { 2, 0x40, { 0x40 }, 2 } }));
    LeLayout layout;
    auto const file = write_le(spec, &layout);
    // Every length is tried through the headers, the tables and the first 64 bytes of page data.
    // After that the step is 509, which keeps the test short and puts the cuts at varying places
    // in the pages.
    for (size_t length = 0; length < file.size(); length += length < layout.data_pages + 64 ? 1 : 509) {
        // The copy is exactly as long as the cut, so any read past it is out of bounds and not
        // hidden by the rest of the file.
        std::vector<uint8_t> cut(file.begin(), file.begin() + length);
        auto image = parse_le(cut);
        // From the first page on, either result is accepted; the parser only has to return.
        if (length < layout.data_pages)
            EXPECT_FALSE(image) << length;
    }
}

std::vector<uint8_t> read_fixture(std::string const& name)
{
    // Opened as binary so that no byte is translated. A missing file fails the expectation below
    // and gives an empty vector.
    std::ifstream in(std::string(LE_FIXTURE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

TEST(ParseLe, ReproducesTheLinkerAtTheImageBase)
{
    auto le = parse_le(read_fixture("le_program.le"));
    auto anchor = parse_pe(read_fixture("le_anchor.exe"));
    ASSERT_TRUE(le && anchor);
    // The byte comparison needs both images at the same addresses, because the words that were
    // fixed up hold absolute addresses.
    ASSERT_EQ(anchor->sections.front().start, 0x1000000u);
    EXPECT_EQ(le->entry, anchor->entry);

    // Every object holds the bytes the linker put at its addresses, fixed-up words included.
    ASSERT_EQ(le->sections.size() + 1, anchor->sections.size()); // all but .reloc
    // Counts the bytes compared, so that empty sections can't let the test pass without checking
    // anything.
    size_t compared = 0;
    for (size_t i = 0; i < le->sections.size(); ++i) {
        auto const& section = le->sections[i];
        EXPECT_EQ(section.start, anchor->sections[i].start) << i;
        EXPECT_EQ(section.executable, anchor->sections[i].executable) << i;
        for (uint32_t address = section.start; address < section.end; ++address) {
            // The PE image may begin below its first section, so each image takes off its own
            // base.
            uint8_t expected = anchor->bytes[address - anchor->base];
            ASSERT_EQ(le->bytes[address - le->base], expected) << std::hex << address;
            ++compared;
        }
    }
    EXPECT_GT(compared, 0x1000u);

    // The linker's HIGHLOW sites are the kind-7 sites, each listed once, the straddling one too.
    auto sites = anchor->relocation_sites;
    // The parser lists its sites in ascending order, so the linker's are sorted before the two are
    // compared.
    std::sort(sites.begin(), sites.end());
    EXPECT_EQ(le->relocation_sites, sites);
    // The dword at 0x1002FFE runs to 0x1003001 and so crosses the page border at 0x1003000. This
    // makes sure the fixture really holds such a site.
    EXPECT_NE(std::find(sites.begin(), sites.end(), 0x1002FFEu), sites.end());
}

} // namespace
} // namespace recomp
