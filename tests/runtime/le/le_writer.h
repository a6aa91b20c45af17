/*
 * Builds LE executables in memory, so a test can state objects, pages and fixups and get the
 * file's bytes. write_le works out the table offsets from the counts, fills a zeroed buffer in
 * place and then appends the data pages, whose positions nothing before them depends on. encode
 * turns fixup descriptions into the raw bytes that LePage::fixups holds, so it runs before
 * write_le. Header overrides are written as given, without a check against the real contents,
 * which lets a test describe an inconsistent file.
 */
#pragma once

// A small LE writer for tests: an MZ stub, the LE header, the object table, the object page
// map, the fixup page and record tables and the data pages, from a description of objects.

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace recomp::test {

// A page without data still takes one entry in the page map and one in the fixup page table; it
// only adds nothing to the data pages.
struct LePage {
    std::optional<std::vector<uint8_t>> data; // none: page number 0 in the map
    std::vector<uint8_t> fixups;              // this page's fixup records, already encoded
};

struct LeObjectSpec {
    uint32_t virtual_size { 0x1000 };
    uint32_t base { 0x10000 };
    uint32_t flags { 0x2000 | 0x0004 };
    std::vector<LePage> pages;
    // One-based. Setting it changes this object's entry only: the default for later objects still
    // counts this object's pages.
    std::optional<uint32_t> page_table_index; // default: the next free map entry
};

struct LeSpec {
    std::vector<LeObjectSpec> objects;
    uint32_t page_size { 0x1000 };
    uint32_t eip_object { 1 };
    uint32_t eip { 0 };
    uint32_t esp_object { 1 };
    uint32_t esp { 0 };
    // Changes only the header field; the last page is written at its full length either way.
    std::optional<uint32_t> last_page_bytes; // default: the length of the last data page
    std::optional<uint32_t> module_page_count; // default: the number of map entries
    std::vector<uint8_t> trailing;            // bytes after the last data page
};

// Where the writer put things, for tests that break the file on purpose.
struct LeLayout {
    uint32_t header { 0 };
    uint32_t object_table { 0 };
    uint32_t page_map { 0 };
    uint32_t fixup_page_table { 0 };
    uint32_t fixup_records { 0 };
    uint32_t data_pages { 0 };
};

// Stores the low byte first, so 0x1234 becomes 34 12. The vector must already reach past at + 1,
// as indexing doesn't grow it.
inline void le_put16(std::vector<uint8_t>& out, uint32_t at, uint16_t value)
{
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

inline void le_put32(std::vector<uint8_t>& out, uint32_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(value >> (8 * i));
}

inline std::vector<uint8_t> write_le(LeSpec const& spec, LeLayout* layout_out = nullptr)
{
    LeLayout layout;
    layout.header = 0x80;
    uint32_t const header_size = 0xC4;
    layout.object_table = layout.header + header_size;

    uint32_t map_entries = 0;
    for (auto const& object : spec.objects)
        map_entries += uint32_t(object.pages.size());
    // The tables follow each other without gaps. One object with two pages gives the object table
    // at 0x144, the page map at 0x15C, the fixup page table at 0x164 and the records at 0x170.
    layout.page_map = layout.object_table + 24 * uint32_t(spec.objects.size());
    layout.fixup_page_table = layout.page_map + 4 * map_entries;
    // The fixup page table has one entry more than there are pages: a page's records end where the
    // next entry starts, and the last page needs an end too.
    layout.fixup_records = layout.fixup_page_table + 4 * (map_entries + 1);

    std::vector<uint8_t> records;
    std::vector<uint32_t> record_offsets;
    std::vector<std::vector<uint8_t> const*> data_pages;
    std::vector<uint32_t> page_numbers;
    for (auto const& object : spec.objects) {
        for (auto const& page : object.pages) {
            record_offsets.push_back(uint32_t(records.size()));
            records.insert(records.end(), page.fixups.begin(), page.fixups.end());
            if (page.data) {
                // Points into spec, which outlives this call, so page contents aren't copied here.
                data_pages.push_back(&*page.data);
                // Taken after the push, so numbers start at 1 and 0 stays free for pages without
                // data. Pages with data, none, data get 1, 0, 2.
                page_numbers.push_back(uint32_t(data_pages.size()));
            } else {
                page_numbers.push_back(0);
            }
        }
    }
    record_offsets.push_back(uint32_t(records.size()));
    layout.data_pages = layout.fixup_records + uint32_t(records.size());

    // Fields that aren't set below stay zero. The buffer ends where the data pages start, so they
    // can simply be appended.
    std::vector<uint8_t> out(layout.data_pages, 0);
    out[0] = 'M';
    out[1] = 'Z';
    le_put32(out, 0x3C, layout.header);
    uint32_t const l = layout.header;
    out[l] = 'L';
    out[l + 1] = 'E';
    le_put32(out, l + 0x14, spec.module_page_count.value_or(map_entries));
    le_put32(out, l + 0x18, spec.eip_object);
    le_put32(out, l + 0x1C, spec.eip);
    le_put32(out, l + 0x20, spec.esp_object);
    le_put32(out, l + 0x24, spec.esp);
    le_put32(out, l + 0x28, spec.page_size);
    uint32_t last_bytes = data_pages.empty() ? 0 : uint32_t(data_pages.back()->size());
    le_put32(out, l + 0x2C, spec.last_page_bytes.value_or(last_bytes));
    // Table offsets in the header count from the LE header, hence the "- l"; the data pages offset
    // at 0x80 counts from the start of the file.
    le_put32(out, l + 0x40, layout.object_table - l);
    le_put32(out, l + 0x44, uint32_t(spec.objects.size()));
    le_put32(out, l + 0x48, layout.page_map - l);
    le_put32(out, l + 0x68, layout.fixup_page_table - l);
    le_put32(out, l + 0x6C, layout.fixup_records - l);
    le_put32(out, l + 0x80, layout.data_pages);

    uint32_t next_index = 1;
    for (size_t i = 0; i < spec.objects.size(); ++i) {
        auto const& object = spec.objects[i];
        uint32_t entry = layout.object_table + 24 * uint32_t(i);
        le_put32(out, entry + 0, object.virtual_size);
        le_put32(out, entry + 4, object.base);
        le_put32(out, entry + 8, object.flags);
        le_put32(out, entry + 12, object.page_table_index.value_or(next_index));
        le_put32(out, entry + 16, uint32_t(object.pages.size()));
        next_index += uint32_t(object.pages.size());
    }
    for (uint32_t i = 0; i < map_entries; ++i) {
        uint32_t number = page_numbers[i];
        uint32_t at = layout.page_map + 4 * i;
        // Unlike the other numbers, the page number is stored high byte first, in three bytes.
        // Page 1 becomes 00 00 01, and the fourth byte stays 0.
        out[at] = uint8_t(number >> 16);
        out[at + 1] = uint8_t(number >> 8);
        out[at + 2] = uint8_t(number);
    }
    // Runs to map_entries inclusive, to write the closing offset as well.
    for (uint32_t i = 0; i <= map_entries; ++i)
        le_put32(out, layout.fixup_page_table + 4 * i, record_offsets[i]);
    if (!records.empty())
        std::memcpy(out.data() + layout.fixup_records, records.data(), records.size());

    // Physical pages follow each other at the page size; the last one is as long as its data.
    for (size_t i = 0; i < data_pages.size(); ++i) {
        std::vector<uint8_t> page = *data_pages[i];
        // The resize pads a short page with zeros and cuts a longer one, so page n starts at
        // data_pages + (n - 1) * page_size.
        if (i + 1 < data_pages.size())
            page.resize(spec.page_size, 0);
        out.insert(out.end(), page.begin(), page.end());
    }
    out.insert(out.end(), spec.trailing.begin(), spec.trailing.end());
    if (layout_out)
        *layout_out = layout;
    return out;
}

// One internal-reference fixup record.
struct LeFixup {
    uint8_t source_type { 7 };
    uint8_t target_flags { 0x10 }; // 32-bit target offset
    std::vector<int16_t> sources;
    uint16_t target_object { 1 };
    uint32_t target_offset { 0 };
    uint32_t additive { 0 };
};

// Writes the fields in record order, with widths chosen by the flag bits. A record with a single
// source needs at least one entry in sources, or at(0) throws; further entries are ignored.
inline std::vector<uint8_t> encode(LeFixup const& fixup)
{
    std::vector<uint8_t> out;
    auto put = [&](uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            out.push_back(uint8_t(value >> (8 * i)));
    };
    bool const list = (fixup.source_type & 0x20) != 0;
    put(fixup.source_type, 1);
    put(fixup.target_flags, 1);
    // A list record has its source count here, in one byte, and the source offsets themselves come
    // after the target.
    if (list)
        put(uint32_t(fixup.sources.size()), 1);
    else
        put(uint16_t(fixup.sources.at(0)), 2);
    put(fixup.target_object, (fixup.target_flags & 0x40) ? 2 : 1);
    // Source type 2 is a selector fixup: it needs only the object, so the record has no target
    // offset.
    if ((fixup.source_type & 0x0F) != 2)
        put(fixup.target_offset, (fixup.target_flags & 0x10) ? 4 : 2);
    if (fixup.target_flags & 0x04)
        put(fixup.additive, (fixup.target_flags & 0x20) ? 4 : 2);
    if (list) {
        for (int16_t source : fixup.sources)
            put(uint16_t(source), 2);
    }
    return out;
}

// Joins the records without separators, in the order given, ready to be one page's fixups.
inline std::vector<uint8_t> encode(std::vector<LeFixup> const& fixups)
{
    std::vector<uint8_t> out;
    for (auto const& fixup : fixups) {
        auto bytes = encode(fixup);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

} // namespace recomp::test
