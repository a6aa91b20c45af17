// Surfaces, the renderer with SDL3's logical presentation and render scale, textures and the
// 8 x 8 debug text.

#include "standin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

namespace {

#include "debug_font.inc"

constexpr int font_columns = 16;
constexpr int glyph_count = static_cast<int>(debug_font_last - debug_font_first + 1);
constexpr int font_rows = (glyph_count + font_columns - 1) / font_columns;

struct Renderer {
    sdl2::Renderer* inner = nullptr;
    sdl2::Window* window = nullptr;
    int logical_w = 0;
    int logical_h = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    sdl2::Texture* font = nullptr;
};

Renderer* renderer_of(SDL_Renderer* renderer) {
    return reinterpret_cast<Renderer*>(renderer);
}

sdl2::Texture* texture_of(SDL_Texture* texture) {
    return reinterpret_cast<sdl2::Texture*>(texture);
}

int bits_per_pixel(SDL_PixelFormat format) {
    return static_cast<int>((format >> 8) & 0xFF);
}

// Where render coordinates land in output pixels: pixel = offset + coordinate * scale. The area
// is the logical presentation's rectangle, to which drawing is clipped.
struct View {
    float offset_x = 0, offset_y = 0;
    float scale_x = 1, scale_y = 1;
    float logical_w = 0, logical_h = 0;
    bool clipped = false;
    sdl2::Rect area{};
};

View view_of(sdl2::Api const& sdl2, Renderer const& renderer) {
    View view;
    int output_w = 0, output_h = 0;
    sdl2.GetRendererOutputSize(renderer.inner, &output_w, &output_h);
    float lscale_x = 1, lscale_y = 1;
    view.logical_w = static_cast<float>(output_w);
    view.logical_h = static_cast<float>(output_h);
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
            lscale_x = lscale_y = std::max(fit_x, fit_y);
            break;
        case SDL_LOGICAL_PRESENTATION_INTEGER_SCALE:
            lscale_x = lscale_y = std::max(1.0f, std::floor(std::min(fit_x, fit_y)));
            break;
        default:
            lscale_x = lscale_y = std::min(fit_x, fit_y);
            break;
        }
        float shown_w = w * lscale_x, shown_h = h * lscale_y;
        view.offset_x = std::floor((output_w - shown_w) / 2);
        view.offset_y = std::floor((output_h - shown_h) / 2);
        view.logical_w = w;
        view.logical_h = h;
        int left = std::max(0, static_cast<int>(view.offset_x));
        int top = std::max(0, static_cast<int>(view.offset_y));
        int right = std::min(output_w, static_cast<int>(std::lround(view.offset_x + shown_w)));
        int bottom = std::min(output_h, static_cast<int>(std::lround(view.offset_y + shown_h)));
        view.clipped = true;
        view.area = {left, top, std::max(0, right - left), std::max(0, bottom - top)};
    }
    view.scale_x = lscale_x * renderer.scale_x;
    view.scale_y = lscale_y * renderer.scale_y;
    return view;
}

sdl2::FRect to_pixels(View const& view, SDL_FRect const& rect) {
    return {view.offset_x + rect.x * view.scale_x, view.offset_y + rect.y * view.scale_y,
            rect.w * view.scale_x, rect.h * view.scale_y};
}

// Sets the clip for the logical area and gives the view for one drawing call.
View begin_drawing(sdl2::Api const& sdl2, Renderer const& renderer) {
    View view = view_of(sdl2, renderer);
    sdl2.RenderSetClipRect(renderer.inner, view.clipped ? &view.area : nullptr);
    return view;
}

bool result(int sdl2_result, char const* what) {
    return sdl2_result == 0 || fail_sdl2(what);
}

sdl2::Texture* font_texture(sdl2::Api const& sdl2, Renderer& renderer) {
    if (renderer.font)
        return renderer.font;
    int width = font_columns * 8, height = font_rows * 8;
    std::vector<Uint32> pixels(static_cast<std::size_t>(width) * height, 0);
    for (int glyph = 0; glyph < glyph_count; ++glyph) {
        int left = (glyph % font_columns) * 8, top = (glyph / font_columns) * 8;
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                if (debug_font[glyph][row] & (0x80 >> column))
                    pixels[static_cast<std::size_t>(top + row) * width + left + column] =
                        0xFFFFFFFF;
            }
        }
    }
    auto* texture = sdl2.CreateTexture(renderer.inner, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STATIC, width, height);
    if (!texture)
        return nullptr;
    sdl2.UpdateTexture(texture, nullptr, pixels.data(), width * 4);
    sdl2.SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    sdl2.SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST);
    renderer.font = texture;
    return texture;
}

// The next code point of UTF-8 text, or U+FFFD for a malformed sequence.
unsigned next_code_point(std::string_view& text) {
    auto byte = static_cast<unsigned char>(text.front());
    text.remove_prefix(1);
    if (byte < 0x80)
        return byte;
    int length = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : -1;
    if (length < 0 || byte >= 0xF8)
        return 0xFFFD;
    unsigned code_point = byte & (0x3F >> length);
    for (int i = 0; i < length; ++i) {
        if (text.empty() || (static_cast<unsigned char>(text.front()) & 0xC0) != 0x80)
            return 0xFFFD;
        code_point = (code_point << 6) | (static_cast<unsigned char>(text.front()) & 0x3F);
        text.remove_prefix(1);
    }
    return code_point;
}

int glyph_index(unsigned code_point) {
    bool drawable = code_point >= debug_font_first && code_point <= debug_font_last &&
                    !(code_point >= 0x7F && code_point < 0xA0);
    return static_cast<int>((drawable ? code_point : '?') - debug_font_first);
}

} // namespace

SDL_Surface* wrap_surface(sdl2::Surface* inner) {
    if (!inner)
        return nullptr;
    auto* surface = new (std::nothrow) Surface{};
    if (!surface) {
        sdl2::api()->FreeSurface(inner);
        fail("Out of memory");
        return nullptr;
    }
    surface->inner = inner;
    surface->pub.format = inner->format->format;
    surface->pub.w = inner->w;
    surface->pub.h = inner->h;
    surface->pub.pitch = inner->pitch;
    surface->pub.pixels = inner->pixels;
    surface->pub.refcount = 1;
    return &surface->pub;
}

} // namespace standin

using namespace standin;

extern "C" {

SDL_Surface* SDL_CreateSurface(int width, int height, SDL_PixelFormat format) {
    if (width < 0 || height < 0) {
        fail("Parameter 'width' or 'height' is invalid");
        return nullptr;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    auto* inner =
        sdl2->CreateRGBSurfaceWithFormat(0, width, height, bits_per_pixel(format), format);
    if (!inner) {
        fail_sdl2("SDL_CreateSurface");
        return nullptr;
    }
    return wrap_surface(inner);
}

SDL_Surface* SDL_CreateSurfaceFrom(int width, int height, SDL_PixelFormat format, void* pixels,
                                   int pitch) {
    if (width < 0 || height < 0) {
        fail("Parameter 'width' or 'height' is invalid");
        return nullptr;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    auto* inner = sdl2->CreateRGBSurfaceWithFormatFrom(pixels, width, height,
                                                       bits_per_pixel(format), pitch, format);
    if (!inner) {
        fail_sdl2("SDL_CreateSurfaceFrom");
        return nullptr;
    }
    return wrap_surface(inner);
}

SDL_Surface* SDL_ConvertSurface(SDL_Surface* surface, SDL_PixelFormat format) {
    if (!surface) {
        fail("Parameter 'surface' is invalid");
        return nullptr;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    auto* inner = sdl2->ConvertSurfaceFormat(unwrap(surface), format, 0);
    if (!inner) {
        fail_sdl2("SDL_ConvertSurface");
        return nullptr;
    }
    return wrap_surface(inner);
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
    if (!name || !*name) {
        inner = sdl2->CreateRenderer(unwrap(window), -1, 0);
    } else {
        // A comma-separated list of driver names, tried in order.
        std::string_view names = name;
        while (!inner && !names.empty()) {
            auto comma = names.find(',');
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
    auto* renderer = new Renderer{};
    renderer->inner = inner;
    renderer->window = unwrap(window);
    return reinterpret_cast<SDL_Renderer*>(renderer);
}

SDL_Renderer* SDL_CreateSoftwareRenderer(SDL_Surface* surface) {
    if (!surface) {
        fail("Parameter 'surface' is invalid");
        return nullptr;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    auto* inner = sdl2->CreateSoftwareRenderer(unwrap(surface));
    if (!inner) {
        fail_sdl2("SDL_CreateSoftwareRenderer");
        return nullptr;
    }
    auto* renderer = new Renderer{};
    renderer->inner = inner;
    return reinterpret_cast<SDL_Renderer*>(renderer);
}

void SDL_DestroyRenderer(SDL_Renderer* handle) {
    if (!handle)
        return;
    auto* renderer = renderer_of(handle);
    if (auto const* sdl2 = sdl2::api()) {
        if (renderer->font)
            sdl2->DestroyTexture(renderer->font);
        sdl2->DestroyRenderer(renderer->inner);
    }
    delete renderer;
}

bool SDL_SetRenderLogicalPresentation(SDL_Renderer* renderer, int w, int h,
                                      SDL_RendererLogicalPresentation mode) {
    if (!renderer)
        return fail("Invalid renderer");
    if (mode > SDL_LOGICAL_PRESENTATION_INTEGER_SCALE)
        return fail("Unknown logical presentation mode");
    auto* state = renderer_of(renderer);
    state->logical_w = w;
    state->logical_h = h;
    state->mode = mode;
    return true;
}

bool SDL_SetRenderScale(SDL_Renderer* renderer, float scaleX, float scaleY) {
    if (!renderer)
        return fail("Invalid renderer");
    if (!(scaleX > 0) || !(scaleY > 0))
        return fail("Render scale must be positive");
    renderer_of(renderer)->scale_x = scaleX;
    renderer_of(renderer)->scale_y = scaleY;
    return true;
}

bool SDL_SetRenderVSync(SDL_Renderer* renderer, int vsync) {
    if (!renderer)
        return fail("Invalid renderer");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    return result(sdl2->RenderSetVSync(renderer_of(renderer)->inner, vsync != 0 ? 1 : 0),
                  "SDL_SetRenderVSync");
}

bool SDL_SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    if (!renderer)
        return fail("Invalid renderer");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    return result(sdl2->SetRenderDrawColor(renderer_of(renderer)->inner, r, g, b, a),
                  "SDL_SetRenderDrawColor");
}

bool SDL_GetRenderDrawColor(SDL_Renderer* renderer, Uint8* r, Uint8* g, Uint8* b, Uint8* a) {
    if (!renderer)
        return fail("Invalid renderer");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    return result(sdl2->GetRenderDrawColor(renderer_of(renderer)->inner, r, g, b, a),
                  "SDL_GetRenderDrawColor");
}

bool SDL_SetRenderDrawBlendMode(SDL_Renderer* renderer, SDL_BlendMode blendMode) {
    if (!renderer)
        return fail("Invalid renderer");
    if (blendMode > SDL_BLENDMODE_ADD)
        return fail("Unsupported blend mode");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    return result(
        sdl2->SetRenderDrawBlendMode(renderer_of(renderer)->inner, static_cast<int>(blendMode)),
        "SDL_SetRenderDrawBlendMode");
}

bool SDL_RenderClear(SDL_Renderer* renderer) {
    if (!renderer)
        return fail("Invalid renderer");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    return result(sdl2->RenderClear(renderer_of(renderer)->inner), "SDL_RenderClear");
}

bool SDL_RenderFillRect(SDL_Renderer* renderer, SDL_FRect const* rect) {
    if (!renderer)
        return fail("Invalid renderer");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    auto& state = *renderer_of(renderer);
    View view = begin_drawing(*sdl2, state);
    SDL_FRect whole{0, 0, view.logical_w / state.scale_x, view.logical_h / state.scale_y};
    auto pixels = to_pixels(view, rect ? *rect : whole);
    return result(sdl2->RenderFillRectF(state.inner, &pixels), "SDL_RenderFillRect");
}

bool SDL_RenderRect(SDL_Renderer* renderer, SDL_FRect const* rect) {
    if (!renderer)
        return fail("Invalid renderer");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    auto& state = *renderer_of(renderer);
    View view = begin_drawing(*sdl2, state);
    SDL_FRect whole{0, 0, view.logical_w / state.scale_x, view.logical_h / state.scale_y};
    auto pixels = to_pixels(view, rect ? *rect : whole);
    return result(sdl2->RenderDrawRectF(state.inner, &pixels), "SDL_RenderRect");
}

bool SDL_RenderLine(SDL_Renderer* renderer, float x1, float y1, float x2, float y2) {
    if (!renderer)
        return fail("Invalid renderer");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    auto& state = *renderer_of(renderer);
    View view = begin_drawing(*sdl2, state);
    return result(sdl2->RenderDrawLineF(state.inner, view.offset_x + x1 * view.scale_x,
                                        view.offset_y + y1 * view.scale_y,
                                        view.offset_x + x2 * view.scale_x,
                                        view.offset_y + y2 * view.scale_y),
                  "SDL_RenderLine");
}

bool SDL_RenderTexture(SDL_Renderer* renderer, SDL_Texture* texture, SDL_FRect const* srcrect,
                       SDL_FRect const* dstrect) {
    if (!renderer)
        return fail("Invalid renderer");
    if (!texture)
        return fail("Invalid texture");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    auto& state = *renderer_of(renderer);
    View view = begin_drawing(*sdl2, state);
    SDL_FRect whole{0, 0, view.logical_w / state.scale_x, view.logical_h / state.scale_y};
    auto pixels = to_pixels(view, dstrect ? *dstrect : whole);
    // SDL2's source rectangle has whole pixels only.
    sdl2::Rect source{};
    if (srcrect) {
        source = {
            static_cast<int>(std::lround(srcrect->x)), static_cast<int>(std::lround(srcrect->y)),
            static_cast<int>(std::lround(srcrect->w)), static_cast<int>(std::lround(srcrect->h))};
    }
    return result(
        sdl2->RenderCopyF(state.inner, texture_of(texture), srcrect ? &source : nullptr, &pixels),
        "SDL_RenderTexture");
}

bool SDL_RenderDebugText(SDL_Renderer* renderer, float x, float y, char const* str) {
    if (!renderer)
        return fail("Invalid renderer");
    if (!str)
        return fail("Parameter 'str' is invalid");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    auto& state = *renderer_of(renderer);
    auto* font = font_texture(*sdl2, state);
    if (!font)
        return fail_sdl2("SDL_RenderDebugText");
    Uint8 r = 0, g = 0, b = 0, a = 0;
    sdl2->GetRenderDrawColor(state.inner, &r, &g, &b, &a);
    sdl2->SetTextureColorMod(font, r, g, b);
    sdl2->SetTextureAlphaMod(font, a);
    View view = begin_drawing(*sdl2, state);
    std::string_view text = str;
    float left = x;
    while (!text.empty()) {
        int glyph = glyph_index(next_code_point(text));
        sdl2::Rect source{(glyph % font_columns) * 8, (glyph / font_columns) * 8, 8, 8};
        auto pixels = to_pixels(view, SDL_FRect{left, y, 8, 8});
        if (sdl2->RenderCopyF(state.inner, font, &source, &pixels) != 0)
            return fail_sdl2("SDL_RenderDebugText");
        left += 8;
    }
    return true;
}

bool SDL_RenderPresent(SDL_Renderer* renderer) {
    if (!renderer)
        return fail("Invalid renderer");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    sdl2->RenderPresent(renderer_of(renderer)->inner);
    return true;
}

bool SDL_FlushRenderer(SDL_Renderer* renderer) {
    if (!renderer)
        return fail("Invalid renderer");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    return result(sdl2->RenderFlush(renderer_of(renderer)->inner), "SDL_FlushRenderer");
}

SDL_Surface* SDL_RenderReadPixels(SDL_Renderer* renderer, SDL_Rect const* rect) {
    if (!renderer) {
        fail("Invalid renderer");
        return nullptr;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    auto& state = *renderer_of(renderer);
    int output_w = 0, output_h = 0;
    sdl2->GetRendererOutputSize(state.inner, &output_w, &output_h);
    // The rectangle is in output pixels, clipped to the output.
    sdl2::Rect area{0, 0, output_w, output_h};
    if (rect) {
        int left = std::max(0, rect->x), top = std::max(0, rect->y);
        int right = std::min(output_w, rect->x + rect->w);
        int bottom = std::min(output_h, rect->y + rect->h);
        if (right <= left || bottom <= top) {
            fail("The rectangle lies outside the output");
            return nullptr;
        }
        area = {left, top, right - left, bottom - top};
    }
    sdl2->RenderSetClipRect(state.inner, nullptr);
    auto* inner = sdl2->CreateRGBSurfaceWithFormat(0, area.w, area.h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!inner) {
        fail_sdl2("SDL_RenderReadPixels");
        return nullptr;
    }
    if (sdl2->RenderReadPixels(state.inner, &area, SDL_PIXELFORMAT_ARGB8888, inner->pixels,
                               inner->pitch) != 0) {
        fail_sdl2("SDL_RenderReadPixels");
        sdl2->FreeSurface(inner);
        return nullptr;
    }
    return wrap_surface(inner);
}

bool SDL_RenderCoordinatesToWindow(SDL_Renderer* renderer, float x, float y, float* window_x,
                                   float* window_y) {
    if (!renderer)
        return fail("Invalid renderer");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    auto& state = *renderer_of(renderer);
    if (!state.window)
        return fail("The renderer has no window");
    View view = view_of(*sdl2, state);
    int window_w = 0, window_h = 0, pixel_w = 0, pixel_h = 0;
    sdl2->GetWindowSize(state.window, &window_w, &window_h);
    sdl2->GetRendererOutputSize(state.inner, &pixel_w, &pixel_h);
    float ratio_x = pixel_w > 0 ? static_cast<float>(window_w) / pixel_w : 1.0f;
    float ratio_y = pixel_h > 0 ? static_cast<float>(window_h) / pixel_h : 1.0f;
    if (window_x)
        *window_x = (view.offset_x + x * view.scale_x) * ratio_x;
    if (window_y)
        *window_y = (view.offset_y + y * view.scale_y) * ratio_y;
    return true;
}

bool SDL_ConvertEventToRenderCoordinates(SDL_Renderer* renderer, SDL_Event* event) {
    if (!renderer)
        return fail("Invalid renderer");
    if (!event)
        return fail("Parameter 'event' is invalid");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    auto& state = *renderer_of(renderer);
    if (!state.window)
        return true;
    View view = view_of(*sdl2, state);
    int window_w = 0, window_h = 0, pixel_w = 0, pixel_h = 0;
    sdl2->GetWindowSize(state.window, &window_w, &window_h);
    sdl2->GetRendererOutputSize(state.inner, &pixel_w, &pixel_h);
    float density_x = window_w > 0 ? static_cast<float>(pixel_w) / window_w : 1.0f;
    float density_y = window_h > 0 ? static_cast<float>(pixel_h) / window_h : 1.0f;
    auto convert = [&](float& x, float& y) {
        x = (x * density_x - view.offset_x) / view.scale_x;
        y = (y * density_y - view.offset_y) / view.scale_y;
    };
    // Only events of this renderer's window move into its coordinates.
    Uint32 window_id = sdl2->GetWindowID(state.window);
    switch (event->type) {
    case SDL_EVENT_MOUSE_MOTION:
        if (event->motion.windowID != window_id)
            break;
        convert(event->motion.x, event->motion.y);
        event->motion.xrel = event->motion.xrel * density_x / view.scale_x;
        event->motion.yrel = event->motion.yrel * density_y / view.scale_y;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        if (event->button.windowID == window_id)
            convert(event->button.x, event->button.y);
        break;
    case SDL_EVENT_MOUSE_WHEEL:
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
    if (!renderer) {
        fail("Invalid renderer");
        return nullptr;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    auto* texture =
        sdl2->CreateTexture(renderer_of(renderer)->inner, format, static_cast<int>(access), w, h);
    if (!texture) {
        fail_sdl2("SDL_CreateTexture");
        return nullptr;
    }
    // SDL3 textures filter linearly unless told otherwise; SDL2's default is the nearest pixel.
    sdl2->SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    return reinterpret_cast<SDL_Texture*>(texture);
}

void SDL_DestroyTexture(SDL_Texture* texture) {
    if (!texture)
        return;
    if (auto const* sdl2 = sdl2::api())
        sdl2->DestroyTexture(texture_of(texture));
}

bool SDL_UpdateTexture(SDL_Texture* texture, SDL_Rect const* rect, void const* pixels, int pitch) {
    if (!texture)
        return fail("Invalid texture");
    if (!pixels)
        return fail("Parameter 'pixels' is invalid");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    sdl2::Rect area{};
    if (rect)
        area = {rect->x, rect->y, rect->w, rect->h};
    return result(sdl2->UpdateTexture(texture_of(texture), rect ? &area : nullptr, pixels, pitch),
                  "SDL_UpdateTexture");
}

bool SDL_SetTextureBlendMode(SDL_Texture* texture, SDL_BlendMode blendMode) {
    if (!texture)
        return fail("Invalid texture");
    if (blendMode > SDL_BLENDMODE_ADD)
        return fail("Unsupported blend mode");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    return result(sdl2->SetTextureBlendMode(texture_of(texture), static_cast<int>(blendMode)),
                  "SDL_SetTextureBlendMode");
}

bool SDL_SetTextureColorMod(SDL_Texture* texture, Uint8 r, Uint8 g, Uint8 b) {
    if (!texture)
        return fail("Invalid texture");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    return result(sdl2->SetTextureColorMod(texture_of(texture), r, g, b), "SDL_SetTextureColorMod");
}

bool SDL_SetTextureScaleMode(SDL_Texture* texture, SDL_ScaleMode scaleMode) {
    if (!texture)
        return fail("Invalid texture");
    if (scaleMode != SDL_SCALEMODE_NEAREST && scaleMode != SDL_SCALEMODE_LINEAR)
        return fail("Unsupported scale mode");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    return result(sdl2->SetTextureScaleMode(texture_of(texture), scaleMode),
                  "SDL_SetTextureScaleMode");
}

} // extern "C"
