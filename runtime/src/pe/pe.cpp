/*
 * Turns the bytes of an executable into a guest image laid out as in memory, and moves such an
 * image to another base. parse_pe checks the headers first, then copies headers and sections into
 * a zero-filled buffer, and only then reads the export, import and relocation tables. Those tables
 * are read from the laid-out buffer, not the file, so an RVA is directly an index into it. The
 * addresses recorded on the way are image base plus RVA, which lets rebase_image shift them all by
 * one difference. Readings are dereferenced without a test only where an earlier check has shown
 * that they lie inside.
 */
#include "pe/pe.h"

#include "le/le.h"
#include "pe/byte_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace recomp {

namespace {

// Appends one code point as UTF-8.
void append_utf8(std::string& out, uint32_t code_point)
{
    if (code_point < 0x80) {
        out += char(code_point);
    } else if (code_point < 0x800) {
        out += char(0xC0 | code_point >> 6);
        out += char(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+FFFD becomes EF BF BD.
        out += char(0xE0 | code_point >> 12);
        out += char(0x80 | (code_point >> 6 & 0x3F));
        out += char(0x80 | (code_point & 0x3F));
    } else {
        out += char(0xF0 | code_point >> 18);
        out += char(0x80 | (code_point >> 12 & 0x3F));
        out += char(0x80 | (code_point >> 6 & 0x3F));
        out += char(0x80 | (code_point & 0x3F));
    }
}

// Copies valid UTF-8 as it is and replaces each maximal invalid subpart by U+FFFD, the way
// Unicode recommends, so the names stay printable whatever bytes the file holds.
std::string decode_utf8(uint8_t const* data, size_t length)
{
    std::string out;
    out.reserve(length);
    size_t i = 0;
    while (i < length) {
        uint8_t lead = data[i];
        if (lead < 0x80) {
            out += char(lead);
            ++i;
            continue;
        }
        size_t needed = 0;
        uint32_t code_point = 0;
        // The range allowed for the next byte. Some leads narrow it for the second byte only, and
        // the loop below widens it again afterwards.
        uint8_t low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
            code_point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            code_point = lead & 0x0F;
            // A smaller second byte would spell a code point that fits in two bytes.
            if (lead == 0xE0)
                low = 0xA0;
            // A larger second byte would give a surrogate, U+D800 to U+DFFF, which UTF-8 excludes.
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            code_point = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            // A larger second byte would go beyond U+10FFFF, the last code point.
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            // A stray continuation byte, or a lead that no valid sequence starts with, is replaced
            // on its own.
            append_utf8(out, 0xFFFD);
            ++i;
            continue;
        }
        size_t j = 1;
        for (; j <= needed; ++j) {
            if (i + j >= length)
                break;
            uint8_t next = data[i + j];
            if (next < low || next > high)
                break;
            low = 0x80;
            high = 0xBF;
            code_point = code_point << 6 | (next & 0x3F);
        }
        // The loop stopped early, with j bytes accepted including the lead. The byte that broke
        // the sequence isn't consumed, as it may start a character itself: E2 82 41 gives U+FFFD
        // for the first two bytes and then "A".
        if (j <= needed) {
            append_utf8(out, 0xFFFD);
            i += j;
            continue;
        }
        append_utf8(out, code_point);
        i += needed + 1;
    }
    return out;
}

// The text at an RVA: up to the first zero byte or the end of the image.
std::string read_text(std::vector<uint8_t> const& image, uint64_t rva)
{
    // Also keeps the subtraction below from wrapping. The RVA is 64 bits wide so that a caller can
    // add to a 32-bit value without overflow.
    if (rva >= image.size())
        return {};
    uint8_t const* start = image.data() + rva;
    size_t room = image.size() - rva;
    auto const* zero = static_cast<uint8_t const*>(std::memchr(start, 0, room));
    return decode_utf8(start, zero ? size_t(zero - start) : room);
}

void to_ascii_lower(std::string& text)
{
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
}

// How many entries of `width` bytes from `offset` on lie wholly inside a buffer of `size`.
uint64_t entries_inside(uint64_t size, uint64_t offset, uint64_t width)
{
    // Past the end, the unsigned subtraction would wrap to a huge count. With size 0x1000, offset
    // 0xFFA and width 4, six bytes remain and one entry fits.
    if (offset >= size)
        return 0;
    return (size - offset) / width;
}

// Records the exports that have an address in this image. The directory's fields lie at fixed
// offsets from its RVA, and one that lies outside the image takes a default, which for the counts
// means an empty table.
void read_exports(GuestImage& image, uint32_t export_rva, uint32_t export_size)
{
    if (export_size == 0)
        return;
    ByteReader reader(image.bytes);
    uint64_t const e = export_rva;
    uint32_t base = reader.u32(e + 16).value_or(1);
    uint32_t function_count = reader.u32(e + 20).value_or(0);
    uint32_t name_count = reader.u32(e + 24).value_or(0);
    uint32_t functions = reader.u32(e + 28).value_or(0);
    uint32_t names = reader.u32(e + 32).value_or(0);
    uint32_t name_ordinals = reader.u32(e + 36).value_or(0);
    if (function_count == 0)
        return;

    // Every index whose word lies past the image end is skipped, so a forged count is cut to
    // what the image can hold.
    uint64_t usable_functions
        = std::min<uint64_t>(function_count, entries_inside(image.bytes.size(), functions, 4));
    if (usable_functions == 0)
        return;

    // Name-ordinal entries are 16-bit, so only the first 65536 indices can carry a name. One
    // pass over the name table finds each index's first name, instead of one search per index.
    constexpr uint32_t no_name = UINT32_MAX;
    std::vector<uint32_t> first_name(std::min<uint64_t>(usable_functions, 0x10000), no_name);
    uint64_t usable_names
        = std::min<uint64_t>(name_count, entries_inside(image.bytes.size(), name_ordinals, 2));
    for (uint64_t j = 0; j < usable_names; ++j) {
        // The bound on usable_names keeps this word inside the image. Where several names lead to
        // one index the first is kept, and an index beyond the function table is ignored.
        uint16_t index = *reader.u16(name_ordinals + 2 * j);
        if (index < first_name.size() && first_name[index] == no_name)
            first_name[index] = uint32_t(j);
    }

    for (uint64_t i = 0; i < usable_functions; ++i) {
        uint32_t rva = *reader.u32(functions + 4 * i);
        // An empty slot is skipped but still uses up its ordinal, since ordinals come from the
        // index.
        if (rva == 0)
            continue;
        if (rva >= e && rva < e + export_size)
            continue; // a forwarder to another library
        GuestExport entry;
        if (i < first_name.size() && first_name[i] != no_name) {
            // A name pointer outside the image leaves the export known by its ordinal alone.
            if (auto name_rva = reader.u32(names + 4 * uint64_t(first_name[i])))
                entry.name = read_text(image.bytes, *name_rva);
        }
        entry.address = image.base + rva;
        // With a base of 5, the function at index 2 has ordinal 7.
        entry.ordinal = base + uint32_t(i);
        image.exports.push_back(std::move(entry));
    }
}

// Records one import for each filled slot of each library. The size only tells whether there is a
// table; the walk over the 20-byte descriptors ends at one with a zero first thunk or one that
// runs out of the image.
void read_imports(GuestImage& image, uint32_t import_rva, uint32_t import_size)
{
    if (import_size == 0)
        return;
    ByteReader reader(image.bytes);
    for (uint64_t d = import_rva;; d += 20) {
        auto original_first_thunk = reader.u32(d);
        auto first_thunk = reader.u32(d + 16);
        if (!original_first_thunk || !first_thunk || *first_thunk == 0)
            return;
        // The word at d + 16 was readable, so this earlier one is too.
        std::string dll = read_text(image.bytes, *reader.u32(d + 12));
        to_ascii_lower(dll);
        // The original first thunk is the untouched lookup table. It may be zero, and then the
        // first thunk holds the same entries in the file.
        uint64_t lookup = *original_first_thunk != 0 ? *original_first_thunk : *first_thunk;
        for (uint64_t k = 0;; ++k) {
            auto entry = reader.u32(lookup + 4 * k);
            if (!entry || *entry == 0)
                break;
            GuestImport record;
            record.dll = dll;
            // The top bit marks an import by ordinal, held in the low 16 bits: 0x80000010 is
            // ordinal 16. Otherwise the entry is the RVA of a 16-bit hint followed by the name,
            // hence the 2 added below.
            if (*entry & 0x80000000u) {
                record.ordinal = *entry & 0xFFFF;
            } else {
                record.name = read_text(image.bytes, uint64_t(*entry) + 2);
            }
            // The slot lies in the first thunk even when the entry was read from the other table,
            // because that is where the program looks for the address. Entry 3 is 12 bytes in.
            record.slot = image.base + *first_thunk + uint32_t(4 * k);
            image.imports.push_back(std::move(record));
        }
    }
}

// Collects the places that hold absolute addresses. Each block has an 8-byte header with its page
// RVA and its size, header included, followed by 16-bit entries.
void read_relocations(GuestImage& image, uint32_t reloc_rva, uint32_t reloc_size)
{
    if (reloc_size < 8)
        return;
    ByteReader reader(image.bytes);
    uint64_t const end = uint64_t(reloc_rva) + reloc_size;
    for (uint64_t block = reloc_rva; block + 8 <= end;) {
        uint32_t page = reader.u32(block).value_or(0);
        auto size = reader.u32(block + 4);
        // A size below the header's own can't be valid, and a zero would keep the loop on the same
        // block forever.
        if (!size || *size < 8)
            return;
        // Rounds up, so an odd last byte counts as an entry: size 12 gives 2 entries, size 13
        // gives 3. The next line cuts the count to what the image holds.
        uint64_t entry_count = (uint64_t(*size) - 8 + 1) / 2;
        entry_count = std::min(entry_count, entries_inside(image.bytes.size(), block + 8, 2));
        for (uint64_t k = 0; k < entry_count; ++k) {
            uint16_t entry = *reader.u16(block + 8 + 2 * k);
            // The top four bits are the type, and 3 means a full 32-bit address. With base
            // 0x400000 and page 0x1000, entry 0x3A10 gives the site 0x401A10. Other types, such as
            // the zero used for padding, are passed over.
            if (entry >> 12 == 3)
                image.relocation_sites.push_back(image.base + page + (entry & 0xFFF));
        }
        block += *size;
    }
}

} // namespace

std::optional<GuestImage> parse_pe(std::span<uint8_t const> file)
{
    ByteReader reader(file);
    uint64_t const n = file.size();
    if (n < 64)
        return std::nullopt;
    // The DOS header keeps the offset of the PE header at 0x3C, which the 64-byte minimum covers.
    uint64_t const l = *reader.u32(0x3C);
    if (!reader.holds(l, 0x58))
        return std::nullopt;
    // The signature "PE" with two zero bytes, and the machine number of 32-bit x86.
    if (*reader.u32(l) != 0x00004550 || *reader.u16(l + 4) != 0x014C)
        return std::nullopt;
    // The data directories sit at fixed offsets; a file too short for them is no image, and
    // saying so before anything is allocated keeps a forged header cheap.
    if (!reader.holds(l, 0xA8))
        return std::nullopt;

    uint16_t section_count = *reader.u16(l + 0x06);
    uint16_t optional_header_size = *reader.u16(l + 0x14);
    uint16_t characteristics = *reader.u16(l + 0x16);
    uint32_t entry_rva = *reader.u32(l + 0x28);
    uint32_t image_base = *reader.u32(l + 0x34);
    uint32_t image_size = *reader.u32(l + 0x50);
    uint32_t headers_size = *reader.u32(l + 0x54);

    // No load base could hold a larger image below the guest heap.
    if (image_size > guest_heap_start)
        return std::nullopt;
    // The headers are copied from the file into the image, so they must fit in both.
    if (headers_size > image_size || headers_size > n)
        return std::nullopt;
    // Every section header is checked before the image is allocated, so the second loop can read
    // their fields without testing. The section table starts right after the optional header,
    // whose size the file gives.
    for (uint32_t i = 0; i < section_count; ++i) {
        uint64_t h = l + 0x18 + optional_header_size + 40 * uint64_t(i);
        if (!reader.holds(h, 40))
            return std::nullopt;
    }

    GuestImage image;
    image.base = image_base;
    // Bytes that neither the headers nor a section's file data cover stay zero, as a program
    // expects of uninitialized data.
    image.bytes.assign(image_size, 0);
    if (headers_size != 0)
        std::memcpy(image.bytes.data(), file.data(), headers_size);

    for (uint32_t i = 0; i < section_count; ++i) {
        uint64_t h = l + 0x18 + optional_header_size + 40 * uint64_t(i);
        uint32_t virtual_size = *reader.u32(h + 8);
        uint32_t virtual_address = *reader.u32(h + 12);
        uint32_t raw_size = *reader.u32(h + 16);
        uint32_t raw_pointer = *reader.u32(h + 20);
        uint32_t section_characteristics = *reader.u32(h + 36);

        // A section that starts past the image copies nothing, and one that runs over its end is
        // clipped.
        uint64_t length = virtual_address > image_size
            ? 0
            : std::min<uint64_t>(raw_size, image_size - virtual_address);
        if (length != 0 && raw_pointer != 0) {
            // File data that starts past the end of the file rejects the image, while data that
            // merely runs over the end is cut short.
            if (raw_pointer > n)
                return std::nullopt;
            length = std::min<uint64_t>(length, n - raw_pointer);
            std::memcpy(image.bytes.data() + virtual_address, file.data() + raw_pointer, length);
        }

        GuestSection section;
        section.start = image_base + virtual_address;
        // Covers the larger of the two sizes: virtual size 0x1234 with raw size 0x1400 ends 0x1400
        // after the start.
        section.end = section.start + std::max(virtual_size, raw_size);
        // This is the PE flag for executable memory; that guest_heap_start has the same value
        // means nothing here.
        section.executable = (section_characteristics & 0x20000000u) != 0;
        image.sections.push_back(section);
    }

    image.is_dll = (characteristics & 0x2000) != 0;
    // Zero stays zero instead of becoming the image base, so that it still means no entry point.
    image.entry = entry_rva == 0 ? 0 : image_base + entry_rva;

    // Each directory is an RVA followed by a size. The last word read, at 0xA4, is the reason for
    // the 0xA8 bytes demanded above.
    read_exports(image, *reader.u32(l + 0x78), *reader.u32(l + 0x7C));
    read_imports(image, *reader.u32(l + 0x80), *reader.u32(l + 0x84));
    read_relocations(image, *reader.u32(l + 0xA0), *reader.u32(l + 0xA4));
    return image;
}

std::optional<GuestImage> parse_image(std::span<uint8_t const> file)
{
    if (auto image = parse_pe(file))
        return image;
    return parse_le(file);
}

void rebase_image(GuestImage& image, uint32_t new_base)
{
    uint32_t const old_base = image.base;
    // Unsigned arithmetic makes a move downwards work too: from 0x400000 to 0x10000 the delta is
    // 0xFFC10000, and adding it to 0x401000 wraps to 0x11000.
    uint32_t const delta = new_base - old_base;
    for (uint32_t site : image.relocation_sites) {
        // The sites still count from the old base here, so they are shifted only after this loop.
        // A site below the base wraps to a large offset and is skipped by the test below.
        uint64_t offset = uint32_t(site - old_base);
        if (offset + 4 > image.bytes.size())
            continue;
        uint8_t* word = image.bytes.data() + offset;
        uint32_t value = uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16
            | uint32_t(word[3]) << 24;
        store_u32(word, value + delta);
    }
    image.base = new_base;
    if (image.entry != 0)
        image.entry += delta;
    // Keeps the sites in step with the base, so the image can be rebased again.
    for (auto& site : image.relocation_sites)
        site += delta;
    for (auto& import : image.imports)
        import.slot += delta;
    for (auto& export_ : image.exports)
        export_.address += delta;
    for (auto& section : image.sections) {
        section.start += delta;
        section.end += delta;
    }
}

} // namespace recomp
