/*
 * Passes window events to the game and puts the game's current picture on the screen.
 * present_frame drains the event queue, decides whether a redraw is due, and hands over to the SDL
 * renderer or to OpenGL. The picture comes from Glide, or else from current_frame_rgb565, which
 * brings VGA, DIB and DirectDraw content into one 640 x 480 16-bit form. With OpenGL, black bars
 * around a playing video are measured and the picture is zoomed to hide them. The video state is
 * owned by present_frame while it runs and goes back into the host for every input call and at the
 * end.
 */
#include "host/video/video.h"

#include "cpu/context.h"
#include "cpu/memory.h"
#include "host/ddraw/ddraw.h"
#include "host/glide/glide.h"
#include "host/input/sdl_events.h"
#include "host/mod/host_state.h"
#include "host/vga/vga.h"
#include "sys/ascii.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace recomp {

namespace {

constexpr int picture_width = 640;
constexpr int picture_height = 480;
constexpr std::size_t picture_pitch = picture_width * 2;
constexpr uint64_t idle_after_frame_ns = 50'000'000;
constexpr uint64_t idle_after_present_ns = 16'667'000;

uint64_t saturating_sub(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}

// Writes a float into the event by byte offset, which lets motion and button events share one
// piece of code.
void set_event_f32(SDL_Event& event, std::size_t offset, float value) {
    std::memcpy(reinterpret_cast<uint8_t*>(&event) + offset, &value, sizeof(value));
}

struct Viewport {
    int64_t x, y, width, height;
};

// The 640 x 480 letterbox of a window, each side of the picture at least one pixel so that the
// mouse mapping never divides by zero.
Viewport mouse_viewport(int width, int height) {
    // The cross-multiplied comparison finds the limiting side without rounding. A 1920 x 1080
    // window is limited by its height and gives a 1440 x 1080 picture at x = 240. An 800 x 1000
    // window is limited by its width and gives 800 x 600 at y = 200.
    int64_t w = std::max(width, 1);
    int64_t h = std::max(height, 1);
    int64_t vw = 0, vh = 0;
    if (w * picture_height < h * picture_width) {
        vw = w;
        vh = w * picture_height / picture_width;
    } else {
        vw = h * picture_width / picture_height;
        vh = h;
    }
    vw = std::max<int64_t>(vw, 1);
    vh = std::max<int64_t>(vh, 1);
    return {(width - vw) / 2, (height - vh) / 2, vw, vh};
}

// Mouse positions in window coordinates become positions in the 640 x 480 picture.
void map_mouse_to_picture(const VideoState& video, SDL_Event& event) {
    int width = 0, height = 0;
    // Mouse events are in window coordinates, so this takes the window's size and not its size in
    // pixels, which can differ on high-density displays.
    video.gl->get_window_size(video.window, &width, &height);
    Viewport view = mouse_viewport(width, height);
    float scale_x = static_cast<float>(picture_width) / static_cast<float>(view.width);
    float scale_y = static_cast<float>(picture_height) / static_cast<float>(view.height);
    // Motion and button events both hold x at byte 28 and y at byte 32. In a 1920 x 1080 window
    // the point (1200, 540) becomes ((1200 - 240) * 640 / 1440, 540 * 480 / 1080), about (426.7,
    // 240). Points on the black borders are not clamped and fall outside 0 to 640 or 0 to 480.
    float x = event_f32(event, 28);
    float y = event_f32(event, 32);
    set_event_f32(event, 28, (x - static_cast<float>(view.x)) * scale_x);
    set_event_f32(event, 32, (y - static_cast<float>(view.y)) * scale_y);
    if (event.type == SDL_EVENT_MOUSE_MOTION) {
        // Relative motion, at bytes 36 and 40, is a distance, so it is scaled but not shifted by
        // the picture's origin.
        set_event_f32(event, 36, event_f32(event, 36) * scale_x);
        set_event_f32(event, 40, event_f32(event, 40) * scale_y);
    }
}

bool is_video_file(const std::filesystem::path& path) {
    auto extension = path.extension().string();
    return sys::equals_ignoring_ascii_case(extension, ".jv");
}

// Keeps the band of rows that the playing video occupies. It is forgotten as soon as
// video_band_top reports that no measurable video is playing, so the next video starts afresh.
void update_video_band(CpuContext& context, GlBackend& gl) {
    std::optional<int32_t> top = video_band_top(context);
    if (!top) {
        gl.video_band.reset();
        return;
    }
    // The upper half was black, as in a fade. A known band stays; otherwise an empty band starts
    // at row 240, which draw_frame_gl ignores because its height is 0 and which any later
    // measurement can widen.
    if (*top == -1) {
        if (!gl.video_band)
            gl.video_band = VideoBand{240, 0};
        return;
    }
    // The limit of 240 keeps 480 - 2 * band_top from going below zero. A top of 60 gives 360 rows;
    // a later top of 80 leaves that as it is, while 40 widens it to 400 rows.
    uint32_t band_top = std::min<uint32_t>(static_cast<uint32_t>(*top), 240);
    // An active band only ever widens.
    if (gl.video_band)
        band_top = std::min(gl.video_band->top, band_top);
    gl.video_band = VideoBand{band_top, 480 - 2 * band_top};
}

// Shows the picture through the SDL renderer. With no picture it returns before touching the
// window or last_present, so what was shown stays.
void present_with_renderer(CpuContext& context, VideoState& video) {
    HostState& host = *context.host;
    const void* pixels = nullptr;
    int pitch = 0;
    if (host.glide) {
        if (auto image = glide_software_picture(host)) {
            pixels = image->pixels.data();
            pitch = static_cast<int>(image->width * 4);
        }
    } else if (auto frame = current_frame_rgb565(context)) {
        pixels = frame->rows;
        pitch = static_cast<int>(frame->pitch);
    }
    if (!pixels)
        return;

    uint64_t start = host.clock.now_ns();
    const auto& sdl = video.sdl;
    sdl.SDL_UpdateTexture(video.texture, nullptr, pixels, pitch);
    sdl.SDL_SetRenderDrawColor(video.renderer, 0, 0, 0, 255);
    sdl.SDL_RenderClear(video.renderer);
    sdl.SDL_RenderTexture(video.renderer, video.texture, nullptr, nullptr);
    if (video.stats_visible)
        draw_stats_overlay(video);
    sdl.SDL_RenderPresent(video.renderer);

    uint64_t end = host.clock.now_ns();
    uint64_t spent = saturating_sub(end, start);
    float ms = static_cast<float>(static_cast<double>(spent) / 1e6);
    // A running average in which each new present counts for one twentieth: an average of 4 ms
    // followed by an 8 ms present becomes 4.2 ms.
    video.present_ms_average += (ms - video.present_ms_average) * 0.05f;
    host.presenting_seconds += static_cast<double>(spent) / 1e9;
    video.last_present = end;
}

// Shows the picture through OpenGL. A Glide picture is taken as a texture when there is one, and
// as software pixels otherwise. The frame's pitch is not passed on, which works because
// current_frame_rgb565 always returns tightly packed rows of 640 * 2 bytes.
void present_with_gl(CpuContext& context, VideoState& video) {
    HostState& host = *context.host;
    GlBackend& gl = *video.gl;
    std::optional<GlPicture> picture;
    if (!host.glide) {
        if (auto frame = current_frame_rgb565(context))
            picture = GlPixelPicture{picture_width, picture_height, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                                     frame->rows};
    } else if (auto texture = glide_gl_picture(host)) {
        picture = GlTexturePicture{*texture};
    } else if (auto image = glide_software_picture(host)) {
        picture =
            GlPixelPicture{static_cast<GLsizei>(image->width), static_cast<GLsizei>(image->height),
                           GL_BGRA, GL_UNSIGNED_BYTE, image->pixels.data()};
    }
    // The band is measured before the check for a picture, so it is also dropped or widened on
    // calls that draw nothing.
    update_video_band(context, gl);
    if (!picture)
        return;

    uint64_t start = host.clock.now_ns();
    // The overlay is drawn on a fully transparent ground, so the game's picture shows wherever the
    // statistics leave it free.
    if (video.stats_visible) {
        video.sdl.SDL_SetRenderDrawColor(video.renderer, 0, 0, 0, 0);
        video.sdl.SDL_RenderClear(video.renderer);
        draw_stats_overlay(video);
    }
    present_gl_frame(video, *picture, video.stats_visible ? Overlay::On : Overlay::Off);

    uint64_t end = host.clock.now_ns();
    uint64_t spent = saturating_sub(end, start);
    float ms = static_cast<float>(static_cast<double>(spent) / 1e6);
    video.present_ms_average += (ms - video.present_ms_average) * 0.05f;
    host.presenting_seconds += static_cast<double>(spent) / 1e9;
    video.last_present = end;
}

// The letterboxed 640 x 480 area of a W x H drawable.
GlRect picture_rect(int width, int height) {
    return letterbox_rect(width, height, picture_width, picture_height);
}

} // namespace

// Turns window positions into picture positions before the game sees the event. Without OpenGL the
// SDL renderer does the conversion. With it, mouse motion and button events are mapped here and
// other events pass unchanged.
void map_event_to_screen(const VideoState& video, SDL_Event& event) {
    if (!video.gl) {
        video.sdl.SDL_ConvertEventToRenderCoordinates(video.renderer, &event);
        return;
    }
    if (event.type == SDL_EVENT_MOUSE_MOTION || event.type == SDL_EVENT_MOUSE_BUTTON_DOWN ||
        event.type == SDL_EVENT_MOUSE_BUTTON_UP)
        map_mouse_to_picture(video, event);
}

// Handles the waiting events even when no redraw turns out to be due. Without a window it returns
// at once and leaves the queue alone.
void present_frame(CpuContext& context) {
    HostState& host = *context.host;
    std::unique_ptr<VideoState> video = std::move(host.video);
    if (!video)
        return;

    SDL_Event event;
    while (video->sdl.SDL_PollEvent(&event)) {
        // The mapping needs the video state, so it must come before ownership moves to the host.
        map_event_to_screen(*video, event);
        // Input handling finds the video state where it always lives while it runs.
        host.video = std::move(video);
        handle_sdl_event(context, event);
        video = std::move(host.video);
        // The event closed the window. The host's slot is already empty, so nothing has to be put
        // back.
        if (!video)
            return;
    }

    FrameSource source = host.glide ? FrameSource::Glide : FrameSource::Ordinary;
    uint64_t counter = host.glide ? host.glide->picture_count : host.ddraw.frame_counter;
    // A new picture is one from another source than last time or one with another counter value.
    // The source is compared as well because the two counters are unrelated and could happen to be
    // equal.
    bool due = video->last_source == FrameSource::NothingYet || video->last_source != source ||
               video->last_frame_counter != counter;
    if (!host.glide) {
        uint64_t now = host.clock.now_ns();
        uint64_t since_present = saturating_sub(now, video->last_present);
        // When no frame has been paced for 50 ms, the picture is shown again at most about 60
        // times a second. Changes made without a new frame count thus still reach the screen.
        if (saturating_sub(now, host.ddraw.last_frame_time) >= idle_after_frame_ns &&
            since_present >= idle_after_present_ns) {
            // A redraw that was not due otherwise has no new frame behind it, so the time since
            // the last present is recorded for the statistics instead.
            if (!due)
                push_frame_time(
                    *video, static_cast<float>(static_cast<double>(since_present) / 1e9 * 1000.0));
            due = true;
        }
    }
    if (due) {
        // The source and counter are noted before drawing, so a frame for which no picture was
        // found is not tried again on every call.
        video->last_source = source;
        video->last_frame_counter = counter;
        if (video->gl)
            present_with_gl(context, *video);
        else
            present_with_renderer(context, *video);
    }
    host.video = std::move(video);
}

// Tries the VGA picture in PC mode, then a DIB frame, then the primary surface, and returns
// nothing when the chosen source has no complete picture. The rows are borrowed: they point into
// guest memory, the DIB frame or converted_frame, and a later call may overwrite the last of
// these. Use them before asking again.
std::optional<Rgb565Frame> current_frame_rgb565(CpuContext& context) {
    HostState& host = *context.host;
    DirectDrawState& ddraw = host.ddraw;
    if (host.timers.pc_mode) {
        auto frame = compose_vga_frame(context);
        if (!frame || frame->size() < static_cast<std::size_t>(picture_width * picture_height))
            return std::nullopt;
        ddraw.converted_frame = std::move(*frame);
        return Rgb565Frame{reinterpret_cast<const uint8_t*>(ddraw.converted_frame.data()),
                           picture_pitch};
    }
    if (ddraw.dib_frame &&
        ddraw.dib_frame->size() >= static_cast<std::size_t>(picture_width * picture_height))
        return Rgb565Frame{reinterpret_cast<const uint8_t*>(ddraw.dib_frame->data()),
                           picture_pitch};

    auto found = ddraw.surfaces.find(ddraw.primary_surface);
    if (ddraw.primary_surface == 0 || found == ddraw.surfaces.end())
        return std::nullopt;
    const DirectDrawSurfaceRecord& surface = found->second;
    // A depth other than 1 is read as 16-bit pixels. Rows are taken to follow each other without
    // padding.
    uint32_t bytes_per_pixel = surface.bytes_per_pixel == 1 ? 1 : 2;
    uint64_t row_bytes = uint64_t{surface.width} * bytes_per_pixel;
    uint64_t total_bytes = row_bytes * surface.height;

    // A whole-screen 16-bit surface that lies in plain guest memory is shown in place.
    bool plain = !host.planar || surface.pixels >= 0xB0000 ||
                 uint64_t{surface.pixels} + total_bytes <= 0xA0000;
    // With planar memory active, the surface must stay clear of the VGA window from 0xA0000 up to
    // 0xB0000, whose contents are not held as plain bytes. The sums are 64 bits wide, so a surface
    // near the top of the 4 GB guest space cannot wrap and pass the test.
    if (bytes_per_pixel == 2 && surface.width == picture_width &&
        surface.height == picture_height && uint64_t{surface.pixels} + total_bytes <= 1ull << 32 &&
        plain)
        return Rgb565Frame{context.memory + surface.pixels, picture_pitch};

    // Anything else is fitted into 640 x 480: the top-left part that fits, black around it, each
    // row copied within guest memory.
    std::array<uint16_t, 256> table{};
    if (bytes_per_pixel == 1) {
        auto palette = palette_rgb(ddraw);
        // Packs each colour into 5 bits of red, 6 of green and 5 of blue: (255, 128, 0) becomes
        // 0xFC00.
        for (std::size_t i = 0; i < table.size(); ++i) {
            auto [r, g, b] = palette[i];
            table[i] = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        }
    }
    ddraw.converted_frame.assign(static_cast<std::size_t>(picture_width * picture_height), 0);
    uint32_t columns = std::min<uint32_t>(surface.width, picture_width);
    uint32_t rows = std::min<uint32_t>(surface.height, picture_height);
    std::vector<uint8_t> row(std::size_t{columns} * bytes_per_pixel);
    for (uint32_t y = 0; y < rows; ++y) {
        // The step is the surface's full row even when fewer columns are copied. An 8-bit surface
        // 800 pixels wide advances 800 bytes per row and copies the first 640.
        auto address = static_cast<uint32_t>(surface.pixels + uint64_t{y} * row_bytes);
        copy_from_guest(context, address, row);
        uint16_t* out = ddraw.converted_frame.data() + std::size_t{y} * picture_width;
        if (bytes_per_pixel == 1) {
            for (uint32_t x = 0; x < columns; ++x)
                out[x] = table[row[x]];
        } else {
            std::memcpy(out, row.data(), row.size());
        }
    }
    return Rgb565Frame{reinterpret_cast<const uint8_t*>(ddraw.converted_frame.data()),
                       picture_pitch};
}

// Measures the black margin around a playing video. The result is the number of black rows found
// at both top and bottom, -1 when the upper half is entirely black, and nothing when no video file
// is open or the screen is not an 8-bit primary surface.
std::optional<int32_t> video_band_top(CpuContext& context) {
    HostState& host = *context.host;
    const DirectDrawState& ddraw = host.ddraw;
    if (host.timers.pc_mode || ddraw.dib_frame)
        return std::nullopt;
    bool video_open = std::any_of(host.handles.begin(), host.handles.end(), [](const auto& entry) {
        return is_video_file(entry.second.path);
    });
    if (!video_open)
        return std::nullopt;
    auto found = ddraw.surfaces.find(ddraw.primary_surface);
    if (ddraw.primary_surface == 0 || found == ddraw.surfaces.end())
        return std::nullopt;
    const DirectDrawSurfaceRecord& surface = found->second;
    if (surface.bytes_per_pixel != 1 || surface.width == 0)
        return std::nullopt;

    auto palette = palette_rgb(ddraw);
    std::array<bool, 256> black{};
    // Blackness is judged by colour and not by index, since several palette entries can be black.
    for (std::size_t i = 0; i < black.size(); ++i)
        black[i] = palette[i][0] == 0 && palette[i][1] == 0 && palette[i][2] == 0;
    std::vector<uint8_t> row(surface.width);
    auto row_has_picture = [&](uint32_t y) {
        copy_from_guest(context,
                        static_cast<uint32_t>(surface.pixels + uint64_t{y} * surface.width), row);
        return std::any_of(row.begin(), row.end(), [&](uint8_t index) { return !black[index]; });
    };

    uint32_t height = surface.height;
    std::optional<uint32_t> first;
    // The top margin is sought in the upper half and the bottom margin in the lower half, so the
    // two searches never overlap. A surface with no rows ends as -1.
    for (uint32_t y = 0; y < height / 2 && !first; ++y) {
        if (row_has_picture(y))
            first = y;
    }
    if (!first)
        return -1;
    // If the lower half is all black, this start value stands and the bottom margin is nearly half
    // the height.
    uint32_t last = height / 2;
    for (uint32_t y = height; y-- > height / 2;) {
        if (row_has_picture(y)) {
            last = y;
            break;
        }
    }
    uint32_t bottom_margin = height - 1 - last;
    // The smaller margin is used on both sides so that no picture row is cut off. In 480 rows with
    // a picture from row 60 to row 399 the margins are 60 and 80, and the result is 60.
    return static_cast<int32_t>(std::min(*first, bottom_margin));
}

// Draws a complete frame into the back buffer without showing it. A GlKeepPicture matches neither
// branch below, so the texture shown last is drawn again.
void draw_frame_gl(VideoState& video, const GlPicture& picture, Overlay overlay) {
    if (!video.gl)
        return;
    GlBackend& backend = *video.gl;
    const GlFunctions& gl = backend.functions;
    video.overlay_in_last_frame = overlay == Overlay::On;
    if (auto* texture = std::get_if<GlTexturePicture>(&picture)) {
        backend.shown_texture = texture->texture;
    } else if (auto* pixels = std::get_if<GlPixelPicture>(&picture)) {
        gl.glBindTexture(GL_TEXTURE_2D, backend.frame_texture);
        std::array<uint32_t, 4> shape{static_cast<uint32_t>(pixels->width),
                                      static_cast<uint32_t>(pixels->height), pixels->format,
                                      pixels->type};
        // Texture storage is reused while size and format stay the same. A change of either, such
        // as from 16-bit to Glide pixels, allocates it anew.
        if (backend.frame_texture_shape == shape) {
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pixels->width, pixels->height,
                               pixels->format, pixels->type, pixels->rows);
        } else {
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, pixels->width, pixels->height, 0,
                            pixels->format, pixels->type, pixels->rows);
            backend.frame_texture_shape = shape;
        }
        backend.shown_texture = backend.frame_texture;
    }

    int width = 0, height = 0;
    backend.get_window_size_in_pixels(video.window, &width, &height);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glViewport(0, 0, width, height);
    // The scissor box and the colour mask also limit glClear, so both are reset before the whole
    // window is cleared to black.
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_BLEND);
    gl.glColorMask(1, 1, 1, 1);
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);

    GlRect view = picture_rect(width, height);
    const auto& band = backend.video_band;
    if (band && band->top > 0 && band->height > 0 && backend.shown_texture != 0) {
        // Fit the band's rows into the whole window and stretch the viewport so that exactly they
        // fill that rectangle.
        int64_t outer_width = std::max<int64_t>(int64_t{view.width} + 2 * view.x, 1);
        // Adding both borders back to the letterboxed view gives the window's size, at least one
        // pixel each way so that the divisions below stay valid.
        int64_t outer_height = std::max<int64_t>(int64_t{view.height} + 2 * view.y, 1);
        int64_t rows = band->height;
        int64_t zoom_width = 0, zoom_height = 0;
        if (outer_width * rows < outer_height * picture_width) {
            zoom_width = outer_width;
            zoom_height = outer_width * rows / picture_width;
        } else {
            zoom_width = outer_height * picture_width / rows;
            zoom_height = outer_height;
        }
        int64_t left = (outer_width - zoom_width) / 2;
        int64_t bottom = (outer_height - zoom_height) / 2;
        // OpenGL counts y from the bottom, so the rows beneath the band decide how far the
        // viewport moves down. In a 1920 x 1080 window with a band of 360 rows from row 60, the
        // zoomed area fills the window. The viewport is then 1440 high and starts at -180, which
        // puts the 60 rows above and the 60 below outside the window.
        int64_t below = picture_height - int64_t{band->top} - rows;
        gl.glViewport(static_cast<GLint>(left),
                      static_cast<GLint>(bottom - below * zoom_height / rows),
                      static_cast<GLsizei>(zoom_width),
                      static_cast<GLsizei>(zoom_height * picture_height / rows));
        // The stretched viewport reaches beyond the zoomed area, so the scissor box cuts off the
        // rows outside the band.
        gl.glEnable(GL_SCISSOR_TEST);
        gl.glScissor(static_cast<GLint>(left), static_cast<GLint>(bottom),
                     static_cast<GLsizei>(zoom_width), static_cast<GLsizei>(zoom_height));
        draw_picture_scissored(backend.program, gl, backend.shown_texture, Turn::Yes,
                               ColorKey::Off);
        gl.glDisable(GL_SCISSOR_TEST);
        // The overlay is drawn next and belongs in the normal letterboxed area, not the zoomed
        // one.
        gl.glViewport(view.x, view.y, view.width, view.height);
    } else {
        gl.glViewport(view.x, view.y, view.width, view.height);
        if (backend.shown_texture != 0)
            draw_picture(backend.program, gl, backend.shown_texture, Turn::Yes, ColorKey::Off);
    }

    if (overlay == Overlay::On) {
        // The renderer's queued drawing has to reach the surface before its pixels are uploaded.
        backend.flush_renderer(video.renderer);
        gl.glBindTexture(GL_TEXTURE_2D, backend.overlay_texture);
        const SDL_Surface& surface = *backend.overlay_surface;
        // Storage is allocated at the first upload only, so the surface must keep its size from
        // then on.
        if (backend.overlay_texture_sized) {
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, surface.w, surface.h, GL_RGBA,
                               GL_UNSIGNED_BYTE, surface.pixels);
        } else {
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, surface.w, surface.h, 0, GL_RGBA,
                            GL_UNSIGNED_BYTE, surface.pixels);
            backend.overlay_texture_sized = true;
        }
        gl.glEnable(GL_BLEND);
        // Blending onto transparent black has already multiplied the overlay's colours by their
        // alpha, so the source factor is GL_ONE. GL_SRC_ALPHA would darken it a second time.
        gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        draw_picture(backend.program, gl, backend.overlay_texture, Turn::Yes, ColorKey::Off);
        gl.glDisable(GL_BLEND);
    }
}

void present_gl_frame(VideoState& video, const GlPicture& picture, Overlay overlay) {
    if (!video.gl)
        return;
    draw_frame_gl(video, picture, overlay);
    video.gl->swap_window(video.window);
}

// Returns the window's contents as RGB rows from top to bottom, or nothing without OpenGL or when
// the window has no area.
std::optional<WindowPixels> read_window_pixels(VideoState& video) {
    if (!video.gl)
        return std::nullopt;
    // The back buffer is undefined after a swap, so the last frame is drawn again, with its
    // overlay if it had one, and read without being swapped.
    draw_frame_gl(video, GlKeepPicture{}, video.overlay_in_last_frame ? Overlay::On : Overlay::Off);
    int width = 0, height = 0;
    video.gl->get_window_size_in_pixels(video.window, &width, &height);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const GlFunctions& gl = video.gl->functions;
    std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    std::vector<uint8_t> bottom_up(row_bytes * static_cast<std::size_t>(height), 0);
    // By default OpenGL pads rows to a multiple of 4 bytes. A row 641 pixels wide has 1923 bytes
    // and would be written as 1924, shifting the rows and overrunning the buffer.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
    WindowPixels pixels{width, height, std::vector<uint8_t>(bottom_up.size())};
    // OpenGL delivers the bottom row first, so the rows are copied in reverse order.
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.rgb.data() + static_cast<std::size_t>(y) * row_bytes,
                    bottom_up.data() + static_cast<std::size_t>(height - 1 - y) * row_bytes,
                    row_bytes);
    return pixels;
}

} // namespace recomp
