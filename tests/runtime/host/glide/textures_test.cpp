/*
 * Checks texture sizes, texel decoding and the life of downloaded textures, partly against two
 * model files whose paths come from the build. The fixture opens the window and loads a palette,
 * then download() writes a texture description into guest memory, calls the export and fetches the
 * result from glide().textures by its key. Texels are decoded at download time, so changing guest
 * memory or the palette afterwards affects only later downloads.
 */
#include "glide_fixture.h"

#include "host/glide/textures.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace recomp {
namespace {

using testing::GlideTest;

TEST(GlideTextureSizes, EveryChainMatchesTheModel) {
    std::ifstream in(GLIDE_TEXTURE_SIZES);
    ASSERT_TRUE(in) << GLIDE_TEXTURE_SIZES;
    uint64_t small = 0, large = 0, aspect = 0, format = 0, bytes = 0;
    std::size_t rows = 0;
    // Each row holds four inputs and the expected byte count. Reading stops at the first row that
    // does not parse.
    while (in >> small >> large >> aspect >> format >> bytes) {
        ++rows;
        EXPECT_EQ(texture_memory_size(static_cast<uint32_t>(small), static_cast<uint32_t>(large),
                                      static_cast<uint32_t>(aspect), static_cast<uint32_t>(format)),
                  bytes)
            << small << " " << large << " " << aspect << " " << format;
    }
    // Without this, an empty file would pass with nothing compared.
    EXPECT_GT(rows, 0u);
}

TEST(GlideTextureSizes, TheWorkedExamples) {
    // A square chain from 256x256 down to 1x1 has 87,381 texels. At two bytes each that is
    // 174,762, rounded up to a multiple of 8 as 174,768; at one byte each it is 87,384.
    EXPECT_EQ(texture_memory_size(8, 0, 3, 10), 174768u);
    EXPECT_EQ(texture_memory_size(8, 0, 3, 0), 87384u);
    // A small LOD of 0 with a large LOD of 1 describes a chain with no levels, hence no bytes.
    EXPECT_EQ(texture_memory_size(0, 1, 3, 10), 0u);
    EXPECT_EQ(level_size(8, 0).width, 1u);
    EXPECT_EQ(level_size(8, 0).height, 1u);
    // Aspect 0 is eight times as wide as high and aspect 6 the reverse, so a 256-texel side is
    // paired with one of 32.
    EXPECT_EQ(level_size(0, 0).height, 32u);
    EXPECT_EQ(level_size(0, 6).width, 32u);
    // Shifts of 32 or more leave one texel; LODs beyond 8 count as 8.
    EXPECT_EQ(level_size(0, 35).width, 1u);
    EXPECT_EQ(level_size(0, 0xFFFFFFFF).width, 1u);
    EXPECT_EQ(level_size(0xFFFFFFFF, 3).width, 1u);
    EXPECT_EQ(texture_memory_size(0xFFFFFFFF, 0, 3, 0), 87384u);
}

// The same palette walk as the model.
std::array<uint32_t, 256> model_palette() {
    // The multiplication wraps at 32 bits and the upper 24 bits of the product are kept: entry 0
    // is 0 and entry 1 is 0x9E3779.
    std::array<uint32_t, 256> palette{};
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = static_cast<uint32_t>((i * 0x9E3779B1u) >> 8) & 0xFFFFFF;
    return palette;
}

class GlideTextures : public GlideTest {
protected:
    static constexpr uint32_t data = 0x00300000;
    static constexpr uint32_t info = 0x00200000;

    void SetUp() override {
        GlideTest::SetUp();
        open();
        auto palette = model_palette();
        for (uint32_t i = 0; i < 256; ++i)
            write_u32(ctx(), scratch + 4 * i, palette[i] | 0xAB000000);
        // Table type 2 is the palette. Its entries were written with 0xAB in the top byte, which
        // must not reach the texels: they are expected with 0xFF there.
        call("_grTexDownloadTable@12", {0, 2, scratch});
    }

    std::shared_ptr<const GlideTexture> download(uint32_t key, uint32_t small, uint32_t large,
                                                 uint32_t aspect, uint32_t format) {
        // The description is five words: small LOD, large LOD, aspect, format and the address of
        // the texels.
        write_u32(ctx(), info, small);
        write_u32(ctx(), info + 4, large);
        write_u32(ctx(), info + 8, aspect);
        write_u32(ctx(), info + 12, format);
        write_u32(ctx(), info + 16, data);
        call("_grTexDownloadMipMap@16", {0, key, 0, info});
        // at() throws if nothing was stored under the key, so a failed download ends the test. The
        // returned pointer keeps the texture alive even after the key is downloaded again.
        return glide().textures.at(key);
    }
};

TEST_F(GlideTextures, EveryTexelOfEveryFormatMatchesTheModel) {
    std::ifstream in(GLIDE_TEXTURE_TEXELS, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::size_t at = 0;
    for (uint32_t format = 0; format < 16; ++format) {
        // Formats 0 to 7 take one byte per texel and 8 to 15 take two.
        bool wide = format >= 8;
        uint32_t count = wide ? 65536 : 256;
        // Every value once: a 256x256 level (LOD 0) or a 16x16 one (LOD 4).
        for (uint32_t v = 0; v < count; ++v) {
            if (wide)
                write_u16(ctx(), data + 2 * v, static_cast<uint16_t>(v));
            else
                write_u8(ctx(), data + v, static_cast<uint8_t>(v));
        }
        auto texture = download(format, wide ? 0 : 4, wide ? 0 : 4, 3, format);
        ASSERT_EQ(texture->levels.size(), 1u);
        const auto& texels = texture->levels[0].texels;
        ASSERT_EQ(texels.size(), count);
        // Checked before the copy below, so a short or absent model file fails here instead of
        // being read past its end.
        ASSERT_LE(at + 4 * count, bytes.size());
        uint32_t mismatches = 0;
        for (uint32_t v = 0; v < count; ++v) {
            uint32_t expected;
            std::memcpy(&expected, bytes.data() + at + 4 * v, 4);
            // Reports at most four mismatches per format; the counter moves only when a texel
            // differs.
            if (texels[v] != expected && mismatches++ < 4)
                ADD_FAILURE() << "format " << format << " value " << v << ": " << std::hex
                              << texels[v] << " != " << expected;
        }
        at += 4 * count;
    }
}

TEST_F(GlideTextures, ChainsRunFromTheLargeLodAndKeepTheirExtents) {
    // The chain holds 256 + 64 + 16 + 4 = 340 texels of one byte each. Byte i holds i modulo 256.
    for (uint32_t i = 0; i < 340; ++i)
        write_u8(ctx(), data + i, static_cast<uint8_t>(i));
    // LOD 3 at aspect 1 (4:1): 32x8, then 16x4, 8x2, 4x1 (LOD 6).
    auto texture = download(7, 6, 3, 1, 3);
    ASSERT_EQ(texture->levels.size(), 4u);
    const uint64_t sides[][2] = {{32, 8}, {16, 4}, {8, 2}, {4, 1}};
    uint32_t offset = 0;
    for (std::size_t j = 0; j < 4; ++j) {
        const MipLevel& level = texture->levels[j];
        EXPECT_EQ(level.width, sides[j][0]);
        EXPECT_EQ(level.height, sides[j][1]);
        // Each level starts where the one before ended.
        uint32_t first = static_cast<uint8_t>(offset);
        // The levels start at offsets 0, 256, 320 and 336, so their first bytes are 0, 0, 64 and
        // 80, each repeated in red, green and blue.
        EXPECT_EQ(level.texels[0], 0xFF000000u | first << 16 | first << 8 | first) << j;
        offset += static_cast<uint32_t>(level.width * level.height);
    }
    EXPECT_EQ(texture->s_extent, 1.0f);
    // The extents are the sides relative to the longer one, here 8 / 32.
    EXPECT_EQ(texture->t_extent, 0.25f);

    auto tall = download(8, 0, 0, 5, 3);
    EXPECT_EQ(tall->s_extent, 0.25f);
    EXPECT_EQ(tall->t_extent, 1.0f);
}

TEST_F(GlideTextures, AChainWithoutLevelsKeepsItsExtentsAndOutOfRangeValuesEndQuickly) {
    auto empty = download(1, 2, 3, 0, 10);
    EXPECT_TRUE(empty->levels.empty());
    // Aspect 0 gives 1/8, although the small LOD of 2 lies before the large LOD of 3 and leaves no
    // level to measure.
    EXPECT_EQ(empty->t_extent, 0.125f);
    // A small LOD of 0xFFFFFFFF is one level per LOD up to 8, not four billion.
    auto long_chain = download(2, 0xFFFFFFFF, 8, 35, 10);
    ASSERT_EQ(long_chain->levels.size(), 1u);
    EXPECT_EQ(long_chain->levels[0].width, 1u);
}

TEST_F(GlideTextures, APaletteDownloadChangesOnlyLaterTextures) {
    // Format 5 stores a palette index, so this texel takes the colour of entry 7.
    write_u8(ctx(), data, 7);
    auto before = download(1, 8, 8, 3, 5);
    EXPECT_EQ(before->levels[0].texels[0], 0xFF000000u | model_palette()[7]);
    for (uint32_t i = 0; i < 256; ++i)
        write_u32(ctx(), scratch + 4 * i, 0x00010203);
    // Sends the new colours as another table type first; only the call after it may replace the
    // palette.
    call("_grTexDownloadTable@12", {0, 1, scratch}); // not a palette
    call("_grTexDownloadTable@12", {0, 2, scratch});
    EXPECT_EQ(before->levels[0].texels[0], 0xFF000000u | model_palette()[7]);
    EXPECT_EQ(download(2, 8, 8, 3, 5)->levels[0].texels[0], 0xFF010203u);
}

TEST_F(GlideTextures, TheUtilityDownloadUsesTheAllocation) {
    // Format 11 with LODs 8 and 7 gives a 2x2 level of 8 bytes followed by a 1x1 level, which is
    // why the last texel is written at data + 8.
    call("_guTexAllocateMemory@60", {0, 0, 0, 0, 11, 0, 8, 7, 3, 0, 0, 0, 0, 0, 0});
    write_u16(ctx(), data, 0x7FFF);
    write_u16(ctx(), data + 2, 0x8000);
    write_u16(ctx(), data + 2 * 4, 0xFFFF);
    call("_guTexDownloadMipMap@12", {0, data, 0});
    call("_guTexDownloadMipMap@12", {1, data + 2, 0}); // no such allocation
    ASSERT_EQ(glide().textures.size(), 1u);
    auto texture = glide().textures.at(0x80000000);
    ASSERT_EQ(texture->levels.size(), 2u);
    // The top bit of the 16-bit texel is its alpha: 0x7FFF is white with alpha 0, and 0x8000 is
    // black with alpha 255.
    EXPECT_EQ(texture->levels[0].texels[0], 0x00FFFFFFu);
    EXPECT_EQ(texture->levels[0].texels[1], 0xFF000000u);
    EXPECT_EQ(texture->levels[1].texels[0], 0xFFFFFFFFu);
}

TEST_F(GlideTextures, MemoryQueriesWorkClosed) {
    // Drops the state that SetUp opened. The queries must work from their arguments alone and give
    // the sizes of the worked examples.
    host->glide.reset();
    write_u32(ctx(), info, 8);
    write_u32(ctx(), info + 4, 0);
    write_u32(ctx(), info + 8, 3);
    write_u32(ctx(), info + 12, 10);
    EXPECT_EQ(call("_grTexTextureMemRequired@8", {0, info}), 174768u);
    EXPECT_EQ(call("_grTexCalcMemRequired@16", {8, 0, 3, 0}), 87384u);
}

} // namespace
} // namespace recomp
