// Surfaces, the renderer with SDL3's logical presentation and render scale, textures and the
// 8 x 8 debug text.

#include "standin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

namespace {

#include "debug_font.inc"

// The atlas built by font_texture is 16 cells wide, so glyph number n sits in column n % 16 and
// row n / 16; SDL_RenderDebugText uses the same split to find it again.
constexpr int font_columns = 16;
// The font's bounds are both inclusive, hence the + 1.
constexpr int glyph_count = static_cast<int>(debug_font_last - debug_font_first + 1);
// The checker comes after the font's own glyphs.
constexpr int checker_glyph = glyph_count;
// Rounds up so that a partly filled last row still gets its space, with the + 1 making room for
// the checker: 32 glyphs and the checker give (33 + 15) / 16 = 3 rows.
constexpr int font_rows = (glyph_count + 1 + font_columns - 1) / font_columns;

// Declared ahead because a renderer keeps pointers to its textures and a texture points back at
// its renderer.
struct Texture;

// The record behind an SDL_Renderer handle. Logical size, presentation mode and render scale stay
// here and are not given to SDL2; view_of works them into output pixels afresh for a drawing call,
// so SDL2 itself draws unscaled.
struct Renderer {
    // Owned by this record and destroyed with it in SDL_DestroyRenderer.
    sdl2::Renderer* inner = nullptr;
    // Null for a renderer that draws into a surface; the coordinate conversions test for that.
    sdl2::Window* window = nullptr;
    // What SDL3's renderer of this kind reads back in.
    SDL_PixelFormat output_format = SDL_PIXELFORMAT_ARGB8888;
    // A width or height of zero or less switches the logical presentation off in view_of, whatever
    // the mode says.
    int logical_w = 0;
    int logical_h = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    // Multiplied on top of the logical presentation's own scale.
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    // The mode the caller asked for. SDL2's own setting can differ from it while a premultiplied
    // mode is being drawn in passes, so decisions are taken from this field.
    SDL_BlendMode draw_blend = SDL_BLENDMODE_NONE;
    // SDL2's software renderer has no custom blend modes; there the premultiplied ones are
    // drawn in two passes of SDL2's own modes.
    bool custom_blend_modes = false;
    // Made by the first debug text and kept. It has no Texture record and is not in the set below,
    // so SDL_DestroyRenderer handles it by itself.
    sdl2::Texture* font = nullptr;
    // SDL2 destroys a renderer's textures with it; their records go too.
    std::set<Texture*> textures;
};

// The record behind an SDL_Texture handle. It belongs to the renderer's set until
// SDL_DestroyTexture or SDL_DestroyRenderer deletes it, so a texture handle must not be used once
// its renderer is gone.
struct Texture {
    sdl2::Texture* inner = nullptr;
    // Not owned. It leads to custom_blend_modes and to the set this record must be taken out of.
    Renderer* renderer = nullptr;
    // The caller's format, and the one SDL2 holds the pixels in.
    SDL_PixelFormat format = 0;
    // Differs from the caller's format for RGB565 alone, which is held as XRGB8888. Sizes of rows
    // handed to upload and kept in pixels follow this one.
    SDL_PixelFormat held = 0;
    int w = 0;
    int h = 0;
    // The caller's mode, which SDL2 is not told about when it has to be drawn in passes.
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    // Remembered because copy_texture sets the colour mod to black for its first pass and must put
    // it back, and because the opaque copy needs the same values.
    Uint8 mod_r = 0xFF, mod_g = 0xFF, mod_b = 0xFF;
    SDL_ScaleMode scale_mode = SDL_SCALEMODE_LINEAR;
    // Without custom blend modes: the pixels as uploaded, and a copy of them made opaque, which
    // the premultiplied modes add at full strength.
    std::vector<unsigned char> pixels;
    // Null until the first premultiplied draw that needs it, then owned by this record.
    sdl2::Texture* opaque = nullptr;
    // True from the start so that the first use fills the copy; upload sets it again after new
    // pixels.
    bool opaque_stale = true;
};

// One call's renderer or texture and SDL2; none once the reason is recorded.
struct RendererCall {
    sdl2::Api const& sdl2;
    Renderer& renderer;
};

// Which of these two records a function gets follows from the handle's type, through the two
// overloads of enter.
struct TextureCall {
    sdl2::Api const& sdl2;
    Texture& texture;
};

// Turns the opaque handle back into the record that make_renderer created. Null is the one bad
// handle it can tell; a destroyed renderer's handle must not reach it. Callers give up at once on
// an empty result.
std::optional<RendererCall> enter(SDL_Renderer* handle) {
    if (!handle) {
        fail("Invalid renderer");
        return std::nullopt;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return std::nullopt;
    return RendererCall{*sdl2, *reinterpret_cast<Renderer*>(handle)};
}

// The same entry check for textures, undoing the cast made in SDL_CreateTexture.
std::optional<TextureCall> enter(SDL_Texture* handle) {
    if (!handle) {
        fail("Invalid texture");
        return std::nullopt;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return std::nullopt;
    return TextureCall{*sdl2, *reinterpret_cast<Texture*>(handle)};
}

// SDL2 reports success as 0, where the functions here answer with a bool. For another value the
// answer is what fail_sdl2 returns after being given the SDL function's name.
bool result(int sdl2_result, char const* what) {
    return sdl2_result == 0 || fail_sdl2(what);
}

// For SDL2 calls that report failure as a null surface. The test has to come before wrap_surface,
// which passes null through without recording a reason.
SDL_Surface* wrap_or_fail(sdl2::Surface* inner, char const* what) {
    if (!inner) {
        fail_sdl2(what);
        return nullptr;
    }
    return wrap_surface(inner);
}

// Zero is allowed, and a negative width or height is refused before SDL2 is asked.
bool valid_size(int width, int height) {
    return (width >= 0 && height >= 0) || fail("Parameter 'width' or 'height' is invalid");
}

// SDL packs the number of significant bits into the second byte of a packed format's number: 32
// for ARGB8888, but 24 for XRGB8888, whose fourth byte carries nothing. Use bytes_per_pixel, not
// this, to size rows.
int bits_per_pixel(SDL_PixelFormat format) {
    return static_cast<int>((format >> 8) & 0xFF);
}

// The lowest byte of the format's number is the storage size: 4 for both ARGB8888 and XRGB8888, 2
// for RGB565.
int bytes_per_pixel(SDL_PixelFormat format) {
    return static_cast<int>(format & 0xFF);
}

// RGB565 widened to XRGB8888 by repeating each channel's top bits, as SDL3 does: 31 and 63
// become 0xFF.
std::vector<Uint32> widen_rgb565(void const* pixels, int pitch, int width, int height) {
    // The result is packed without padding, so its pitch is width * 4; callers pass that on.
    std::vector<Uint32> wide(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // The pitch counts bytes and may be larger than width * 2, so the row is found on a byte
        // pointer before it is read as 16-bit pixels.
        auto const* row = reinterpret_cast<Uint16 const*>(static_cast<char const*>(pixels) +
                                                          static_cast<std::ptrdiff_t>(y) * pitch);
        for (int x = 0; x < width; ++x) {
            // Five bits of red on top, six of green, five of blue at the bottom.
            Uint32 r = (row[x] >> 11) & 0x1F, g = (row[x] >> 5) & 0x3F, b = row[x] & 0x1F;
            // 0x8410 has r = 16, g = 32 and b = 16. Red and blue become 16 << 3 | 16 >> 2 = 132,
            // green becomes 32 << 2 | 32 >> 4 = 130, and the pixel is 0xFF848284. The top byte is
            // filled so that the pixel also reads as opaque.
            wide[static_cast<std::size_t>(y) * width + x] = 0xFF000000 | ((r << 3 | r >> 2) << 16) |
                                                            ((g << 2 | g >> 4) << 8) |
                                                            (b << 3 | b >> 2);
        }
    }
    return wide;
}

// Picks out the modes that need two passes when custom_blend_modes is false; draw, copy_texture
// and both blend mode setters depend on it.
bool is_premultiplied(SDL_BlendMode mode) {
    return mode == SDL_BLENDMODE_BLEND_PREMULTIPLIED || mode == SDL_BLENDMODE_ADD_PREMULTIPLIED;
}

// SDL2's number for an SDL3 blend mode; the premultiplied ones are composed from factors.
std::optional<int> sdl2_blend_mode(sdl2::Api const& sdl2, SDL_BlendMode mode) {
    // The first five modes pass through with their number unchanged, as SDL2 and SDL3 share these
    // values.
    switch (mode) {
    case SDL_BLENDMODE_NONE:
    case SDL_BLENDMODE_BLEND:
    case SDL_BLENDMODE_ADD:
    case SDL_BLENDMODE_MOD:
    case SDL_BLENDMODE_MUL:
        return static_cast<int>(mode);
    case SDL_BLENDMODE_BLEND_PREMULTIPLIED:
        // Gives source + destination * (1 - source alpha), for colour and alpha alike. The source
        // is not multiplied by its alpha because its colour already has been.
        return sdl2.ComposeCustomBlendMode(
            sdl2::BLENDFACTOR_ONE, sdl2::BLENDFACTOR_ONE_MINUS_SRC_ALPHA, sdl2::BLENDOPERATION_ADD,
            sdl2::BLENDFACTOR_ONE, sdl2::BLENDFACTOR_ONE_MINUS_SRC_ALPHA, sdl2::BLENDOPERATION_ADD);
    case SDL_BLENDMODE_ADD_PREMULTIPLIED:
        // Gives source + destination for the colour and leaves the destination's alpha as it was.
        return sdl2.ComposeCustomBlendMode(sdl2::BLENDFACTOR_ONE, sdl2::BLENDFACTOR_ONE,
                                           sdl2::BLENDOPERATION_ADD, sdl2::BLENDFACTOR_ZERO,
                                           sdl2::BLENDFACTOR_ONE, sdl2::BLENDOPERATION_ADD);
    // An unknown mode has no SDL2 number; the setters turn the empty result into an error and keep
    // the old mode.
    default:
        return std::nullopt;
    }
}

// The format SDL3 reads this renderer's pixels back in: RGBA bytes from OpenGL, the target's
// own format from the software renderer.
SDL_PixelFormat output_format_of(sdl2::Api const& sdl2, sdl2::Renderer* inner, sdl2::Window* window,
                                 sdl2::Surface* target) {
    // The tests below run from the most specific to the least: an OpenGL driver decides first,
    // even with a window, then a target surface, then the window's own format.
    sdl2::RendererInfo info{};
    std::string_view name;
    if (sdl2.GetRendererInfo(inner, &info) == 0 && info.name)
        name = info.name;
    // The prefix takes in SDL2's "opengles" and "opengles2" drivers as well as "opengl".
    if (name.starts_with("opengl"))
        return SDL_PIXELFORMAT_ABGR8888;
    if (target)
        return target->format->format;
    // SDL2 answers 0, the unknown format, when it can't tell; the default at the end then applies.
    if (window) {
        Uint32 format = sdl2.GetWindowPixelFormat(window);
        if (format != 0)
            return format;
    }
    return SDL_PIXELFORMAT_ARGB8888;
}

// Wraps a renderer SDL2 has just made and takes ownership of it. Window and target are
// alternatives: SDL_CreateRenderer passes the first, SDL_CreateSoftwareRenderer the second, and
// the other is null.
SDL_Renderer* make_renderer(sdl2::Api const& sdl2, sdl2::Renderer* inner, sdl2::Window* window,
                            sdl2::Surface* target) {
    auto* renderer = new Renderer{};
    renderer->inner = inner;
    renderer->window = window;
    renderer->output_format = output_format_of(sdl2, inner, window, target);
    // SDL2 refuses the mode where it has no custom ones; its default draw mode is none.
    auto premultiplied = sdl2_blend_mode(sdl2, SDL_BLENDMODE_BLEND_PREMULTIPLIED);
    // A trial run decides the field. Reading the optional unchecked works because sdl2_blend_mode
    // has a value for this mode in each case.
    renderer->custom_blend_modes = sdl2.SetRenderDrawBlendMode(inner, *premultiplied) == 0;
    // Undoes the trial, so that SDL2 agrees with draw_blend's starting value.
    sdl2.SetRenderDrawBlendMode(inner, SDL_BLENDMODE_NONE);
    return reinterpret_cast<SDL_Renderer*>(renderer);
}

// Where render coordinates land in output pixels: pixel = offset + coordinate * scale. The area
// is the logical presentation's rectangle, to which drawing is clipped: SDL3's viewport.
struct View {
    // The top left corner of the logical area. It is negative when overscan pushes that area past
    // the output's edge.
    float offset_x = 0, offset_y = 0;
    // Output pixels for one render unit, with logical scale and render scale multiplied together.
    float scale_x = 1, scale_y = 1;
    // The logical area in output pixels.
    float shown_w = 0, shown_h = 0;
    // False without a logical presentation; begin_drawing then takes the clip off instead of
    // setting one.
    bool clipped = false;
    sdl2::Rect area{};
};

// For an output of 800 x 600 and a logical size of 320 x 200 the fits are 2.5 and 3. The default
// case takes 2.5, so the picture is 800 x 500 at offset 0, 50 and the area is {0, 50, 800, 500}.
View view_of(RendererCall const& call) {
    auto const& renderer = call.renderer;
    View view;
    int output_w = 0, output_h = 0;
    // Asked for on each call, so a resized window needs no notice to this code.
    call.sdl2.GetRendererOutputSize(renderer.inner, &output_w, &output_h);
    view.shown_w = static_cast<float>(output_w);
    view.shown_h = static_cast<float>(output_h);
    view.area = {0, 0, output_w, output_h};
    float lscale_x = 1, lscale_y = 1;
    // These tests also keep the divisions below from dividing by zero and the scale from becoming
    // zero through an empty output.
    bool logical = renderer.mode != SDL_LOGICAL_PRESENTATION_DISABLED && renderer.logical_w > 0 &&
                   renderer.logical_h > 0 && output_w > 0 && output_h > 0;
    if (logical) {
        float w = static_cast<float>(renderer.logical_w);
        float h = static_cast<float>(renderer.logical_h);
        float fit_x = output_w / w, fit_y = output_h / h;
        switch (renderer.mode) {
        case SDL_LOGICAL_PRESENTATION_STRETCH:
            lscale_x = fit_x;
            lscale_y = fit_y;
            break;
        case SDL_LOGICAL_PRESENTATION_OVERSCAN:
            // The larger fit covers the whole output. With 800 x 600 and 320 x 200 that is 3: the
            // picture is 960 wide, starts at -80, and loses 80 pixels on either side.
            lscale_x = lscale_y = std::max(fit_x, fit_y);
            break;
        case SDL_LOGICAL_PRESENTATION_INTEGER_SCALE:
            // A fit of 2.5 becomes 2. Below 1 the floor would be 0 and nothing would show, so 1 is
            // the least, and the picture then runs over the output's edges.
            lscale_x = lscale_y = std::max(1.0f, std::floor(std::min(fit_x, fit_y)));
            break;
        default:
            lscale_x = lscale_y = std::min(fit_x, fit_y);
            break;
        }
        view.shown_w = w * lscale_x;
        view.shown_h = h * lscale_y;
        // Rounding down keeps the offset on a whole pixel; an odd pixel left over goes to the
        // right or the bottom.
        view.offset_x = std::floor((output_w - view.shown_w) / 2);
        view.offset_y = std::floor((output_h - view.shown_h) / 2);
        // The offsets can be negative and the far edges can lie beyond the output, so the clip
        // area is cut to what the output really has.
        int left = std::max(0, static_cast<int>(view.offset_x));
        int top = std::max(0, static_cast<int>(view.offset_y));
        int right = std::min(output_w, static_cast<int>(std::lround(view.offset_x + view.shown_w)));
        int bottom =
            std::min(output_h, static_cast<int>(std::lround(view.offset_y + view.shown_h)));
        view.clipped = true;
        view.area = {left, top, std::max(0, right - left), std::max(0, bottom - top)};
    }
    // The render scale enters here and not in the offset or the shown size. Drawing therefore
    // grows from the logical area's corner, and the clip stays put: a logical scale of 2.5 and a
    // render scale of 2 make one unit 5 pixels.
    view.scale_x = lscale_x * renderer.scale_x;
    view.scale_y = lscale_y * renderer.scale_y;
    return view;
}

// A rectangle in render coordinates in output pixels, or the whole logical area for none. A
// negative scale mirrors the rectangle; it covers the same pixels either way.
sdl2::FRect pixels_of(View const& view, SDL_FRect const* rect) {
    // The shown size leaves the render scale out, so a missing rectangle fills the logical area at
    // any scale.
    if (!rect)
        return {view.offset_x, view.offset_y, view.shown_w, view.shown_h};
    sdl2::FRect pixels{view.offset_x + rect->x * view.scale_x,
                       view.offset_y + rect->y * view.scale_y, rect->w * view.scale_x,
                       rect->h * view.scale_y};
    // With offset 0 and scale -1, x = 10 and w = 20 become -10 and -20, which turn into x = -30
    // and w = 20: the same span with a positive width. A rectangle given with a negative width
    // takes this path too.
    if (pixels.w < 0) {
        pixels.x += pixels.w;
        pixels.w = -pixels.w;
    }
    if (pixels.h < 0) {
        pixels.y += pixels.h;
        pixels.h = -pixels.h;
    }
    return pixels;
}

// Sets the clip for the logical area and gives the view for one drawing call.
View begin_drawing(RendererCall const& call) {
    // A drawing call has to go through here before it draws. The clip stays set in SDL2 between
    // calls, so it is set again in case the presentation or the output size has changed, and a
    // null clip removes an earlier one.
    View view = view_of(call);
    call.sdl2.RenderSetClipRect(call.renderer.inner, view.clipped ? &view.area : nullptr);
    return view;
}

// Draws once with the draw blend mode. A premultiplied mode that SDL2 can't blend takes two
// passes that give its result: the destination darkened by the colour's alpha (blend only),
// then the colour added at full strength.
template <typename Draw>
bool draw(RendererCall const& call, char const* what, Draw const& once) {
    auto const& sdl2 = call.sdl2;
    auto const& renderer = call.renderer;
    // Here the callable runs once. Further down it can run twice, so it must draw the same thing
    // each time and leave colour and blend mode alone.
    if (renderer.custom_blend_modes || !is_premultiplied(renderer.draw_blend))
        return result(once(), what);
    // The passes overwrite SDL2's draw colour, which is the one place the caller's colour is kept.
    Uint8 r = 0, g = 0, b = 0, a = 0;
    sdl2.GetRenderDrawColor(renderer.inner, &r, &g, &b, &a);
    int failed = 0;
    if (renderer.draw_blend == SDL_BLENDMODE_BLEND_PREMULTIPLIED) {
        sdl2.SetRenderDrawBlendMode(renderer.inner, SDL_BLENDMODE_BLEND);
        // Black blended with alpha a leaves destination * (1 - a). With a destination of 200,
        // alpha 128 and a premultiplied colour of 100, about 100 remains here and the second pass
        // brings it to about 200.
        sdl2.SetRenderDrawColor(renderer.inner, 0, 0, 0, a);
        failed |= once();
    }
    sdl2.SetRenderDrawBlendMode(renderer.inner, SDL_BLENDMODE_ADD);
    // SDL2's add mode multiplies the colour by its alpha. The colour already includes it, so alpha
    // goes to 0xFF to keep it from counting twice.
    sdl2.SetRenderDrawColor(renderer.inner, r, g, b, 0xFF);
    failed |= once();
    // Later calls read the colour back from SDL2, so it must be restored even if a pass failed.
    // The blend mode needs no restoring: the next premultiplied draw sets it again, and changing
    // to another mode sets SDL2's.
    sdl2.SetRenderDrawColor(renderer.inner, r, g, b, a);
    return result(failed, what);
}

// Hands pixels in the held format to SDL2, keeping a copy where the premultiplied modes need one.
bool upload(TextureCall const& call, sdl2::Rect const& area, void const* pixels, int pitch) {
    auto& texture = call.texture;
    // SDL2 goes first, so a refused update leaves the kept copy as it was.
    if (call.sdl2.UpdateTexture(texture.inner, &area, pixels, pitch) != 0)
        return fail_sdl2("SDL_UpdateTexture");
    if (texture.renderer->custom_blend_modes)
        return true;
    // The kept copy is packed and covers the whole texture, whatever part is uploaded. With a
    // texture 4 wide and 4 bytes a pixel, an area at 1, 2 starts at byte 2 * 16 + 4 = 36.
    // SDL_UpdateTexture has already checked that the area lies inside.
    int bytes = bytes_per_pixel(texture.held);
    std::size_t row_bytes = static_cast<std::size_t>(texture.w) * bytes;
    // Allocates and zeroes on the first upload; later the size is the same and the earlier
    // contents stay.
    texture.pixels.resize(row_bytes * texture.h);
    // Row by row, because the caller's pitch and the packed rows need not agree.
    for (int y = 0; y < area.h; ++y) {
        std::memcpy(texture.pixels.data() + (area.y + y) * row_bytes +
                        static_cast<std::size_t>(area.x) * bytes,
                    static_cast<char const*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch,
                    static_cast<std::size_t>(area.w) * bytes);
    }
    texture.opaque_stale = true;
    return true;
}

// The texture's copy with every alpha at full, brought up to date.
sdl2::Texture* opaque_copy(sdl2::Api const& sdl2, Texture& texture) {
    // Created on first need, so textures that are not drawn with a premultiplied mode don't pay
    // for a second one.
    if (!texture.opaque) {
        texture.opaque = sdl2.CreateTexture(texture.renderer->inner, SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STATIC, texture.w, texture.h);
        if (!texture.opaque)
            return nullptr;
        // Set once, as both premultiplied modes use this copy for an adding pass.
        sdl2.SetTextureBlendMode(texture.opaque, SDL_BLENDMODE_ADD);
    }
    if (!texture.opaque_stale)
        return texture.opaque;
    int bytes = bytes_per_pixel(texture.held);
    // Covers a texture drawn before its first upload: the missing pixels are zeros. After an
    // upload this changes nothing.
    texture.pixels.resize(static_cast<std::size_t>(texture.w) * bytes * texture.h);
    // This surface borrows the vector's memory, so the vector must not be resized until the
    // surface is freed. Freeing it leaves the pixels alone.
    auto* held = sdl2.CreateRGBSurfaceWithFormatFrom(texture.pixels.data(), texture.w, texture.h,
                                                     bits_per_pixel(texture.held),
                                                     texture.w * bytes, texture.held);
    // The converted surface has memory of its own, so raising the alpha below doesn't touch the
    // kept pixels, whose real alpha is still wanted.
    auto* argb = held ? sdl2.ConvertSurfaceFormat(held, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    if (held)
        sdl2.FreeSurface(held);
    if (!argb)
        return nullptr;
    // Full alpha makes SDL2's add mode add the colour unreduced, like the 0xFF in draw.
    for (int y = 0; y < argb->h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<char*>(argb->pixels) +
                                              static_cast<std::ptrdiff_t>(y) * argb->pitch);
        for (int x = 0; x < argb->w; ++x)
            row[x] |= 0xFF000000;
    }
    int updated = sdl2.UpdateTexture(texture.opaque, nullptr, argb->pixels, argb->pitch);
    sdl2.FreeSurface(argb);
    if (updated != 0)
        return nullptr;
    // Cleared after the last step that can fail, so a failed refresh is tried again at the next
    // draw.
    texture.opaque_stale = false;
    return texture.opaque;
}

// Copies the texture with its blend mode. A premultiplied mode that SDL2 can't blend takes the
// two passes of `draw`: the texture's alpha darkens the destination, then its opaque copy adds
// the colour.
bool copy_texture(RendererCall const& call, Texture& texture, sdl2::Rect const* source,
                  sdl2::FRect const& pixels) {
    auto const& sdl2 = call.sdl2;
    auto* inner = call.renderer.inner;
    if (call.renderer.custom_blend_modes || !is_premultiplied(texture.blend))
        return result(sdl2.RenderCopyF(inner, texture.inner, source, &pixels), "SDL_RenderTexture");
    // Made ready before the first pass: if it can't be had, the destination has not been darkened
    // yet.
    auto* opaque = opaque_copy(sdl2, texture);
    if (!opaque)
        return fail_sdl2("SDL_RenderTexture");
    int failed = 0;
    if (texture.blend == SDL_BLENDMODE_BLEND_PREMULTIPLIED) {
        // With the colour mod at black the texture adds no colour, and its alpha alone scales the
        // destination by 1 - alpha, pixel by pixel.
        sdl2.SetTextureBlendMode(texture.inner, SDL_BLENDMODE_BLEND);
        sdl2.SetTextureColorMod(texture.inner, 0, 0, 0);
        failed |= sdl2.RenderCopyF(inner, texture.inner, source, &pixels);
        // Puts back the caller's colour mod, which SDL2 would otherwise keep as black.
        sdl2.SetTextureColorMod(texture.inner, texture.mod_r, texture.mod_g, texture.mod_b);
    }
    // The setters change the inner texture and the record, not the opaque copy, so the copy gets
    // the current mod and scale mode at each draw.
    sdl2.SetTextureColorMod(opaque, texture.mod_r, texture.mod_g, texture.mod_b);
    sdl2.SetTextureScaleMode(opaque, texture.scale_mode);
    failed |= sdl2.RenderCopyF(inner, opaque, source, &pixels);
    return result(failed, "SDL_RenderTexture");
}

// Builds the atlas on first use and caches it in the renderer. A failed creation is not cached, so
// the next debug text tries again.
sdl2::Texture* font_texture(RendererCall const& call) {
    auto& renderer = call.renderer;
    if (renderer.font)
        return renderer.font;
    int width = font_columns * 8, height = font_rows * 8;
    // Zero is transparent black, which leaves the background untouched when the text is blended.
    std::vector<Uint32> pixels(static_cast<std::size_t>(width) * height, 0);
    // The bound is inclusive because the checker's number is one past the last glyph.
    for (int glyph = 0; glyph <= checker_glyph; ++glyph) {
        auto const& rows = glyph == checker_glyph ? debug_font_checker : debug_font[glyph];
        // Glyph 35 goes to column 3 and row 2, so its corner is at 24, 16.
        int left = (glyph % font_columns) * 8, top = (glyph / font_columns) * 8;
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                // The highest bit of a row's byte is the leftmost pixel. Set pixels are white, so
                // that the colour mod in SDL_RenderDebugText gives them the draw colour.
                if (rows[row] & (0x80 >> column))
                    pixels[static_cast<std::size_t>(top + row) * width + left + column] =
                        0xFFFFFFFF;
            }
        }
    }
    auto* texture = call.sdl2.CreateTexture(renderer.inner, SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STATIC, width, height);
    if (!texture)
        return nullptr;
    call.sdl2.UpdateTexture(texture, nullptr, pixels.data(), width * 4);
    call.sdl2.SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    // Keeps the pixels' edges hard when the text is scaled up, and keeps neighbouring cells from
    // bleeding in.
    call.sdl2.SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST);
    renderer.font = texture;
    return texture;
}

// The next code point of UTF-8 text, or U+FFFD for a malformed sequence.
unsigned next_code_point(std::string_view& text) {
    // The text must not be empty. At least this one byte is consumed on each call, so a loop over
    // malformed text still ends. The cast matters where char is signed.
    auto byte = static_cast<unsigned char>(text.front());
    text.remove_prefix(1);
    if (byte < 0x80)
        return byte;
    // The number of continuation bytes that must follow the lead byte; -1 marks a continuation
    // byte standing where a lead byte belongs.
    int length = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : -1;
    if (length < 0 || byte >= 0xF8)
        return 0xFFFD;
    // Shifting the mask leaves the lead byte's payload: five bits for one continuation byte, four
    // for two, three for three. 0xC3 0xA9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    unsigned code_point = byte & (0x3F >> length);
    for (int i = 0; i < length; ++i) {
        // The byte that breaks the sequence is not consumed and starts the next call: 0xC3
        // followed by 'A' gives U+FFFD and then 'A'.
        if (text.empty() || (static_cast<unsigned char>(text.front()) & 0xC0) != 0x80)
            return 0xFFFD;
        code_point = (code_point << 6) | (static_cast<unsigned char>(text.front()) & 0x3F);
        text.remove_prefix(1);
    }
    return code_point;
}

// SDL3's font ends before U+00BE; what it lacks, from there on included, is the checker.
int glyph_index(unsigned code_point) {
    // 0x7F to 0x9F are control codes. Their places in the table are still counted, so a plain
    // subtraction gives the index for the characters after them.
    bool drawable = code_point >= debug_font_first && code_point <= debug_font_last &&
                    !(code_point >= 0x7F && code_point < 0xA0);
    return drawable ? static_cast<int>(code_point - debug_font_first) : checker_glyph;
}

} // namespace

// Takes ownership of the SDL2 surface, also when it fails, so callers must not free it afterwards.
SDL_Surface* wrap_surface(sdl2::Surface* inner) {
    if (!inner)
        return nullptr;
    auto* surface = new (std::nothrow) Surface{};
    if (!surface) {
        // No null check is needed on the API here, since the surface being freed came from it.
        sdl2::api()->FreeSurface(inner);
        fail("Out of memory");
        return nullptr;
    }
    surface->inner = inner;
    // The public fields are a snapshot. The pixels pointer leads into the SDL2 surface's memory
    // and is good for as long as that surface lives.
    surface->pub.format = inner->format->format;
    surface->pub.w = inner->w;
    surface->pub.h = inner->h;
    surface->pub.pitch = inner->pitch;
    surface->pub.pixels = inner->pixels;
    surface->pub.refcount = 1;
    // The caller holds a pointer to the public part, and SDL_DestroySurface casts it straight back
    // to the whole record. That requires pub to stay the record's first member.
    return &surface->pub;
}

} // namespace standin

using namespace standin;

extern "C" {

SDL_Surface* SDL_CreateSurface(int width, int height, SDL_PixelFormat format) {
    if (!valid_size(width, height))
        return nullptr;
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    // SDL2 wants the depth beside the format, so it is taken from the format's own number.
    return wrap_or_fail(
        sdl2->CreateRGBSurfaceWithFormat(0, width, height, bits_per_pixel(format), format),
        "SDL_CreateSurface");
}

SDL_Surface* SDL_CreateSurfaceFrom(int width, int height, SDL_PixelFormat format, void* pixels,
                                   int pitch) {
    if (!valid_size(width, height))
        return nullptr;
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    // The pixels remain the caller's: they are not copied, must outlive the surface, and are not
    // freed with it.
    return wrap_or_fail(sdl2->CreateRGBSurfaceWithFormatFrom(pixels, width, height,
                                                             bits_per_pixel(format), pitch, format),
                        "SDL_CreateSurfaceFrom");
}

SDL_Surface* SDL_ConvertSurface(SDL_Surface* surface, SDL_PixelFormat format) {
    if (!surface) {
        fail("Parameter 'surface' is invalid");
        return nullptr;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    // The detour is for RGB565 going to some other format. RGB565 to RGB565 widens nothing and
    // goes straight through. Either way the source is left as it was and the caller gets a new
    // surface.
    if (surface->format != SDL_PIXELFORMAT_RGB565 || format == SDL_PIXELFORMAT_RGB565)
        return wrap_or_fail(sdl2->ConvertSurfaceFormat(unwrap(surface), format, 0),
                            "SDL_ConvertSurface");
    // SDL2 widens RGB565 its own way; widen first, then convert between 8-bit channels.
    auto wide = widen_rgb565(surface->pixels, surface->pitch, surface->w, surface->h);
    // Borrows the vector's memory, so it must be freed before this function returns; the surface
    // converted from it has its own.
    auto* widened = sdl2->CreateRGBSurfaceWithFormatFrom(wide.data(), surface->w, surface->h, 32,
                                                         surface->w * 4, SDL_PIXELFORMAT_XRGB8888);
    if (!widened) {
        fail_sdl2("SDL_ConvertSurface");
        return nullptr;
    }
    auto* converted = sdl2->ConvertSurfaceFormat(widened, format, 0);
    // Freed before the conversion's result is looked at, so it goes on failure too.
    sdl2->FreeSurface(widened);
    return wrap_or_fail(converted, "SDL_ConvertSurface");
}

void SDL_DestroySurface(SDL_Surface* surface) {
    if (!surface)
        return;
    auto* wrapper = reinterpret_cast<Surface*>(surface);
    if (auto const* sdl2 = sdl2::api())
        sdl2->FreeSurface(wrapper->inner);
    delete wrapper;
}

SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, char const* name) {
    if (!window) {
        fail("Invalid window");
        return nullptr;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    sdl2::Renderer* inner = nullptr;
    // Index -1 lets SDL2 choose the driver.
    if (!name || !*name) {
        inner = sdl2->CreateRenderer(unwrap(window), -1, 0);
    } else {
        // A comma-separated list of driver names, tried in order.
        std::string_view names = name;
        // For "vulkan,opengl" the first name matches no SDL2 driver and the second is tried. The
        // first renderer that can be created ends the search; a driver that matches but fails lets
        // it go on.
        while (!inner && !names.empty()) {
            auto comma = names.find(',');
            // Names are compared as they stand, so a space after a comma is part of the name and
            // prevents a match.
            auto wanted = names.substr(0, comma);
            names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
            int drivers = sdl2->GetNumRenderDrivers();
            for (int index = 0; index < drivers && !inner; ++index) {
                sdl2::RendererInfo info{};
                if (sdl2->GetRenderDriverInfo(index, &info) == 0 && info.name &&
                    wanted == info.name)
                    inner = sdl2->CreateRenderer(unwrap(window), index, 0);
            }
        }
    }
    if (!inner) {
        if (name && *name)
            fail(std::string("Couldn't create a renderer named \"") + name + "\"");
        else
            fail_sdl2("SDL_CreateRenderer");
        return nullptr;
    }
    return make_renderer(*sdl2, inner, unwrap(window), nullptr);
}

SDL_Renderer* SDL_CreateSoftwareRenderer(SDL_Surface* surface) {
    if (!surface) {
        fail("Parameter 'surface' is invalid");
        return nullptr;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    // The renderer draws into the caller's surface itself, so the surface must outlive it.
    auto* inner = sdl2->CreateSoftwareRenderer(unwrap(surface));
    if (!inner) {
        fail_sdl2("SDL_CreateSoftwareRenderer");
        return nullptr;
    }
    return make_renderer(*sdl2, inner, nullptr, unwrap(surface));
}

void SDL_DestroyRenderer(SDL_Renderer* handle) {
    auto call = enter(handle);
    if (!call)
        return;
    // SDL2 frees the textures, opaque copies included, along with its renderer, so the loop
    // deletes just the records. Calling DestroyTexture on them after DestroyRenderer would free
    // them twice.
    auto* renderer = &call->renderer;
    if (renderer->font)
        call->sdl2.DestroyTexture(renderer->font);
    call->sdl2.DestroyRenderer(renderer->inner);
    for (auto* texture : renderer->textures)
        delete texture;
    delete renderer;
}

bool SDL_SetRenderLogicalPresentation(SDL_Renderer* renderer, int w, int h,
                                      SDL_RendererLogicalPresentation mode) {
    auto call = enter(renderer);
    if (!call)
        return false;
    // Checked before anything is stored, so a refused call keeps the earlier presentation. The
    // size is not checked; view_of reads zero or less as no presentation.
    if (mode > SDL_LOGICAL_PRESENTATION_INTEGER_SCALE)
        return fail("Unknown logical presentation mode");
    call->renderer.logical_w = w;
    call->renderer.logical_h = h;
    call->renderer.mode = mode;
    return true;
}

// Any factor is taken, as SDL3 takes it: zero collapses drawing, a negative one mirrors it.
bool SDL_SetRenderScale(SDL_Renderer* renderer, float scaleX, float scaleY) {
    auto call = enter(renderer);
    if (!call)
        return false;
    call->renderer.scale_x = scaleX;
    call->renderer.scale_y = scaleY;
    return true;
}

bool SDL_SetRenderVSync(SDL_Renderer* renderer, int vsync) {
    auto call = enter(renderer);
    // Any interval other than 0 becomes 1. The && keeps an empty call from being dereferenced, as
    // in the similar one-line functions below.
    return call && result(call->sdl2.RenderSetVSync(call->renderer.inner, vsync != 0 ? 1 : 0),
                          "SDL_SetRenderVSync");
}

bool SDL_SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    auto call = enter(renderer);
    // The colour is kept in SDL2 and not in the record; draw and SDL_RenderDebugText fetch it from
    // there.
    return call && result(call->sdl2.SetRenderDrawColor(call->renderer.inner, r, g, b, a),
                          "SDL_SetRenderDrawColor");
}

bool SDL_GetRenderDrawColor(SDL_Renderer* renderer, Uint8* r, Uint8* g, Uint8* b, Uint8* a) {
    auto call = enter(renderer);
    return call && result(call->sdl2.GetRenderDrawColor(call->renderer.inner, r, g, b, a),
                          "SDL_GetRenderDrawColor");
}

bool SDL_SetRenderDrawBlendMode(SDL_Renderer* renderer, SDL_BlendMode blendMode) {
    auto call = enter(renderer);
    if (!call)
        return false;
    // Unknown modes are refused here, before SDL2's state or the record changes.
    auto mode = sdl2_blend_mode(call->sdl2, blendMode);
    if (!mode)
        return fail("That operation is not supported");
    auto& state = call->renderer;
    // Without custom modes the premultiplied ones are drawn in passes of SDL2's own.
    bool passes = is_premultiplied(blendMode) && !state.custom_blend_modes;
    if (!passes && call->sdl2.SetRenderDrawBlendMode(state.inner, *mode) != 0)
        return fail_sdl2("SDL_SetRenderDrawBlendMode");
    // Stored once SDL2 has accepted the mode, or when draw will do the passes itself.
    state.draw_blend = blendMode;
    return true;
}

bool SDL_RenderClear(SDL_Renderer* renderer) {
    auto call = enter(renderer);
    // Needs no view: SDL2 clears the whole target and ignores the clip, so the bars around a
    // letterboxed picture are cleared as well.
    return call && result(call->sdl2.RenderClear(call->renderer.inner), "SDL_RenderClear");
}

bool SDL_RenderFillRect(SDL_Renderer* renderer, SDL_FRect const* rect) {
    auto call = enter(renderer);
    if (!call)
        return false;
    // begin_drawing sets the clip in SDL2 and its view places the rectangle, both from the same
    // output size.
    auto pixels = pixels_of(begin_drawing(*call), rect);
    return draw(*call, "SDL_RenderFillRect",
                [&] { return call->sdl2.RenderFillRectF(call->renderer.inner, &pixels); });
}

bool SDL_RenderRect(SDL_Renderer* renderer, SDL_FRect const* rect) {
    auto call = enter(renderer);
    if (!call)
        return false;
    // The outline is computed in output pixels, so the scale changes its size but not its
    // thickness.
    auto pixels = pixels_of(begin_drawing(*call), rect);
    return draw(*call, "SDL_RenderRect",
                [&] { return call->sdl2.RenderDrawRectF(call->renderer.inner, &pixels); });
}

bool SDL_RenderLine(SDL_Renderer* renderer, float x1, float y1, float x2, float y2) {
    auto call = enter(renderer);
    if (!call)
        return false;
    View view = begin_drawing(*call);
    return draw(*call, "SDL_RenderLine", [&] {
        // The ends are mapped one by one; a line needs no turning round for a negative scale.
        return call->sdl2.RenderDrawLineF(call->renderer.inner, view.offset_x + x1 * view.scale_x,
                                          view.offset_y + y1 * view.scale_y,
                                          view.offset_x + x2 * view.scale_x,
                                          view.offset_y + y2 * view.scale_y);
    });
}

bool SDL_RenderTexture(SDL_Renderer* renderer, SDL_Texture* texture, SDL_FRect const* srcrect,
                       SDL_FRect const* dstrect) {
    auto call = enter(renderer);
    if (!call)
        return false;
    auto texture_call = enter(texture);
    if (!texture_call)
        return false;
    auto pixels = pixels_of(begin_drawing(*call), dstrect);
    // SDL2's source rectangle has whole pixels only.
    sdl2::Rect source{};
    if (srcrect) {
        // lround takes halves away from zero, so 2.5 becomes 3. Position and size are rounded
        // separately.
        source = {
            static_cast<int>(std::lround(srcrect->x)), static_cast<int>(std::lround(srcrect->y)),
            static_cast<int>(std::lround(srcrect->w)), static_cast<int>(std::lround(srcrect->h))};
    }
    return copy_texture(*call, texture_call->texture, srcrect ? &source : nullptr, pixels);
}

bool SDL_RenderDebugText(SDL_Renderer* renderer, float x, float y, char const* str) {
    auto call = enter(renderer);
    if (!call)
        return false;
    if (!str)
        return fail("Parameter 'str' is invalid");
    auto const& sdl2 = call->sdl2;
    auto& state = call->renderer;
    auto* font = font_texture(*call);
    if (!font)
        return fail_sdl2("SDL_RenderDebugText");
    // The text takes the draw colour by tinting the white glyphs, with the draw alpha as the alpha
    // mod. It is blended by the font texture's own mode, so draw_blend has no part in it.
    Uint8 r = 0, g = 0, b = 0, a = 0;
    sdl2.GetRenderDrawColor(state.inner, &r, &g, &b, &a);
    sdl2.SetTextureColorMod(font, r, g, b);
    sdl2.SetTextureAlphaMod(font, a);
    // One view serves the whole string, as nothing in the loop changes it.
    View view = begin_drawing(*call);
    std::string_view text = str;
    float left = x;
    // Advances by code point and not by byte, so a two-byte character takes one cell. A cell is 8
    // x 8 render units and grows with the view's scale.
    while (!text.empty()) {
        int glyph = glyph_index(next_code_point(text));
        sdl2::Rect source{(glyph % font_columns) * 8, (glyph / font_columns) * 8, 8, 8};
        SDL_FRect cell{left, y, 8, 8};
        auto pixels = pixels_of(view, &cell);
        if (sdl2.RenderCopyF(state.inner, font, &source, &pixels) != 0)
            return fail_sdl2("SDL_RenderDebugText");
        left += 8;
    }
    return true;
}

bool SDL_RenderPresent(SDL_Renderer* renderer) {
    auto call = enter(renderer);
    if (!call)
        return false;
    call->sdl2.RenderPresent(call->renderer.inner);
    return true;
}

bool SDL_FlushRenderer(SDL_Renderer* renderer) {
    auto call = enter(renderer);
    return call && result(call->sdl2.RenderFlush(call->renderer.inner), "SDL_FlushRenderer");
}

// SDL3 reads the viewport, which the logical presentation makes its letterboxed area, in the
// renderer's own output format. A rectangle is in output pixels and clipped to the viewport;
// one wholly outside it gives nothing.
SDL_Surface* SDL_RenderReadPixels(SDL_Renderer* renderer, SDL_Rect const* rect) {
    auto call = enter(renderer);
    if (!call)
        return nullptr;
    auto const& sdl2 = call->sdl2;
    auto const& state = call->renderer;
    // Starting from the view's area leaves the bars around a logical picture out of the result.
    sdl2::Rect area = view_of(*call).area;
    if (rect) {
        // With an area of {0, 50, 800, 500}, the rectangle {700, 0, 200, 100} is cut to {700, 50,
        // 100, 50}.
        int left = std::max(area.x, rect->x), top = std::max(area.y, rect->y);
        int right = std::min(area.x + area.w, rect->x + rect->w);
        int bottom = std::min(area.y + area.h, rect->y + rect->h);
        // Nothing left to read gives null without recording an error, unlike the failures below.
        if (right <= left || bottom <= top)
            return nullptr;
        area = {left, top, right - left, bottom - top};
    }
    if (area.w <= 0 || area.h <= 0)
        return nullptr;
    // Takes off the clip the last drawing call left; the next one sets its own.
    sdl2.RenderSetClipRect(state.inner, nullptr);
    auto* inner = sdl2.CreateRGBSurfaceWithFormat(
        0, area.w, area.h, bits_per_pixel(state.output_format), state.output_format);
    if (!inner) {
        fail_sdl2("SDL_RenderReadPixels");
        return nullptr;
    }
    if (sdl2.RenderReadPixels(state.inner, &area, state.output_format, inner->pixels,
                              inner->pitch) != 0) {
        fail_sdl2("SDL_RenderReadPixels");
        // Until wrap_surface takes it over, the surface is this function's to free.
        sdl2.FreeSurface(inner);
        return nullptr;
    }
    return wrap_surface(inner);
}

bool SDL_RenderCoordinatesToWindow(SDL_Renderer* renderer, float x, float y, float* window_x,
                                   float* window_y) {
    auto call = enter(renderer);
    if (!call)
        return false;
    auto const& sdl2 = call->sdl2;
    auto const& state = call->renderer;
    if (!state.window)
        return fail("The renderer has no window");
    View view = view_of(*call);
    int window_w = 0, window_h = 0, pixel_w = 0, pixel_h = 0;
    sdl2.GetWindowSize(state.window, &window_w, &window_h);
    sdl2.GetRendererOutputSize(state.inner, &pixel_w, &pixel_h);
    // Window units for one output pixel, which is not 1 on a high-density display: a window 400
    // wide with 800 pixels gives 0.5. At scale 2.5 and offset 0, x = 10 is pixel 25 and window
    // position 12.5.
    float ratio_x = pixel_w > 0 ? static_cast<float>(window_w) / pixel_w : 1.0f;
    float ratio_y = pixel_h > 0 ? static_cast<float>(window_h) / pixel_h : 1.0f;
    // Either result may be left out by passing null.
    if (window_x)
        *window_x = (view.offset_x + x * view.scale_x) * ratio_x;
    if (window_y)
        *window_y = (view.offset_y + y * view.scale_y) * ratio_y;
    return true;
}

bool SDL_ConvertEventToRenderCoordinates(SDL_Renderer* renderer, SDL_Event* event) {
    auto call = enter(renderer);
    if (!call)
        return false;
    if (!event)
        return fail("Parameter 'event' is invalid");
    auto const& sdl2 = call->sdl2;
    auto const& state = call->renderer;
    // Without a window there are no window coordinates to convert, so the event stays as it is and
    // the call succeeds.
    if (!state.window)
        return true;
    View view = view_of(*call);
    int window_w = 0, window_h = 0, pixel_w = 0, pixel_h = 0;
    sdl2.GetWindowSize(state.window, &window_w, &window_h);
    sdl2.GetRendererOutputSize(state.inner, &pixel_w, &pixel_h);
    // The inverse of the ratio in SDL_RenderCoordinatesToWindow: 400 units over 800 pixels give 2,
    // so 12.5 becomes pixel 25 and, at scale 2.5, render coordinate 10. The event is changed in
    // place, so a second call would convert it again.
    float density_x = window_w > 0 ? static_cast<float>(pixel_w) / window_w : 1.0f;
    float density_y = window_h > 0 ? static_cast<float>(pixel_h) / window_h : 1.0f;
    auto convert = [&](float& x, float& y) {
        x = (x * density_x - view.offset_x) / view.scale_x;
        y = (y * density_y - view.offset_y) / view.scale_y;
    };
    // Only events of this renderer's window move into its coordinates.
    Uint32 window_id = sdl2.GetWindowID(state.window);
    switch (event->type) {
    case SDL_EVENT_MOUSE_MOTION:
        if (event->motion.windowID != window_id)
            break;
        convert(event->motion.x, event->motion.y);
        // A movement is a difference between two positions, so the offset drops out and just the
        // scales apply.
        event->motion.xrel = event->motion.xrel * density_x / view.scale_x;
        event->motion.yrel = event->motion.yrel * density_y / view.scale_y;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        if (event->button.windowID == window_id)
            convert(event->button.x, event->button.y);
        break;
    case SDL_EVENT_MOUSE_WHEEL:
        // The pointer's position is converted; the scroll amounts are not positions and stay.
        if (event->wheel.windowID == window_id)
            convert(event->wheel.mouse_x, event->wheel.mouse_y);
        break;
    case SDL_EVENT_DROP_FILE:
        if (event->drop.windowID == window_id)
            convert(event->drop.x, event->drop.y);
        break;
    default:
        break;
    }
    return true;
}

SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, SDL_PixelFormat format,
                               SDL_TextureAccess access, int w, int h) {
    auto call = enter(renderer);
    if (!call)
        return nullptr;
    auto const& sdl2 = call->sdl2;
    // RGB565 is held widened, so that it is widened as SDL3 widens it.
    SDL_PixelFormat held = format == SDL_PIXELFORMAT_RGB565 ? SDL_PIXELFORMAT_XRGB8888 : format;
    // Created in the held format, which is therefore the format later updates must arrive in.
    auto* inner = sdl2.CreateTexture(call->renderer.inner, held, static_cast<int>(access), w, h);
    if (!inner) {
        fail_sdl2("SDL_CreateTexture");
        return nullptr;
    }
    // SDL3 textures filter linearly unless told otherwise; SDL2's default is the nearest pixel.
    sdl2.SetTextureScaleMode(inner, SDL_SCALEMODE_LINEAR);
    auto* texture = new Texture{};
    texture->inner = inner;
    texture->renderer = &call->renderer;
    texture->format = format;
    texture->held = held;
    texture->w = w;
    texture->h = h;
    // From here on the renderer deletes this record if the caller doesn't destroy the texture
    // first.
    call->renderer.textures.insert(texture);
    return reinterpret_cast<SDL_Texture*>(texture);
}

void SDL_DestroyTexture(SDL_Texture* handle) {
    auto call = enter(handle);
    if (!call)
        return;
    auto* texture = &call->texture;
    call->sdl2.DestroyTexture(texture->inner);
    if (texture->opaque)
        call->sdl2.DestroyTexture(texture->opaque);
    // The record has to leave the set before it is deleted, or SDL_DestroyRenderer would delete it
    // a second time.
    texture->renderer->textures.erase(texture);
    delete texture;
}

bool SDL_UpdateTexture(SDL_Texture* handle, SDL_Rect const* rect, void const* pixels, int pitch) {
    auto call = enter(handle);
    if (!call)
        return false;
    if (!pixels)
        return fail("Parameter 'pixels' is invalid");
    auto const& texture = call->texture;
    sdl2::Rect area{0, 0, texture.w, texture.h};
    if (rect)
        area = {rect->x, rect->y, rect->w, rect->h};
    // The area must lie wholly inside the texture, since upload copies into its kept pixels by
    // these numbers. An empty area passes.
    if (area.x < 0 || area.y < 0 || area.w < 0 || area.h < 0 || area.x + area.w > texture.w ||
        area.y + area.h > texture.h)
        return fail("Parameter 'rect' is invalid");
    if (texture.format != SDL_PIXELFORMAT_RGB565)
        return upload(*call, area, pixels, pitch);
    // Just the area is widened, not the whole texture, so the new pitch comes from the area's
    // width.
    auto wide = widen_rgb565(pixels, pitch, area.w, area.h);
    return upload(*call, area, wide.data(), area.w * 4);
}

bool SDL_SetTextureBlendMode(SDL_Texture* handle, SDL_BlendMode blendMode) {
    auto call = enter(handle);
    if (!call)
        return false;
    auto mode = sdl2_blend_mode(call->sdl2, blendMode);
    if (!mode)
        return fail("That operation is not supported");
    auto& texture = call->texture;
    // Without custom modes the premultiplied ones are drawn in passes of SDL2's own.
    bool passes = is_premultiplied(blendMode) && !texture.renderer->custom_blend_modes;
    // When the mode is drawn in passes SDL2 is not asked, as it would refuse; copy_texture goes by
    // the stored mode instead.
    if (!passes && call->sdl2.SetTextureBlendMode(texture.inner, *mode) != 0)
        return fail_sdl2("SDL_SetTextureBlendMode");
    texture.blend = blendMode;
    return true;
}

bool SDL_SetTextureColorMod(SDL_Texture* texture, Uint8 r, Uint8 g, Uint8 b) {
    auto call = enter(texture);
    if (!call)
        return false;
    auto& state = call->texture;
    if (call->sdl2.SetTextureColorMod(state.inner, r, g, b) != 0)
        return fail_sdl2("SDL_SetTextureColorMod");
    // Kept for the passes in copy_texture, and stored after SDL2 has accepted the values so that
    // the two agree.
    state.mod_r = r;
    state.mod_g = g;
    state.mod_b = b;
    return true;
}

bool SDL_SetTextureScaleMode(SDL_Texture* texture, SDL_ScaleMode scaleMode) {
    auto call = enter(texture);
    if (!call)
        return false;
    if (scaleMode != SDL_SCALEMODE_NEAREST && scaleMode != SDL_SCALEMODE_LINEAR)
        return fail("Unsupported scale mode");
    if (call->sdl2.SetTextureScaleMode(call->texture.inner, scaleMode) != 0)
        return fail_sdl2("SDL_SetTextureScaleMode");
    // The opaque copy is not updated here; copy_texture gives it this mode when it draws.
    call->texture.scale_mode = scaleMode;
    return true;
}

} // extern "C"
