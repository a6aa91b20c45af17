/*
 * Measures and draws UTF-8 text with glyphs cut from one atlas. Both text_width and draw_text walk
 * the text with next_code_point, look up find_glyph and add up the advances, so a measured width
 * agrees with where the pen ends. The atlas texture is made by the first draw and kept in the
 * VideoState; measuring needs no texture.
 */
#include "host/video/font.h"

#include <vector>

namespace recomp {

namespace {

constexpr uint32_t fallback_code_point = 0x3F; // "?"
// The 95 glyphs of the first block, and so the index where the second begins: 0xA0 is at 95 and
// 0xFF at 190, the last of the 191.
constexpr std::size_t printable_ascii = 0x7F - 0x20;
// The atlas is drawn at a third of its size.
constexpr float atlas_scale = 3.0f;
constexpr float line_height = 14.0f;

// Made on first use; a renderer that gives no texture is asked again next time.
SDL_Texture* font_texture(VideoState& video) {
    if (video.font_texture)
        return video.font_texture;
    const auto& sdl = video.sdl;
    int width = static_cast<int>(ui_font_atlas_width());
    int height = static_cast<int>(ui_font_cell_height);
    SDL_Texture* texture = sdl.SDL_CreateTexture(video.renderer, SDL_PIXELFORMAT_ARGB8888,
                                                 SDL_TEXTUREACCESS_STATIC, width, height);
    if (!texture)
        return nullptr;
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    // Coverage becomes the alpha of a white pixel, 0x80 giving 0x80FFFFFF. White lets the colour
    // modulation in draw_text set the text's colour.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t{ui_font_atlas[i]} << 24 | 0x00FFFFFF;
    sdl.SDL_UpdateTexture(texture, nullptr, pixels.data(), width * 4);
    sdl.SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    sdl.SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    video.font_texture = texture;
    return texture;
}

} // namespace

// Needs `at` to be inside the text. It moves forward by at least one byte on each call, also on
// malformed input, which is what ends the callers' loops.
uint32_t next_code_point(std::string_view text, std::size_t& at) {
    auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 0;
    // A continuation byte in the lead's place, or a sequence cut off by the end of the text, uses
    // up one byte.
    if (length == 0 || at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    // The mask drops the length bits of the lead. For the bytes C3 A9 it is 0x7F >> 2 = 0x1F,
    // leaving 3, and the loop makes 3 << 6 | 0x29 = 0xE9.
    uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        uint8_t next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            // Stops at the byte that broke the sequence, so that the next call reads it as a lead
            // of its own.
            at += i;
            return 0xFFFD;
        }
        value = value << 6 | (next & 0x3F);
    }
    at += length;
    return value;
}

const UiGlyph& find_glyph(uint32_t code_point) {
    if (code_point >= 0x20 && code_point <= 0x7E)
        return ui_glyphs[code_point - 0x20];
    // 0xE9 becomes 0x49 + 95 = 168.
    if (code_point >= 0xA0 && code_point <= 0xFF)
        return ui_glyphs[code_point - 0xA0 + printable_ascii];
    return ui_glyphs[fallback_code_point - 0x20];
}

float text_width(std::string_view text) {
    float sum = 0.0f;
    for (std::size_t at = 0; at < text.size();)
        sum += static_cast<float>(find_glyph(next_code_point(text, at)).advance);
    // Advances are in atlas pixels, so 24 and 27 make 51 / 3 = 17 on the screen.
    return sum / atlas_scale;
}

void draw_text(VideoState& video, float x, float y, std::string_view text) {
    SDL_Texture* texture = font_texture(video);
    if (!texture)
        return;
    const auto& sdl = video.sdl;
    Uint8 r = 0, g = 0, b = 0, a = 0;
    // The texture is shared by all text, so its colour is set again from the current draw colour
    // on each call.
    sdl.SDL_GetRenderDrawColor(video.renderer, &r, &g, &b, &a);
    sdl.SDL_SetTextureColorMod(texture, r, g, b);
    float top = y + 4.0f;
    // The two steps put the cell's top 2.62 above y: for y = 20 it is 17.38.
    top -= 6.62f;
    float pen = x;
    for (std::size_t at = 0; at < text.size();) {
        const UiGlyph& glyph = find_glyph(next_code_point(text, at));
        SDL_FRect source{static_cast<float>(glyph.x), 0.0f, static_cast<float>(glyph.width),
                         static_cast<float>(ui_font_cell_height)};
        // The offset shifts the drawn cell alone; the pen moves by the advance.
        SDL_FRect target{pen + static_cast<float>(glyph.x_offset) / atlas_scale, top,
                         static_cast<float>(glyph.width) / atlas_scale, line_height};
        sdl.SDL_RenderTexture(video.renderer, texture, &source, &target);
        pen += static_cast<float>(glyph.advance) / atlas_scale;
    }
}

} // namespace recomp
