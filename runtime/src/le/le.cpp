/*
 * Turns the bytes of an LE executable into one flat guest image. The header and object table are
 * checked first, then the objects get new addresses, their pages are copied in, and the fixups are
 * written over the copied pages. That order matters: fixups need the placed addresses, and a page
 * copied later would wipe them out. Sections, selectors, entry point and stack pointer are filled
 * in last from the same object list.
 */
#include "le/le.h"

#include "pe/byte_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace recomp {

namespace {

// One row of the object table. The base is first the address given in the file; parse_le later
// overwrites it with the placed guest address, and the page and fixup loops rely on the new value.
struct LeObject {
    uint32_t virtual_size { 0 };
    uint32_t base { 0 };
    uint32_t flags { 0 };
    uint32_t page_table_index { 0 };
    uint32_t page_count { 0 };

    bool is_32_bit() const { return (flags & 0x2000) != 0; }
    bool is_executable() const { return (flags & 0x0004) != 0; }
};

// Gives a 16-bit object a made-up selector from its one-based number, so object 3 gets 0x1000 + 24
// = 0x1018. A 32-bit object gets 0, which stands for no selector.
uint16_t selector_of(LeObject const& object, uint32_t number)
{
    if (object.is_32_bit())
        return 0;
    return uint16_t(0x1000 + 8 * number);
}

// Reads the fixup records of one page in sequence; any field past the end of the file fails.
class RecordCursor {
public:
    RecordCursor(ByteReader const& reader, uint64_t position)
        : m_reader(reader)
        , m_position(position)
    {
    }

    uint64_t position() const { return m_position; }

    // Any width other than 1 or 2 reads four bytes. A failed read leaves the position where it
    // was.
    std::optional<uint32_t> take(int width)
    {
        std::optional<uint32_t> value;
        if (width == 1)
            value = m_reader.u8(m_position);
        else if (width == 2)
            value = m_reader.u16(m_position);
        else
            value = m_reader.u32(m_position);
        if (value)
            m_position += width;
        return value;
    }

private:
    ByteReader const& m_reader;
    uint64_t m_position;
};

} // namespace

std::optional<GuestImage> parse_le(std::span<uint8_t const> file)
{
    ByteReader reader(file);
    // The 64-byte minimum covers the reads at 0 and 0x3C, so both can be dereferenced without a
    // test.
    if (file.size() < 64 || *reader.u16(0) != 0x5A4D)
        return std::nullopt;
    uint64_t const l = *reader.u32(0x3C);
    // The last header field used is the four bytes at 0x80, which end at 0x84. This one check
    // therefore covers the unchecked header reads below.
    if (!reader.holds(l, 0x84) || *reader.u16(l) != 0x454C)
        return std::nullopt;

    uint32_t const module_page_count = *reader.u32(l + 0x14);
    uint32_t const eip_object = *reader.u32(l + 0x18);
    uint32_t const eip = *reader.u32(l + 0x1C);
    uint32_t const esp_object = *reader.u32(l + 0x20);
    uint32_t const esp = *reader.u32(l + 0x24);
    uint64_t const page_size = *reader.u32(l + 0x28);
    uint32_t const last_page_bytes = *reader.u32(l + 0x2C);
    // Table offsets count from the LE header, hence the added l, while the data page offset at
    // 0x80 counts from the start of the file. The sums are 64-bit so that a large offset can't
    // wrap back into the file.
    uint64_t const object_table = l + *reader.u32(l + 0x40);
    uint32_t const object_count = *reader.u32(l + 0x44);
    uint64_t const object_page_map = l + *reader.u32(l + 0x48);
    uint64_t const fixup_page_table = l + *reader.u32(l + 0x68);
    uint64_t const fixup_records = l + *reader.u32(l + 0x6C);
    uint64_t const data_pages = *reader.u32(l + 0x80);

    // Zero has to be refused before the next check, where object_count - 1 would wrap.
    if (object_count == 0)
        return std::nullopt;
    // Checking the last entry first keeps a forged count from allocating anything.
    if (!reader.holds(object_table + 24 * uint64_t(object_count - 1), 20))
        return std::nullopt;
    // Object numbers count from one, and both are used as index n - 1 at the end.
    if (eip_object < 1 || eip_object > object_count || esp_object < 1 || esp_object > object_count)
        return std::nullopt;

    std::vector<LeObject> objects(object_count);
    uint32_t lowest = UINT32_MAX;
    for (uint32_t i = 0; i < object_count; ++i) {
        uint64_t entry = object_table + 24 * uint64_t(i);
        auto& object = objects[i];
        object.virtual_size = *reader.u32(entry + 0);
        object.base = *reader.u32(entry + 4);
        object.flags = *reader.u32(entry + 8);
        object.page_table_index = *reader.u32(entry + 12);
        object.page_count = *reader.u32(entry + 16);
        lowest = std::min(lowest, object.base);
    }

    // The lowest object lands at le_image_base and the others keep their distances. The whole
    // image must end at or below the guest heap; checking that before the image is allocated
    // also keeps every base and site below from wrapping.
    uint64_t image_end = le_image_base;
    // Bases 0x10000 and 0x30000, for example, become 0x1000000 and 0x1020000. The extent is the
    // larger of the virtual size and the whole pages, so page data beyond the virtual size still
    // has room.
    for (auto& object : objects) {
        uint64_t placed = uint64_t(le_image_base) + (object.base - lowest);
        uint64_t extent = std::max<uint64_t>(object.virtual_size, page_size * object.page_count);
        image_end = std::max(image_end, placed + extent);
        if (image_end > guest_heap_start)
            return std::nullopt;
        object.base = uint32_t(placed);
    }

    GuestImage image;
    image.base = le_image_base;
    // The zero fill is what gaps between objects, skipped pages and the tails of short pages keep.
    image.bytes.assign(image_end - le_image_base, 0);

    for (auto const& object : objects) {
        for (uint64_t page = 0; page < object.page_count; ++page) {
            // The map index counts from one, so index 1 is the first four-byte entry. The first
            // three bytes hold the page number, high byte first: 00 01 02 is page 258.
            int64_t map_index = int64_t(object.page_table_index) + int64_t(page);
            int64_t map_entry = int64_t(object_page_map) + 4 * (map_index - 1);
            if (map_entry < 0 || !reader.holds(uint64_t(map_entry), 3))
                return std::nullopt;
            uint8_t const* bytes = file.data() + map_entry;
            uint64_t page_number = uint64_t(bytes[0]) << 16 | uint64_t(bytes[1]) << 8 | bytes[2];
            // Page number 0 means there is no data in the file. Skipping it also keeps page_number
            // - 1 below from wrapping.
            if (page_number == 0)
                continue;
            // With 0x1000-byte pages, page 3 starts 0x2000 bytes after data_pages.
            uint64_t position = (page_number - 1) * page_size + data_pages;
            if (position > file.size())
                return std::nullopt;
            // The module's last page has its own length. The limit on the next line lets a file
            // that ends early give a partial page instead of failing.
            uint64_t length = map_index == int64_t(module_page_count) ? last_page_bytes : page_size;
            length = std::min<uint64_t>(length, file.size() - position);
            // A page that would land past the image is a broken file, not something to clip.
            uint64_t destination = uint64_t(object.base - le_image_base) + page * page_size;
            // The destination is tested first so that the subtraction can't go below zero.
            if (destination > image.bytes.size() || length > image.bytes.size() - destination)
                return std::nullopt;
            if (length != 0)
                std::memcpy(image.bytes.data() + destination, file.data() + position, length);
        }
    }

    std::vector<uint32_t> sites;
    for (auto const& object : objects) {
        for (uint64_t page = 0; page < object.page_count; ++page) {
            // Each page's records run from its own table entry to the next one, so two entries, 8
            // bytes, must be readable. A page table index of 5 with page 0 gives entry 4, at byte
            // 16.
            int64_t y = int64_t(object.page_table_index) - 1 + int64_t(page);
            int64_t table_entry = int64_t(fixup_page_table) + 4 * y;
            if (table_entry < 0 || !reader.holds(uint64_t(table_entry), 8))
                return std::nullopt;
            uint32_t first = *reader.u32(uint64_t(table_entry));
            uint32_t last = *reader.u32(uint64_t(table_entry) + 4);
            // Equal offsets mean a page without fixups.
            if (first >= last)
                continue;
            uint32_t const page_base = object.base + uint32_t(page * page_size);
            uint64_t const end = fixup_records + last;
            RecordCursor cursor(reader, fixup_records + first);
            // The end is tested between records, so a record that starts before it is read whole.
            while (cursor.position() < end) {
                auto source_type = cursor.take(1);
                auto target_flags = cursor.take(1);
                if (!source_type || !target_flags)
                    return std::nullopt;
                // With a source list, a one-byte count stands here and the offsets follow the
                // target fields. Without one, the single two-byte offset stands here. The reads
                // must keep this order, or the rest of the page is misread.
                bool const has_source_list = (*source_type & 0x20) != 0;
                std::optional<uint32_t> source_count;
                std::optional<uint32_t> single_source;
                if (has_source_list)
                    source_count = cursor.take(1);
                else
                    single_source = cursor.take(2);
                if (!source_count && !single_source)
                    return std::nullopt;
                if ((*target_flags & 0x03) != 0)
                    return std::nullopt; // imports and entry-table targets need a real loader
                auto target_object = cursor.take((*target_flags & 0x40) ? 2 : 1);
                if (!target_object)
                    return std::nullopt;
                uint32_t const kind = *source_type & 0x0F;
                uint32_t target_offset = 0;
                // Kind 2 stores just a selector, so its record carries no target offset.
                if (kind != 2) {
                    auto offset = cursor.take((*target_flags & 0x10) ? 4 : 2);
                    if (!offset)
                        return std::nullopt;
                    target_offset = *offset;
                }
                if (*target_flags & 0x04) {
                    auto additive = cursor.take((*target_flags & 0x20) ? 4 : 2);
                    if (!additive)
                        return std::nullopt;
                    // The sum wraps at 32 bits, so a four-byte additive of 0xFFFFFFFC takes 4 off.
                    target_offset += *additive;
                }
                std::vector<uint16_t> offsets;
                if (has_source_list) {
                    for (uint32_t k = 0; k < *source_count; ++k) {
                        auto offset = cursor.take(2);
                        if (!offset)
                            return std::nullopt;
                        offsets.push_back(uint16_t(*offset));
                    }
                } else {
                    offsets.push_back(uint16_t(*single_source));
                }
                if (*target_object < 1 || *target_object > object_count)
                    return std::nullopt;
                auto const& target_info = objects[*target_object - 1];
                uint32_t const target = target_info.base + target_offset;
                uint16_t const selector = selector_of(target_info, *target_object);

                for (uint16_t offset : offsets) {
                    // The offset is signed because a word can begin on the page before: 0xFFFE
                    // puts the site two bytes ahead of page_base.
                    uint32_t site = page_base + uint32_t(int32_t(int16_t(offset)));
                    // A site outside the image is passed over and doesn't fail the load.
                    if (site < le_image_base)
                        continue;
                    uint64_t at = site - le_image_base;
                    if (at + 4 > image.bytes.size())
                        continue;
                    uint8_t* word = image.bytes.data() + at;
                    switch (kind) {
                    case 2:
                        store_u16(word, selector);
                        break;
                    case 3:
                        // A far pointer needs a selector, and a 32-bit object has none, so the
                        // bytes from the file stay as they are.
                        if (target_info.is_32_bit())
                            break;
                        store_u16(word, uint16_t(target - target_info.base));
                        store_u16(word + 2, selector);
                        break;
                    case 5:
                        store_u16(word, uint16_t(target));
                        break;
                    case 6:
                    case 7:
                        // These two kinds store a full 32-bit address, and their sites are the
                        // ones recorded as relocation sites.
                        store_u32(word, target);
                        sites.push_back(site);
                        break;
                    case 8:
                        // The distance counts from the end of the four-byte word: site 0x1000100
                        // and target 0x1000200 give 0xFC.
                        store_u32(word, target - (site + 4));
                        break;
                    default:
                        break;
                    }
                }
            }
        }
    }

    // A word that straddles two pages can be listed under both, which would record its site twice.
    // Sorting comes first because unique drops only neighbouring duplicates.
    std::sort(sites.begin(), sites.end());
    sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
    image.relocation_sites = std::move(sites);

    for (uint32_t i = 0; i < object_count; ++i) {
        auto const& object = objects[i];
        image.sections.push_back({ object.base, object.base + object.virtual_size,
            object.is_executable() });
        // The number i + 1 is the one-based object number used by the fixups, so this list agrees
        // with the selectors already written into the image.
        if (!object.is_32_bit())
            image.selectors.push_back({ selector_of(object, i + 1), object.base });
    }
    image.entry = objects[eip_object - 1].base + eip;
    image.initial_stack_pointer = objects[esp_object - 1].base + esp;
    image.is_dll = false;
    return image;
}

} // namespace recomp
