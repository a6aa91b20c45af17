#pragma once

#include "host/gl/gl.h"
#include "host/glide/texture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace recomp {

// A framebuffer and its colour texture.
struct GlideFramebuffer {
    GLuint framebuffer = 0;
    GLuint color_texture = 0;
};

// An uploaded mip chain; the reference keeps the texture's identity from being reused.
struct GlUploadedTexture {
    std::shared_ptr<const GlideTexture> texture;
    GLuint name = 0;
};

// The uniforms of the Glide program, in the order of GlideGl::uniforms.
enum class GlideUniform : uint8_t {
    TextureScale,
    Textured,
    Color,
    Alpha,
    ColorInvert,
    AlphaInvert,
    Constant,
    Chroma,
    ChromaValue,
    AlphaTest,
    AlphaReference,
    FogMode,
    FogColor,
    FogTable,
};
inline constexpr std::size_t glide_uniform_count = 14;

// A framebuffer read back: bytes B, G, R, A, rows from guest row 0 down.
struct GlideBgraPicture {
    uint64_t width = 0;
    uint64_t height = 0;
    std::vector<uint32_t> pixels;
};

// The Glide OpenGL back end. Framebuffer row 0 holds guest row 0 (the top of the picture).
// All calls go through functions on the game thread, which owns the context.
struct GlideGl {
    std::vector<float> vertices; // one flush's vertex data, 9 floats a vertex
    const GlFunctions* functions = nullptr;
    std::unordered_map<const GlideTexture*, GlUploadedTexture> textures;
    std::array<GlideFramebuffer, 2> framebuffers{};
    GlideFramebuffer base_buffer;
    GlideFramebuffer cursor_buffer;
    GlideFramebuffer read_buffer;
    PictureProgram picture;
    std::array<GLint, glide_uniform_count> uniforms{};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t scale = 0;
    GLuint lfb_texture = 0;
    GLuint program = 0;
    GLuint vertex_array = 0;
    GLuint vertex_buffer = 0;
    // Attached to both Glide framebuffers; kept only so that a reopen can delete it.
    GLuint depth_texture = 0;
};

} // namespace recomp
