// find_resource against pefile's reading of a windres-built image, and against hand-made images
// whose directory or data is wrong.
#include "resource_fixture.h"

#include "host/user32/resource.h"

namespace recomp {
namespace {

using testing::Bytes;

class FindResource : public testing::ResourceTest {};

struct OracleEntry {
    uint32_t type, name, language, rva, size;
};

std::vector<OracleEntry> pefile_entries() {
    std::ifstream in(testing::fixture_path("pefile.txt"));
    std::vector<OracleEntry> entries;
    OracleEntry e{};
    while (in >> e.type >> e.name >> e.language >> e.rva >> e.size)
        entries.push_back(e);
    return entries;
}

TEST_F(FindResource, FindsWhatPefileListsInEnglishFirst) {
    load_fixture();
    auto entries = pefile_entries();
    ASSERT_GE(entries.size(), 5u);
    uint32_t base = host->modules.front().base;
    for (const auto& entry : entries) {
        SCOPED_TRACE(fmt::format("{} {} {:#x}", entry.type, entry.name, entry.language));
        // The English entry wins; another language only when the name has no English one.
        bool has_english = false;
        for (const auto& other : entries) {
            if (other.type == entry.type && other.name == entry.name &&
                (other.language & 0x3FF) == 9)
                has_english = true;
        }
        if (has_english && (entry.language & 0x3FF) != 9)
            continue;
        auto found = find_resource(ctx(), entry.type, entry.name);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->address, base + entry.rva);
        EXPECT_EQ(found->size, entry.size);
    }
    // The German menu comes first in the directory, yet English is taken.
    ASSERT_EQ(entries.front().language, 0x407u);
}

TEST_F(FindResource, FindsNothingForMissingOrNamedResources) {
    load_fixture();
    put_text(scratch, "NAMED");
    const struct {
        uint32_t type, name;
    } cases[] = {
        {4, 999},     // no such name
        {3, 101},     // no such type
        {9, 101},     // a menu's name under accelerators
        {4, scratch}, // a string name is a pointer, never compared as text
        {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(find_resource(ctx(), c.type, c.name)) << c.type << " " << c.name;
}

TEST_F(FindResource, FindsNothingWithoutAnImageOrADirectory) {
    EXPECT_FALSE(find_resource(ctx(), 4, 1));
    plant_resource(4, 1, planted_data_rva, 8, {});
    write_u32(ctx(), planted_base + 0x80 + 136, 0);
    EXPECT_FALSE(find_resource(ctx(), 4, 1));
}

TEST_F(FindResource, FindsNothingWhenTheDataLiesOutsideTheImage) {
    const struct {
        uint32_t rva, size;
        bool found;
    } cases[] = {
        {planted_data_rva, 16, true},
        {planted_image_size - 8, 8, true},     // ends exactly at the image's end
        {planted_image_size - 8, 9, false},    // one byte past it
        {planted_data_rva, 0xFFFFFFF0, false}, // a bogus size
        {0xFFFFFFF0, 0x20, false},             // wraps around 2^32
        {planted_image_size, 0, true},         // empty, at the end
    };
    for (const auto& c : cases) {
        plant_resource(9, 1, c.rva, c.size, {});
        auto found = find_resource(ctx(), 9, 1);
        EXPECT_EQ(found.has_value(), c.found) << c.rva << " " << c.size;
        if (found) {
            EXPECT_EQ(found->address, planted_base + c.rva);
        }
    }
}

TEST_F(FindResource, TakesTheFirstLanguageWhenEnglishIsMissingAndRefusesSubdirectories) {
    plant_resource(4, 1, planted_data_rva, 4, {});
    uint32_t languages = planted_base + planted_root_rva + 0x30;
    write_u32(ctx(), languages + 16, 0x407);
    EXPECT_TRUE(find_resource(ctx(), 4, 1));
    write_u32(ctx(), languages + 20, 0x80000048);
    EXPECT_FALSE(find_resource(ctx(), 4, 1));
    write_u16(ctx(), languages + 14, 0);
    EXPECT_FALSE(find_resource(ctx(), 4, 1));
    write_u16(ctx(), languages + 14, 1);
    write_u32(ctx(), languages + 20, 0x48);
    ASSERT_TRUE(find_resource(ctx(), 4, 1));
    // A data entry where a name directory should be.
    write_u32(ctx(), planted_base + planted_root_rva + 0x18 + 20, 0x30);
    EXPECT_FALSE(find_resource(ctx(), 4, 1));
}

} // namespace
} // namespace recomp
