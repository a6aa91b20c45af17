/*
 * Turns guest texel chains into 32-bit ARGB mip levels and stores them in GlideState under the
 * caller's key. A download sizes the levels from LOD and aspect, copies one level at a time out of
 * guest memory, converts it and finally replaces the map entry with a new texture. Palette formats
 * take their colours from the palette in GlideState at that moment, so the palette has to be
 * loaded before the chain that uses it. The memory size function walks the same levels, so its
 * result is the byte count a download reads, rounded up.
 */
#include "host/glide/textures.h"

#include "cpu/memory.h"
#include "host/glide/glide_state.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <vector>

namespace recomp {

namespace {

constexpr uint32_t smallest_lod = 8;
constexpr uint32_t square_aspect = 3;
constexpr uint32_t first_16_bit_format = 8;

// A shift of 32 or more is answered directly, because shifting a 64-bit value by 64 or more is
// undefined. Sides stop at 1: side 2 shifted by 3 would be 0 and comes back as 1.
uint64_t shifted_side(uint64_t side, uint64_t shift) {
    return shift >= 32 ? 1 : std::max<uint64_t>(side >> shift, 1);
}

// Maps the full range of a field onto 0..255, rounding down: a 5-bit 16 becomes 16 * 255 / 31 =
// 131, and 31 becomes 255.
constexpr uint32_t expand(uint32_t value, uint32_t bits) {
    uint32_t top = (1u << bits) - 1;
    return value * 255 / top;
}

// The parts aren't masked, so a value above 255 would spill into the next channel.
constexpr uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

constexpr uint32_t opaque_magenta = 0xFFFF00FF;

uint32_t convert_texel(uint32_t format, uint32_t texel, const std::array<uint32_t, 256>& palette) {
    switch (format) {
    case 0:
        return argb(255, expand(texel >> 5 & 7, 3), expand(texel >> 2 & 7, 3), (texel & 3) * 85);
    case 2:
        return argb(texel, 0, 0, 0);
    case 3:
        return argb(255, texel, texel, texel);
    case 4: {
        // A factor of 17 repeats the four bits, 0xA becoming 0xAA, so 15 lands exactly on 255.
        uint32_t intensity = (texel & 15) * 17;
        return argb((texel >> 4) * 17, intensity, intensity, intensity);
    }
    case 5:
        // The index isn't masked here; this format's texels come from single bytes, which keeps
        // them inside the 256 entries.
        return 0xFF000000 | (palette[texel] & 0xFFFFFF);
    case 8:
        return argb(texel >> 8, expand(texel >> 5 & 7, 3), expand(texel >> 2 & 7, 3),
                    (texel & 3) * 85);
    case 10:
        return argb(255, expand(texel >> 11, 5), expand(texel >> 5 & 63, 6), expand(texel & 31, 5));
    case 11:
        return argb(texel & 0x8000 ? 255 : 0, expand(texel >> 10 & 31, 5),
                    expand(texel >> 5 & 31, 5), expand(texel & 31, 5));
    case 12:
        return argb((texel >> 12) * 17, (texel >> 8 & 15) * 17, (texel >> 4 & 15) * 17,
                    (texel & 15) * 17);
    case 13: {
        uint32_t intensity = texel & 255;
        return argb(texel >> 8, intensity, intensity, intensity);
    }
    case 14:
        return (texel >> 8) << 24 | (palette[texel & 255] & 0xFFFFFF);
    default:
        return opaque_magenta;
    }
}

// 16-bit texels go through a table, which is cheaper than unpacking each one. The formats without
// the palette share tables made once; the palette format makes one per download when the chain is
// large enough to pay for it.
constexpr uint64_t table_worth_texels = 16384;
constexpr uint32_t alpha_palette_format = 14;

// Has an entry for every 16-bit value, so a texel can index it without a range check.
std::vector<uint32_t> texel_table(uint32_t format, const std::array<uint32_t, 256>& palette) {
    std::vector<uint32_t> table(65536);
    for (uint32_t texel = 0; texel < table.size(); ++texel)
        table[texel] = convert_texel(format, texel, palette);
    return table;
}

// Built on the first call and then shared. Entries below 8 stay empty, and a code without a
// conversion, such as 9, gets a table of opaque magenta. The format must be below 14.
const std::vector<uint32_t>& fixed_texel_table(uint32_t format) {
    static const std::array<std::vector<uint32_t>, alpha_palette_format> tables = [] {
        std::array<std::vector<uint32_t>, alpha_palette_format> made;
        // An empty palette will do, since no format from 8 to 13 looks at it.
        for (uint32_t f = first_16_bit_format; f < alpha_palette_format; ++f)
            made[f] = texel_table(f, {});
        return made;
    }();
    return tables[format];
}

// The size of out sets the texel count; bytes must hold that many bytes, or twice as many for
// 16-bit formats.
void convert_level(uint32_t format, std::span<const uint8_t> bytes, std::span<uint32_t> out,
                   const std::vector<uint32_t>& table, const std::array<uint32_t, 256>& palette) {
    if (format < first_16_bit_format) {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = convert_texel(format, bytes[i], palette);
        return;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The low byte comes first: 0x34, 0x12 is texel 0x1234.
        uint32_t texel = bytes[2 * i] | bytes[2 * i + 1] << 8;
        // The table is empty for small chains of format 14 and for codes above it.
        out[i] = table.empty() ? convert_texel(format, texel, palette) : table[texel];
    }
}

} // namespace

// For example, LOD 2 has a longer side of 64; aspect 1 then gives 64 x 16 and aspect 5 gives 16 x
// 64.
LevelSize level_size(uint32_t lod, uint32_t aspect) {
    uint64_t side = uint64_t{256} >> std::min(lod, smallest_lod);
    if (aspect > square_aspect)
        return {shifted_side(side, uint64_t{aspect} - square_aspect), side};
    return {side, shifted_side(side, square_aspect - aspect)};
}

uint32_t texture_memory_size(uint32_t small_lod, uint32_t large_lod, uint32_t aspect,
                             uint32_t format) {
    // A higher LOD number is a smaller level, so a chain runs upward from large_lod.
    if (small_lod < large_lod)
        return 0;
    uint64_t texel_bytes = format >= first_16_bit_format ? 2 : 1;
    uint64_t total = 0;
    for (uint32_t lod = std::min(large_lod, smallest_lod); lod <= std::min(small_lod, smallest_lod);
         ++lod) {
        LevelSize size = level_size(lod, aspect);
        total += size.width * size.height * texel_bytes;
    }
    // A one-byte square chain of LODs 7 and 8 has 4 + 1 = 5 texels and takes 8 bytes.
    return static_cast<uint32_t>((total + 7) / 8 * 8);
}

void download_mipmap(CpuContext& context, GlideState& glide, uint32_t key, uint32_t small_lod,
                     uint32_t large_lod, uint32_t aspect, uint32_t format, uint32_t data) {
    // A new object for each download leaves triangles already queued with the texture they were
    // queued with.
    auto texture = std::make_shared<GlideTexture>();
    bool wide_texels = format >= first_16_bit_format;
    std::vector<LevelSize> sizes;
    uint64_t texels = 0;
    if (small_lod >= large_lod) {
        for (uint32_t lod = std::min(large_lod, smallest_lod);
             lod <= std::min(small_lod, smallest_lod); ++lod) {
            sizes.push_back(level_size(lod, aspect));
            texels += sizes.back().width * sizes.back().height;
        }
    }
    std::vector<uint32_t> palette_table;
    static const std::vector<uint32_t> no_table;
    const std::vector<uint32_t>* table = &no_table;
    if (wide_texels && format < alpha_palette_format) {
        table = &fixed_texel_table(format);
    } else if (format == alpha_palette_format && texels >= table_worth_texels) {
        palette_table = texel_table(format, glide.palette);
        table = &palette_table;
    }
    std::vector<uint8_t> bytes;
    // The levels lie back to back in guest memory, largest first, so data moves on by exactly the
    // bytes read.
    for (LevelSize size : sizes) {
        MipLevel level{std::vector<uint32_t>(size.width * size.height), size.width, size.height};
        bytes.resize(level.texels.size() * (wide_texels ? 2 : 1));
        copy_from_guest(context, data, bytes);
        data += static_cast<uint32_t>(bytes.size());
        convert_level(format, bytes, level.texels, *table, glide.palette);
        texture->levels.push_back(std::move(level));
    }
    // Sides relative to the longer one: 256 x 64 gives extents 1.0 and 0.25. A side is at least 1,
    // so the division holds.
    LevelSize first = level_size(large_lod, aspect);
    float longer = static_cast<float>(std::max(first.width, first.height));
    texture->s_extent = static_cast<float>(first.width) / longer;
    texture->t_extent = static_cast<float>(first.height) / longer;
    glide.textures[key] = std::move(texture);
}

void download_palette(CpuContext& context, GlideState& glide, uint32_t data) {
    for (uint32_t i = 0; i < glide.palette.size(); ++i)
        glide.palette[i] = read_u32(context, data + 4 * i) & 0xFFFFFF;
}

} // namespace recomp
