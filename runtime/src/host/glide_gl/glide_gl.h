#pragma once

#include "host/gl/gl.h"
#include "host/glide/draw_queue.h"
#include "host/glide/glide_state.h"
#include "host/glide_gl/glide_gl_state.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace recomp {

// The Glide program's sources (GLSL 330 core).
extern const char* const glide_vertex_source;
extern const char* const glide_fragment_source;

// The back end for 640 x 480 guest pixels at scale, or the failure text of the first step
// that failed. The functions must outlive it.
std::variant<GlideGl, std::string> new_glide_gl(const GlFunctions& functions, uint32_t scale);

// Deletes every OpenGL object of the back end.
void delete_glide_gl(GlideGl& gl);

// Draws one flush into framebuffer current.
void draw_triangles_gl(GlideGl& gl, uint64_t current, std::span<const RasterCommand> commands,
                       std::span<const QueuedTriangle> triangles);

void clear_buffer_gl(GlideGl& gl, uint64_t index, bool clear_color, uint32_t color,
                     bool clear_depth, float depth);

// The 640 x 480 RGB565 LFB over framebuffer index; 0xF81F pixels leave it as it was.
void write_lfb_gl(GlideGl& gl, uint64_t index, std::span<const uint16_t> pixels);

// Framebuffer index cut down to 640 x 480 RGB565 pixels.
void read_lfb_gl(GlideGl& gl, uint64_t index, std::span<uint16_t> pixels);

// Framebuffer index as 32-bit pixels (bytes B, G, R, A), rows from guest row 0 down.
GlideBgraPicture read_framebuffer_bgra(GlideGl& gl, uint64_t index);

void save_cursor_gl(GlideGl& gl, uint64_t index, const GlCursorRect& rect);
void build_base_gl(GlideGl& gl, uint64_t index, const std::optional<GlCursorRect>& rect);
void show_base_gl(GlideGl& gl, uint64_t index);

// Deletes the uploaded textures that nothing but the back end still holds.
void release_unused_textures(GlideGl& gl);

// The blend factors and depth function of the Glide codes.
GLenum gl_blend_source(uint32_t code);
GLenum gl_blend_destination(uint32_t code);
GLenum gl_depth_function(uint32_t code);

} // namespace recomp
