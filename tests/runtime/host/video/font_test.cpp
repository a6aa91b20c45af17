// The interface font against FreeType's own rendering of the same face, and text drawing through
// a recording SDL table.

#include "host/video/font.h"
#include "runtime/host/video/fake_sdl.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <set>
#include <string>

namespace {

using namespace recomp;

class FreeTypeFace {
public:
    // EXPECT_* is used because ASSERT_* returns from the function, which a constructor cannot do.
    // A width of 0 tells FreeType to use the height for both, so the face is 36 pixels square per
    // em.
    FreeTypeFace() {
        EXPECT_EQ(FT_Init_FreeType(&m_library), 0);
        EXPECT_EQ(FT_New_Face(m_library, UI_FONT_FILE, 0, &m_face), 0) << UI_FONT_FILE;
        FT_Set_Pixel_Sizes(m_face, 0, 36);
    }
    // The face goes before the library that owns it, since closing the library frees its faces as
    // well.
    ~FreeTypeFace() {
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    // The slot belongs to the face and the next call overwrites it, so a caller must finish
    // comparing one glyph before rendering another. FT_LOAD_RENDER leaves an 8-bit grey bitmap in
    // it, one byte a pixel.
    FT_GlyphSlot render(uint32_t code_point) {
        EXPECT_EQ(FT_Load_Char(m_face, code_point, FT_LOAD_RENDER), 0);
        return m_face->glyph;
    }
    FT_Face face() const { return m_face; }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

// The order is the order of ui_glyphs, since the test below pairs the two by index: 95 points from
// 0x20 to 0x7E, then 96 from 0xA0 to 0xFF, 191 in all.
std::vector<uint32_t> covered_code_points() {
    std::vector<uint32_t> points;
    for (uint32_t c = 0x20; c <= 0x7E; ++c)
        points.push_back(c);
    for (uint32_t c = 0xA0; c <= 0xFF; ++c)
        points.push_back(c);
    return points;
}

TEST(UiFont, EveryRecordAndCellIsFreeTypesRendering) {
    FreeTypeFace freetype;
    // FreeType's line height at this size is the cell's.
    EXPECT_EQ(freetype.face()->size->metrics.height >> 6, 42);
    auto points = covered_code_points();
    // The loop indexes ui_glyphs by position in points, so a difference in size has to stop the
    // test here.
    ASSERT_EQ(points.size(), ui_glyphs.size());
    uint32_t width = ui_font_atlas_width();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const UiGlyph& glyph = ui_glyphs[i];
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << points[i]);
        FT_GlyphSlot slot = freetype.render(points[i]);
        // Only a bitmap that starts left of the pen moves the cell: a bitmap_left of -2 gives an
        // offset of -2, while 3 gives 0.
        int32_t offset = std::min(0, slot->bitmap_left);
        EXPECT_EQ(glyph.code_point, points[i]);
        // FreeType's advance is in 64ths of a pixel, so the shift by 6 gives whole pixels.
        EXPECT_EQ(glyph.advance, static_cast<uint32_t>(slot->advance.x >> 6));
        EXPECT_EQ(glyph.x_offset, offset);
        // The cell is two columns wider than the advance, plus the overhang: with an offset of -2
        // it is advance + 4.
        EXPECT_EQ(glyph.width, glyph.advance + 2 - static_cast<uint32_t>(offset));

        // The cell holds FreeType's bitmap with its baseline on row 34, and nothing else.
        const FT_Bitmap& bitmap = slot->bitmap;
        // The column of the cell where the bitmap begins: 0 for an overhanging glyph, bitmap_left
        // for the others.
        int left = slot->bitmap_left - offset;
        // bitmap_top counts rows upwards from the baseline, so a bitmap that rises 26 rows starts
        // on row 8.
        int top = 34 - slot->bitmap_top;
        // Differences are counted and checked once, so a bad cell gives one failure instead of one
        // for each pixel.
        int mismatches = 0;
        for (int y = 0; y < 42; ++y) {
            for (int x = 0; x < static_cast<int>(glyph.width); ++x) {
                int bx = x - left, by = y - top;
                uint8_t expected = 0;
                // Outside the bitmap the expected value stays 0, so stray ink from a neighbouring
                // cell counts as a mismatch. Rows are stepped by pitch, which can be larger than
                // the width.
                if (bx >= 0 && by >= 0 && bx < static_cast<int>(bitmap.width) &&
                    by < static_cast<int>(bitmap.rows))
                    expected = bitmap.buffer[by * bitmap.pitch + bx];
                uint8_t actual = ui_font_atlas[static_cast<std::size_t>(y) * width + glyph.x + x];
                mismatches += expected != actual;
            }
        }
        EXPECT_EQ(mismatches, 0);
        // Every glyph fits its cell but the bar, whose last row hangs below the 42 rows.
        EXPECT_GE(top, 0);
        EXPECT_LE(top + static_cast<int>(bitmap.rows), points[i] == '|' ? 43 : 42);
        EXPECT_LE(left + static_cast<int>(bitmap.width), static_cast<int>(glyph.width));
    }
}

TEST(UiFont, CellsAbutAndKeepTheirRanges) {
    uint32_t x = 0;
    uint32_t least_advance = 1000, most_advance = 0, least_width = 1000, most_width = 0;
    std::set<uint32_t> overhanging;
    for (const UiGlyph& glyph : ui_glyphs) {
        // x is the sum of the widths so far, so a gap or an overlap between two cells shows at the
        // first glyph after it.
        EXPECT_EQ(glyph.x, x) << glyph.code_point;
        x += glyph.width;
        EXPECT_GE(glyph.width, glyph.advance + 2) << glyph.code_point;
        EXPECT_LE(glyph.width, glyph.advance + 4) << glyph.code_point;
        least_advance = std::min(least_advance, glyph.advance);
        most_advance = std::max(most_advance, glyph.advance);
        least_width = std::min(least_width, glyph.width);
        most_width = std::max(most_width, glyph.width);
        if (glyph.x_offset != 0) {
            overhanging.insert(glyph.code_point);
            EXPECT_EQ(glyph.x_offset, glyph.code_point == 'J' ? -2 : -1) << glyph.code_point;
        }
    }
    EXPECT_EQ(x, ui_font_atlas_width());
    EXPECT_EQ(least_advance, 10u);
    EXPECT_EQ(most_advance, 36u);
    EXPECT_EQ(least_width, 12u);
    EXPECT_EQ(most_width, 38u);
    EXPECT_EQ(overhanging,
              (std::set<uint32_t>{'J', 'T', 'Y', '_', 'j', 0xCE, 0xDD, 0xEC, 0xEE, 0xEF}));
}

TEST(UiFont, KnownRows) {
    struct Row {
        uint32_t code_point, x, width, advance;
    };
    // FreeType 2.12 puts the last cell one column left of a 4570-wide atlas.
    for (Row row :
         {Row{' ', 0, 13, 11}, Row{'!', 13, 16, 14}, Row{'?', 696, 21, 19}, Row{'A', 755, 27, 25},
          Row{'W', 1327, 38, 36}, Row{'i', 1748, 12, 10}, Row{0xFF, 4546, 23, 21}}) {
        // The rows agree with abutting cells: the space is 13 wide and '!' starts at 13, and the
        // last cell ends at 4546 + 23 = 4569, the atlas width.
        const UiGlyph& glyph = find_glyph(row.code_point);
        EXPECT_EQ(glyph.code_point, row.code_point);
        EXPECT_EQ(glyph.x, row.x) << row.code_point;
        EXPECT_EQ(glyph.width, row.width) << row.code_point;
        EXPECT_EQ(glyph.advance, row.advance) << row.code_point;
    }
    EXPECT_EQ(ui_font_atlas_width(), 4569u);
}

TEST(UiFont, LookupAnswersAsTheSearchDoes) {
    // The range takes in the gap from 0x7F to 0x9F and goes past the last glyph at 0xFF. Uncovered
    // points must give '?', which is record 31.
    for (uint32_t code_point = 0; code_point < 0x200; ++code_point) {
        auto found = std::find_if(ui_glyphs.begin(), ui_glyphs.end(),
                                  [&](const UiGlyph& g) { return g.code_point == code_point; });
        const UiGlyph& expected = found != ui_glyphs.end() ? *found : ui_glyphs['?' - 0x20];
        // Addresses are compared, so find_glyph has to return the table's own record and not an
        // equal copy.
        EXPECT_EQ(&find_glyph(code_point), &expected) << code_point;
    }
    EXPECT_EQ(find_glyph(0x20AC).code_point, uint32_t{'?'});
    EXPECT_EQ(find_glyph(0x1F600).code_point, uint32_t{'?'});
}

TEST(UiFont, TextWidths) {
    struct Case {
        std::string text;
        float width;
    };
    // Widths are advances over 3: "AW" is (25 + 36) / 3. The three bytes of U+20AC make one '?',
    // not three, and so does the lone byte 0xFF, which is not valid UTF-8.
    for (const Case& c :
         {Case{"", 0.0f}, Case{"?", 19.0f / 3.0f}, Case{"\xE2\x82\xAC", 19.0f / 3.0f},
          Case{" ", 11.0f / 3.0f}, Case{"\x7F", 19.0f / 3.0f}, Case{"\xC3\xBF", 21.0f / 3.0f},
          Case{"AW", 61.0f / 3.0f}, Case{"\xFF", 19.0f / 3.0f}})
        EXPECT_FLOAT_EQ(text_width(c.text), c.width) << c.text;
}

TEST(UiFont, DrawTextPlacesCellsAtAThirdWithTheDrawColour) {
    auto video = fake_sdl::recording_video();
    auto& recorder = fake_sdl::recorder;
    recorder.draw_colour = {10, 20, 30, 40};
    draw_text(*video, 10.0f, 100.0f, "Ji");
    ASSERT_EQ(recorder.texture_draws.size(), 2u);
    const auto& j = recorder.texture_draws[0];
    const UiGlyph& jg = find_glyph('J');
    // The cell of 'J' starts two atlas columns left of the pen, which is two thirds of a unit on
    // the screen.
    EXPECT_EQ(j.target.x, 10.0f + -2.0f / 3.0f);
    EXPECT_EQ(j.target.y, 100.0f + 4.0f - 6.62f);
    EXPECT_EQ(j.target.w, static_cast<float>(jg.width) / 3.0f);
    EXPECT_EQ(j.target.h, 14.0f);
    EXPECT_EQ(j.source.x, static_cast<float>(jg.x));
    EXPECT_EQ(j.source.w, static_cast<float>(jg.width));
    EXPECT_EQ(j.source.h, 42.0f);
    // The pen moves by the advance of 'J' and not by its wider cell; 'i' has no offset of its own.
    EXPECT_EQ(recorder.texture_draws[1].target.x, 10.0f + static_cast<float>(jg.advance) / 3.0f);
    EXPECT_EQ(recorder.colour_mod, (std::array<Uint8, 3>{10, 20, 30}));
}

TEST(UiFont, TextureIsMadeOnceAndAskedForAgainWhenRefused) {
    auto video = fake_sdl::recording_video();
    auto& recorder = fake_sdl::recorder;
    recorder.refuse_textures = true;
    draw_text(*video, 0.0f, 0.0f, "A");
    EXPECT_TRUE(recorder.texture_draws.empty());
    EXPECT_EQ(video->font_texture, nullptr);
    recorder.refuse_textures = false;
    draw_text(*video, 0.0f, 0.0f, "A");
    draw_text(*video, 0.0f, 0.0f, "B");
    // The refused attempt left font_texture null, so the second draw asked again; the third found
    // the texture and made no other.
    EXPECT_EQ(recorder.textures_made, 1);
    EXPECT_EQ(recorder.texture_draws.size(), 2u);
    EXPECT_NE(video->font_texture, nullptr);
}

} // namespace
