/*
 * Checks the PE parser, rebasing and address queries in three ways: linker-made files are compared
 * with the output of other readers, such files are altered at chosen header fields, and small
 * hand-built files carry odd or forged tables. A parsed image is turned into a text listing, so
 * that most of a result compares as one string. Header fields are reached from the offset stored
 * at 0x3C in the file, which the tests look up because it depends on the linker. Each test parses
 * its own copies, so the tests can run in any order.
 */
#include "pe/byte_reader.h"
#include "pe/pe.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace recomp {
namespace {

// A missing fixture records a failure but still returns, with an empty vector.
std::vector<uint8_t> read_fixture(std::string const& name)
{
    std::ifstream in(std::string(PE_FIXTURE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::string read_text_fixture(std::string const& name)
{
    auto bytes = read_fixture(name);
    return { bytes.begin(), bytes.end() };
}

// The image in the listing format of pe_oracle.py.
std::string describe(GuestImage const& image)
{
    std::string text = fmt::format("base {:#x}\nentry {:#x}\ndll {}\n", image.base, image.entry,
        image.is_dll ? 1 : 0);
    for (auto const& section : image.sections) {
        text += fmt::format("section {:#x} {:#x} {}\n", section.start, section.end,
            section.executable ? 1 : 0);
    }
    // Sorting works on a copy, since the image is const. Ordinal order makes the listing
    // independent of the order in which the parser found the exports.
    auto exports = image.exports;
    std::sort(exports.begin(), exports.end(),
        [](auto const& a, auto const& b) { return a.ordinal < b.ordinal; });
    for (auto const& entry : exports) {
        text += fmt::format("export {} {} {:#x}\n", entry.ordinal, entry.name.value_or("-"),
            entry.address);
    }
    for (auto const& entry : image.imports) {
        // An import without a name is shown by its ordinal, as in "#17".
        std::string what = entry.name ? *entry.name : fmt::format("#{}", entry.ordinal);
        text += fmt::format("import {}!{} {:#x}\n", entry.dll, what, entry.slot);
    }
    for (uint32_t site : image.relocation_sites)
        text += fmt::format("reloc {:#x}\n", site);
    return text;
}

// The optional is dereferenced without a test, so all four bytes at the offset must lie inside the
// file.
uint32_t file_u32(std::vector<uint8_t> const& file, uint64_t offset)
{
    return *ByteReader(file).u32(offset);
}

// There is no bounds check: the vector must already be long enough, as storing doesn't grow it.
void put_u16(std::vector<uint8_t>& file, uint64_t offset, uint16_t value)
{
    store_u16(file.data() + offset, value);
}

void put_u32(std::vector<uint8_t>& file, uint64_t offset, uint32_t value)
{
    store_u32(file.data() + offset, value);
}

// Every name here needs three companion fixtures, ending in .pefile.txt, .image and .readobj.txt.
char const* const real_files[] = {
    "mingw_dll.dll",
    "mingw_exe.exe",
    "lld_dll.dll",
    "lld_exe.exe",
};

TEST(ParsePe, RealFilesMatchPefile)
{
    for (char const* name : real_files) {
        auto file = read_fixture(name);
        auto image = parse_pe(file);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(describe(*image), read_text_fixture(std::string(name) + ".pefile.txt")) << name;
        // pefile maps the whole first page of the file as headers; the loader takes only
        // SizeOfHeaders bytes and leaves the rest of that page zero. From the first section
        // on, the two images must agree byte for byte.
        auto const mapped = read_fixture(std::string(name) + ".image");
        // Equal sizes are required before the loop, which uses one index for both images.
        ASSERT_EQ(image->bytes.size(), mapped.size()) << name;
        uint32_t const l = file_u32(file, 0x3C);
        uint32_t const headers_size = file_u32(file, l + 0x54);
        // Section starts are guest addresses; taking off the base gives an offset into the image
        // bytes.
        uint32_t const first_section = image->sections.front().start - image->base;
        for (size_t i = 0; i < image->bytes.size(); ++i) {
            // With headers of 0x400 bytes and a first section at 0x1000, bytes below 0x400 come
            // from the file, 0x400 to 0xFFF must be zero, and the rest comes from the mapped
            // image.
            uint8_t expected = i < headers_size ? file[i] : i < first_section ? 0 : mapped[i];
            ASSERT_EQ(image->bytes[i], expected) << name << " byte " << i;
        }
        // llvm-readobj, a second reader, agrees on the tables.
        std::string const listing = describe(*image);
        // The listing is cut at its first export or import line. A text that isn't found gives
        // npos, the largest value, so min picks the one that exists, and adding 1 steps over the
        // line break.
        EXPECT_EQ(listing.substr(std::min(listing.find("\nexport"), listing.find("\nimport")) + 1),
            read_text_fixture(std::string(name) + ".readobj.txt"))
            << name;
        // The stack pointer and the selectors must keep their empty values for a PE file.
        EXPECT_EQ(image->initial_stack_pointer, 0u) << name;
        EXPECT_TRUE(image->selectors.empty()) << name;
    }
}

TEST(ParsePe, ParseImageTakesPeFilesAsPe)
{
    auto file = read_fixture("mingw_exe.exe");
    auto image = parse_image(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(describe(*image), describe(*parse_pe(file)));
}

// The same DLL linked at two bases: rebasing the first to the second's base gives the second,
// apart from the headers, the relocation table itself and link time stamps.
TEST(RebaseImage, ReproducesTheLinkerAtAnotherBase)
{
    for (std::string toolchain : { "mingw", "lld" }) {
        auto first_file = read_fixture(toolchain + "_dll.dll");
        auto second_file = read_fixture(toolchain + "_dll_moved.dll");
        auto image = parse_pe(first_file);
        auto moved = parse_pe(second_file);
        ASSERT_TRUE(image && moved) << toolchain;
        // With equal bases the rebase would change nothing and the comparison would prove nothing.
        ASSERT_NE(image->base, moved->base);
        rebase_image(*image, moved->base);
        EXPECT_EQ(describe(*image), describe(*moved)) << toolchain;
        ASSERT_EQ(image->bytes.size(), moved->bytes.size());

        // These header offsets hold the directory entries for exports at 0x78, relocations at 0xA0
        // and debug data at 0xA8, each an RVA followed by a size.
        uint32_t const l = file_u32(second_file, 0x3C);
        uint32_t const headers_size = file_u32(second_file, l + 0x54);
        uint32_t const export_rva = file_u32(second_file, l + 0x78);
        uint32_t const reloc_rva = file_u32(second_file, l + 0xA0);
        uint32_t const reloc_size = file_u32(second_file, l + 0xA4);
        uint32_t const debug_rva = file_u32(second_file, l + 0xA8);
        uint32_t const debug_size = file_u32(second_file, l + 0xAC);
        size_t differing = 0;
        for (size_t i = headers_size; i < image->bytes.size(); ++i) {
            // The index runs over the mapped image, so it is itself an RVA and compares directly
            // with the directory values. The export directory keeps its time stamp in bytes 4 to
            // 7.
            bool const in_relocations = i >= reloc_rva && i < reloc_rva + reloc_size;
            bool const in_export_stamp = i >= export_rva + 4 && i < export_rva + 8;
            // lld's reproducible-build entry of the debug directory stamps a content hash.
            bool const in_debug_stamps = i >= debug_rva && i < debug_rva + debug_size
                && (i - debug_rva) % 28 >= 4 && (i - debug_rva) % 28 < 8;
            if (!in_relocations && !in_export_stamp && !in_debug_stamps
                && image->bytes[i] != moved->bytes[i])
                ++differing;
        }
        EXPECT_EQ(differing, 0u) << toolchain;
    }
}

struct RebaseCase {
    char const* name;
    uint32_t site;
    bool patched;
};

TEST(RebaseImage, PatchesOnlySitesWhoseWordLiesInTheImage)
{
    // The image is 64 bytes long. A word at offset 60 fills bytes 60 to 63 and fits, while one at
    // 61 would need byte 64.
    RebaseCase const cases[] = {
        { "first word", 0x400000, true },
        { "last whole word", 0x400000 + 60, true },
        { "word cut by the end", 0x400000 + 61, false },
        { "just past the end", 0x400000 + 64, false },
        { "below the base, wrapping to near 2^32", 0x400000 - 4, false },
        { "far above", 0xFFFFFFFC, false },
    };
    for (auto const& test : cases) {
        GuestImage image;
        image.base = 0x400000;
        image.bytes.assign(64, 0x11);
        image.relocation_sites = { test.site };
        image.entry = 0x400010;
        // The section lies beyond the 64 bytes on purpose: its addresses are moved as plain
        // numbers, without any look at the image's contents.
        image.sections = { { 0x401000, 0x402000, true } };
        image.imports = { { "kernel32.dll", "GetTickCount", 0x400020, 0 } };
        image.exports = { { "f", 0x400030, 1 } };
        rebase_image(image, 0x500000);
        // The subtraction wraps in 32 bits, so a site 4 below the base becomes offset 0xFFFFFFFC.
        // The 64-bit type then keeps offset + 4 from wrapping back to 0.
        uint64_t const offset = uint32_t(test.site - 0x400000);
        for (size_t i = 0; i < image.bytes.size(); ++i) {
            bool const in_word = test.patched && i >= offset && i < offset + 4;
            // The word 0x11111111 plus the move of 0x100000 is 0x11211111. In little-endian order
            // just its third byte differs, now 0x21.
            uint8_t const expected = in_word ? (i == offset + 2 ? 0x21 : 0x11) : 0x11;
            ASSERT_EQ(image.bytes[i], expected) << test.name << " byte " << i;
        }
        EXPECT_EQ(image.base, 0x500000u);
        EXPECT_EQ(image.entry, 0x500010u);
        // The site list moves even where no word was patched. The sum is in 32 bits, so 0xFFFFFFFC
        // becomes 0x000FFFFC.
        EXPECT_EQ(image.relocation_sites[0], test.site + 0x100000) << test.name;
        EXPECT_EQ(image.sections[0].start, 0x501000u);
        EXPECT_EQ(image.sections[0].end, 0x502000u);
        EXPECT_EQ(image.imports[0].slot, 0x500020u);
        EXPECT_EQ(image.exports[0].address, 0x500030u);
    }
}

TEST(RebaseImage, KeepsAMissingEntryAndChangesNothingAtTheSameBase)
{
    auto file = read_fixture("mingw_dll.dll");
    auto image = parse_pe(file);
    ASSERT_TRUE(image);
    auto const before = describe(*image);
    auto const bytes = image->bytes;
    rebase_image(*image, image->base);
    EXPECT_EQ(describe(*image), before);
    EXPECT_TRUE(image->bytes == bytes);

    // An entry of 0 means that there is none. Moving it like other addresses would give 0x0FC00000
    // and make it look like a real entry.
    GuestImage no_entry;
    no_entry.base = 0x400000;
    rebase_image(no_entry, 0x10000000);
    EXPECT_EQ(no_entry.entry, 0u);
}

// The function gets the file to change, the offset of its PE header and the offset of its first
// section header. The lambdas leave the parameters they don't need unnamed.
struct Mutation {
    char const* name;
    std::function<void(std::vector<uint8_t>&, uint32_t l, uint64_t first_section)> change;
};

// Structural faults reject the whole file, whatever else it holds.
TEST(ParsePe, RejectsStructuralFaults)
{
    auto const original = read_fixture("mingw_exe.exe");
    // Several cases go just one step past a limit, such as 63 bytes where 64 are needed, or a raw
    // pointer one past the file size. A pointer exactly at the file size is accepted, as the
    // section test below shows.
    Mutation const mutations[] = {
        { "shorter than 64 bytes", [](auto& f, auto, auto) { f.resize(63); } },
        { "signature PF", [](auto& f, auto l, auto) { f[l + 1] = 'F'; } },
        { "signature without its zero bytes", [](auto& f, auto l, auto) { f[l + 2] = 1; } },
        { "x86-64 machine", [](auto& f, auto l, auto) { put_u16(f, l + 4, 0x8664); } },
        { "pointer to the header past the end", [](auto& f, auto, auto) { put_u32(f, 0x3C, 0xFFFFFFF0); } },
        { "headers end before the directories",
            [](auto& f, auto l, auto) {
                // The relocation directory's entry ends at header offset 0xA8, so this cuts its
                // last byte. The small header size and the section count of 0 keep other checks
                // from rejecting the file first.
                f.resize(l + 0xA7);
                put_u32(f, l + 0x54, 0x40);
                put_u16(f, l + 6, 0);
            } },
        { "headers larger than the image",
            [](auto& f, auto l, auto) { put_u32(f, l + 0x54, file_u32(f, l + 0x50) + 1); } },
        { "headers larger than the file",
            [](auto& f, auto l, auto) {
                // The image size is raised first, so the headers still fit in the image and exceed
                // the file alone.
                put_u32(f, l + 0x50, 0x100000);
                put_u32(f, l + 0x54, uint32_t(f.size()) + 1);
            } },
        { "section headers past the end", [](auto& f, auto l, auto) { put_u16(f, l + 6, 0xFFFF); } },
        { "raw data past the end",
            [](auto& f, auto, auto h) { put_u32(f, h + 20, uint32_t(f.size()) + 1); } },
        { "image reaching past the guest heap",
            [](auto& f, auto l, auto) { put_u32(f, l + 0x50, 0x20000001); } },
    };
    for (auto const& mutation : mutations) {
        auto file = original;
        // Both offsets are taken before the change, because a case may overwrite the pointer at
        // 0x3C.
        uint32_t const l = file_u32(file, 0x3C);
        // The 4-byte signature and the 20-byte file header make 0x18. The optional header follows,
        // with its length stored at 0x14, and after it come the section headers.
        uint64_t const first_section = l + 0x18 + *ByteReader(file).u16(l + 0x14);
        mutation.change(file, l, first_section);
        // Both entry points must refuse the file, so parse_image may not take a broken PE file for
        // another format.
        EXPECT_FALSE(parse_pe(file)) << mutation.name;
        EXPECT_FALSE(parse_image(file)) << mutation.name;
    }
}

TEST(ParsePe, CopiesSectionsAsFarAsTheFileGoes)
{
    auto file = read_fixture("mingw_exe.exe");
    uint32_t const l = file_u32(file, 0x3C);
    uint64_t const h = l + 0x18 + *ByteReader(file).u16(l + 0x14);
    // Within a section header the virtual size is at 8, the virtual address at 12, the raw size at
    // 16 and the raw pointer at 20.
    uint32_t const virtual_address = file_u32(file, h + 12);
    uint32_t const raw_size = file_u32(file, h + 16);
    uint32_t const image_base = file_u32(file, l + 0x34);

    struct Case {
        char const* name;
        uint32_t raw_pointer;
        uint32_t raw_size;
        size_t copied; // bytes taken from the file at raw_pointer
    };
    // A section may claim more bytes than the file has: starting 16 bytes before the end, it gets
    // those 16 and zeros after them. A raw pointer of 0 means no data, whatever the raw size says.
    Case const cases[] = {
        { "cut short by the end of the file", uint32_t(file.size() - 16), raw_size, 16 },
        { "starting exactly at the end", uint32_t(file.size()), raw_size, 0 },
        { "no raw data", file_u32(file, h + 20), 0, 0 },
        { "raw pointer 0", 0, raw_size, 0 },
    };
    for (auto const& test : cases) {
        auto changed = file;
        put_u32(changed, h + 20, test.raw_pointer);
        put_u32(changed, h + 16, test.raw_size);
        auto image = parse_pe(changed);
        ASSERT_TRUE(image) << test.name;
        // The loop covers the unchanged header's raw size in all cases, so with a raw size of 0 it
        // still checks that nothing was copied there.
        for (size_t i = 0; i < raw_size; ++i) {
            uint8_t expected = i < test.copied ? changed[test.raw_pointer + i] : 0;
            ASSERT_EQ(image->bytes[virtual_address + i], expected) << test.name << " byte " << i;
        }
        uint32_t const virtual_size = file_u32(changed, h + 8);
        EXPECT_EQ(image->sections[0].start, image_base + virtual_address) << test.name;
        // The end follows the larger of the two sizes in the header, not the count of bytes the
        // file could supply.
        EXPECT_EQ(image->sections[0].end,
            image_base + virtual_address + std::max(virtual_size, test.raw_size))
            << test.name;
    }
}

// A PE file whose headers cover the whole file, so the image is the file and the directories
// can point at tables anywhere in it.
class FlatPe {
public:
    static constexpr uint32_t l = 0x40;
    static constexpr uint32_t image_base = 0x400000;

    // Writes just the fields the tests need: signature, i386 machine, optional header length,
    // base, image size and header size. The section count stays 0. An offset in the vector is
    // therefore also an RVA, so 0x700 stands for guest address 0x400700.
    FlatPe()
        : bytes(0x1000, 0)
    {
        put_u32(bytes, 0x3C, l);
        put_u32(bytes, l, 0x4550);
        put_u16(bytes, l + 4, 0x014C);
        put_u16(bytes, l + 0x14, 0xE0);
        put_u32(bytes, l + 0x34, image_base);
        put_u32(bytes, l + 0x50, uint32_t(bytes.size()));
        put_u32(bytes, l + 0x54, uint32_t(bytes.size()));
    }

    // The offset counts from the PE header: 0x78 for exports, 0x80 for imports, 0xA0 for
    // relocations.
    void directory(uint32_t offset, uint32_t rva, uint32_t size)
    {
        put_u32(bytes, l + offset, rva);
        put_u32(bytes, l + offset + 4, size);
    }
    // No terminating zero is copied. The buffer starts as zeros, so one follows unless the text
    // reaches the buffer's end or other data.
    void text(uint32_t at, std::string const& value) { std::memcpy(&bytes[at], value.data(), value.size()); }
    void u16(uint32_t at, uint16_t value) { put_u16(bytes, at, value); }
    void u32(uint32_t at, uint32_t value) { put_u32(bytes, at, value); }
    void u8(uint32_t at, uint8_t value) { bytes[at] = value; }

    std::vector<uint8_t> bytes;
};

TEST(ParsePe, ForgedExportCountsAreCutToTheImage)
{
    FlatPe pe;
    uint32_t const e = 0x200;
    pe.directory(0x78, e, 0x28);
    pe.u32(e + 16, 5); // Base
    // From 0xC00 to the image's end at 0x1000 there is room for 256 function entries, far fewer
    // than the forged count. Entries with address 0 give no export.
    pe.u32(e + 20, 0xFFFFFFFF); // NumberOfFunctions
    pe.u32(e + 24, 0xFFFFFFFF); // NumberOfNames
    pe.u32(e + 28, 0xC00); // AddressOfFunctions, the last table, so zeros follow it
    pe.u32(e + 32, 0x900); // AddressOfNames
    pe.u32(e + 36, 0x980); // AddressOfNameOrdinals
    pe.u32(0xC00, 0x1000 - 0x10); // index 0
    pe.u32(0xC04, 0x210); // index 1: inside the directory, a forwarder
    pe.u32(0xC08, 0x700); // index 2
    pe.u32(0x900, 0xA00);
    pe.u32(0x904, 0xA10);
    pe.u16(0x980, 2); // j = 0 names index 2; every later j names index 0, the first of them wins
    pe.text(0xA00, "alpha");
    pe.text(0xA10, "beta");
    auto image = parse_pe(pe.bytes);
    ASSERT_TRUE(image);
    // An ordinal is Base plus index, so index 0 becomes 5 and index 2 becomes 7. Index 1 is left
    // out because its address 0x210 lies inside the directory, which runs from 0x200 to 0x227.
    EXPECT_EQ(describe(*image).substr(describe(*image).find("export")),
        "export 5 beta 0x400ff0\nexport 7 alpha 0x400700\n");
}

TEST(ParsePe, ReadsImportsAndTheirTexts)
{
    FlatPe pe;
    uint32_t const d = 0x200;
    // An import descriptor takes 20 bytes, with the lookup table at 0, the DLL name at 12 and the
    // slots, FirstThunk, at 16.
    pe.directory(0x80, d, 40);
    // A lookup table of its own, with an import by name and one by ordinal.
    pe.u32(d + 0, 0x300);
    pe.u32(d + 12, 0x400);
    pe.u32(d + 16, 0x340);
    pe.u32(0x300, 0x500);
    // The top bit marks an import by ordinal, here 0x11, which is 17. Its slot is the second one
    // at 0x340, so the listing shows 0x400344 and not the lookup table's address.
    pe.u32(0x304, 0x80000011);
    // Import names sit two bytes after the address in the table, behind a hint, which is why the
    // entry 0x500 goes with text at 0x502.
    pe.text(0x400, "KERNEL32.dll");
    // The stray byte FF and the cut-off sequence E2 82 are not valid UTF-8. Each becomes one
    // replacement character, EF BF BD in the expected text.
    pe.text(0x502, "Get\xFFTick\xE2\x82");
    // No lookup table: the slots are read, and a name that runs to the end of the image.
    pe.u32(d + 20 + 12, 0x420);
    pe.u32(d + 20 + 16, 0x360);
    pe.u32(0x360, 0x520);
    pe.u32(0x364, 0xFFA);
    pe.text(0x420, "Other.DLL");
    pe.text(0x522, "Run");
    // The four letters fill 0xFFC to 0xFFF, so no zero byte follows and the end of the image has
    // to end the name.
    pe.text(0xFFC, "ZZZZ");
    // The third descriptor has FirstThunk 0 and ends the list.
    auto image = parse_pe(pe.bytes);
    ASSERT_TRUE(image);
    std::string listing = describe(*image);
    // DLL names come out in lower case, while function names keep their case.
    EXPECT_EQ(listing.substr(listing.find("import")),
        "import kernel32.dll!Get\xEF\xBF\xBDTick\xEF\xBF\xBD 0x400340\n"
        "import kernel32.dll!#17 0x400344\n"
        "import other.dll!Run 0x400360\n"
        "import other.dll!ZZZZ 0x400364\n");
}

TEST(ParsePe, ReadsHighLowRelocationsBlockByBlock)
{
    FlatPe pe;
    uint32_t const r = 0x600;
    // The directory size is the sum of the three blocks: 8, 13 and 10 bytes.
    pe.directory(0xA0, r, 8 + 13 + 10);
    pe.u32(r, 0x1000); // a block of size 8 has no entries
    pe.u32(r + 4, 8);
    pe.u32(r + 8, 0x2000); // size 13: three entries, the last one reaching into the next block
    pe.u32(r + 12, 13);
    // The top four bits are the type, 3 for a 32-bit address, and the low twelve are the offset in
    // the page: page 0x2000 and 0x004 give 0x402004.
    pe.u16(r + 16, 0x3004);
    pe.u16(r + 18, 0xA123); // another type, ignored
    pe.u8(r + 20, 0x08);
    pe.u32(r + 21, 0x30); // its low byte is the third entry's high byte: 0x3008
    pe.u32(r + 25, 10);
    // Page 0x30 plus offset 1 gives 0x400031; the page address need not be a multiple of 0x1000.
    pe.u16(r + 29, 0x3001);
    auto image = parse_pe(pe.bytes);
    ASSERT_TRUE(image);
    // The first two sites lie outside the 0x1000-byte image and are listed all the same. It is
    // rebase_image that passes over such sites.
    EXPECT_EQ(image->relocation_sites, (std::vector<uint32_t> { 0x402004, 0x402008, 0x400031 }));

    FlatPe broken;
    broken.directory(0xA0, r, 64);
    broken.u32(r, 0x1000);
    // Twelve bytes hold the 8-byte block header and two entries. The second entry is zero, so its
    // type is 0 and it gives no site.
    broken.u32(r + 4, 12);
    broken.u16(r + 8, 0x3010);
    broken.u32(r + 12, 0x2000);
    broken.u32(r + 16, 4); // below 8: the walk stops here
    broken.u16(r + 20, 0x3020);
    image = parse_pe(broken.bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->relocation_sites, (std::vector<uint32_t> { 0x401010 }));
}

TEST(GuestImage, AnswersQueriesAboutAddresses)
{
    auto file = read_fixture("mingw_exe.exe");
    auto image = parse_pe(file);
    ASSERT_TRUE(image);
    // The code section covers 0x200 bytes from 0x401000. Its end is exclusive, so 0x4011FF belongs
    // to it and 0x401200 does not.
    EXPECT_TRUE(image->is_executable_address(0x401000));
    EXPECT_TRUE(image->is_executable_address(0x4011FF));
    EXPECT_FALSE(image->is_executable_address(0x401200));
    EXPECT_FALSE(image->is_executable_address(0x402000));
    EXPECT_EQ(image->executable_size(), 0x200u);
    EXPECT_EQ(image->read_u32(0x400000), file_u32(file, 0));
    // The last whole word starts 4 bytes before the end. One byte later the read would pass the
    // end and gives no value, as does an address below the base.
    EXPECT_EQ(image->read_u32(0x400000 + uint32_t(image->bytes.size()) - 4),
        std::optional<uint32_t>(0));
    EXPECT_FALSE(image->read_u32(0x400000 + uint32_t(image->bytes.size()) - 3));
    EXPECT_FALSE(image->read_u32(0x3FFFFF));
}

} // namespace
} // namespace recomp
