/*
 * Draws Glide frames with OpenGL into two offscreen colour buffers that share one depth texture.
 * Queued triangles become runs of vertices with the same command, and state is set again for each
 * run before its draw call. Depth holds 1/w, so larger means nearer, and comparisons and clears
 * are turned round to match. Guest row 0 lies at GL row 0, which lets scissor, LFB and cursor
 * coordinates be used without a flip. Textures are uploaded when first drawn and stay cached while
 * something else still refers to them. The calls need the matching GL context to be current.
 */
#include "host/glide_gl/glide_gl.h"

#include "sys/fatal.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

namespace recomp {

namespace {

constexpr GLenum GL_ZERO = 0;
constexpr GLenum GL_SRC_COLOR = 0x0300;
constexpr GLenum GL_ONE_MINUS_SRC_COLOR = 0x0301;
constexpr GLenum GL_SRC_ALPHA = 0x0302;
constexpr GLenum GL_DST_COLOR = 0x0306;
constexpr GLenum GL_ONE_MINUS_DST_COLOR = 0x0307;
constexpr GLenum GL_NEVER = 0x0200;
constexpr GLenum GL_LESS = 0x0201;
constexpr GLenum GL_EQUAL = 0x0202;
constexpr GLenum GL_LEQUAL = 0x0203;
constexpr GLenum GL_GREATER = 0x0204;
constexpr GLenum GL_NOTEQUAL = 0x0205;
constexpr GLenum GL_GEQUAL = 0x0206;
constexpr GLenum GL_ALWAYS = 0x0207;
constexpr GLenum GL_FLOAT = 0x1406;
constexpr GLenum GL_DEPTH_COMPONENT = 0x1902;
constexpr GLenum GL_DEPTH_COMPONENT32F = 0x8CAC;
constexpr GLenum GL_DEPTH_BUFFER_BIT = 0x0100;
constexpr GLenum GL_REPEAT = 0x2901;
constexpr GLenum GL_NEAREST_MIPMAP_NEAREST = 0x2700;
constexpr GLenum GL_LINEAR_MIPMAP_LINEAR = 0x2703;
constexpr GLenum GL_TEXTURE_LOD_BIAS = 0x8501;
constexpr GLenum GL_READ_FRAMEBUFFER = 0x8CA8;
constexpr GLenum GL_DRAW_FRAMEBUFFER = 0x8CA9;
constexpr GLenum GL_FRAMEBUFFER_COMPLETE = 0x8CD5;
constexpr GLenum GL_COLOR_ATTACHMENT0 = 0x8CE0;
constexpr GLenum GL_DEPTH_ATTACHMENT = 0x8D00;
constexpr GLenum GL_ARRAY_BUFFER = 0x8892;
constexpr GLenum GL_STREAM_DRAW = 0x88E0;
constexpr GLboolean gl_true = 1;
constexpr GLboolean gl_false = 0;

// Three for position, four for colour and two for texture coordinates; append_vertex and the
// attribute layout have to agree with it.
constexpr uint32_t floats_per_vertex = 9;
constexpr GLsizei lfb_width = 640;
constexpr GLsizei lfb_height = 480;
// In guest pixels. It has to hold the largest cursor area that is saved: 16 + 32 across and 16 +
// 48 down.
constexpr uint32_t cursor_width = 48;
constexpr uint32_t cursor_height = 64;
// This pair means source times one plus destination times zero, which is the same as no blending.
constexpr uint32_t plain_blend_source = 4;
constexpr uint32_t plain_blend_destination = 0;
// The fragment shader tests for the same number, so the two must change together.
constexpr uint32_t table_fog = 2;

// The order has to follow the GlideUniform values, because uniform() uses such a value as the
// index into the locations found by these names.
constexpr std::array<const char*, glide_uniform_count> uniform_names{
    "u_texture_scale",   "u_textured", "u_color",     "u_alpha",        "u_color_invert",
    "u_alpha_invert",    "u_constant", "u_chroma",    "u_chroma_value", "u_alpha_test",
    "u_alpha_reference", "u_fog_mode", "u_fog_color", "u_fog_table",
};

GLint uniform(const GlideGl& gl, GlideUniform which) {
    return gl.uniforms[static_cast<std::size_t>(which)];
}

// Stays in 0..255, the range the fragment shader calculates in, and isn't scaled to 0..1.
float channel(uint32_t value, uint32_t shift) {
    return static_cast<float>(value >> shift & 0xFF);
}

// A highest level of 0 makes a texture with a single image complete. Mipmapped textures raise it
// at upload.
void set_texture_parameters(const GlFunctions& f, GLint filter) {
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
}

// Leaves the new texture bound, and callers rely on that when they give it storage straight
// afterwards.
GLuint new_texture(const GlFunctions& f, GLint filter) {
    GLuint texture = 0;
    f.glGenTextures(1, &texture);
    f.glBindTexture(GL_TEXTURE_2D, texture);
    set_texture_parameters(f, filter);
    return texture;
}

// Blits and clears see the whole buffer, however presentation left the state.
void plain_write_state(const GlFunctions& f) {
    f.glDisable(GL_SCISSOR_TEST);
    f.glColorMask(gl_true, gl_true, gl_true, gl_true);
}

// Makes a colour texture with a framebuffer around it and clears it, or returns the reason as text
// after deleting both. The depth texture belongs to the caller and isn't deleted here; 0 means
// none. On success the framebuffer stays bound.
std::variant<GlideFramebuffer, std::string> make_framebuffer(const GlFunctions& f, uint32_t width,
                                                             uint32_t height, GLint filter,
                                                             GLuint depth_texture) {
    GlideFramebuffer made;
    made.color_texture = new_texture(f, filter);
    f.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA8), static_cast<GLsizei>(width),
                   static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    f.glGenFramebuffers(1, &made.framebuffer);
    f.glBindFramebuffer(GL_FRAMEBUFFER, made.framebuffer);
    f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                             made.color_texture, 0);
    if (depth_texture != 0)
        f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth_texture,
                                 0);
    GLenum status = f.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        f.glDeleteFramebuffers(1, &made.framebuffer);
        f.glDeleteTextures(1, &made.color_texture);
        return fmt::format("a {}x{} buffer can't be drawn to (status {:#x})", width, height,
                           status);
    }
    // Clears obey the scissor and the write masks, so these have to be opened first, or part of
    // the new buffer would stay undefined.
    plain_write_state(f);
    f.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    GLbitfield bits = GL_COLOR_BUFFER_BIT;
    // The software buffers start at zero depth; the card's form of that is 1.0.
    if (depth_texture != 0) {
        f.glDepthMask(gl_true);
        f.glClearDepth(1.0);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    f.glClear(bits);
    return made;
}

// Skips names that are 0 and resets the record, so it can be used on a half-built buffer, and a
// second call does nothing.
void delete_framebuffer(const GlFunctions& f, GlideFramebuffer& buffer) {
    if (buffer.framebuffer != 0)
        f.glDeleteFramebuffers(1, &buffer.framebuffer);
    if (buffer.color_texture != 0)
        f.glDeleteTextures(1, &buffer.color_texture);
    buffer = {};
}

// The viewport is set along with the buffer, because it is context state that other drawing may
// have changed.
void bind_buffer_for_drawing(const GlideGl& gl, uint64_t index) {
    const GlFunctions& f = *gl.functions;
    f.glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffers[index & 1].framebuffer);
    f.glViewport(0, 0, static_cast<GLsizei>(gl.width), static_cast<GLsizei>(gl.height));
}

// The rectangles are corner pairs x0, y0, x1, y1 with the end outside the area. It finishes with
// framebuffer 0 bound, so a caller that goes on drawing or reading has to bind its own buffer
// again.
void blit(const GlFunctions& f, GLuint from, std::array<GLint, 4> source, GLuint to,
          std::array<GLint, 4> target) {
    plain_write_state(f);
    f.glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    f.glBlitFramebuffer(source[0], source[1], source[2], source[3], target[0], target[1], target[2],
                        target[3], GL_COLOR_BUFFER_BIT, GL_NEAREST);
    f.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// GL takes 32-bit integers and rejects a negative scissor size, so values are limited before the
// narrowing cast.
GLint clamp_to_gl(int64_t value) {
    return static_cast<GLint>(std::clamp<int64_t>(value, 0, std::numeric_limits<GLint>::max()));
}

// The clip window is in guest pixels: at scale 3, min_x 10 and max_x 110 give x 30 and width 300.
// A reversed window gets size 0 and lets nothing through.
void set_scissor(const GlideGl& gl, const ClipWindow& clip) {
    auto scale = static_cast<int64_t>(gl.scale);
    int64_t x = clip.min_x;
    int64_t y = clip.min_y;
    int64_t width = std::max<int64_t>(int64_t{clip.max_x} - x, 0);
    int64_t height = std::max<int64_t>(int64_t{clip.max_y} - y, 0);
    const GlFunctions& f = *gl.functions;
    f.glEnable(GL_SCISSOR_TEST);
    f.glScissor(clamp_to_gl(x * scale), clamp_to_gl(y * scale), clamp_to_gl(width * scale),
                clamp_to_gl(height * scale));
}

void set_depth(const GlFunctions& f, const RenderState& state) {
    if (state.depth_mode != 0) {
        f.glEnable(GL_DEPTH_TEST);
        f.glDepthFunc(gl_depth_function(state.depth_function));
    } else if (state.depth_mask) {
        // Depth is written only while the test is on.
        f.glEnable(GL_DEPTH_TEST);
        f.glDepthFunc(GL_ALWAYS);
    } else {
        f.glDisable(GL_DEPTH_TEST);
    }
    // Set for every run, because a depth clear leaves the mask on.
    f.glDepthMask(state.depth_mask ? gl_true : gl_false);
}

void set_blend(const GlFunctions& f, const RenderState& state) {
    if (state.blend_source == plain_blend_source &&
        state.blend_destination == plain_blend_destination) {
        f.glDisable(GL_BLEND);
        return;
    }
    // glBlendFunc applies the same two factors to alpha as to colour.
    f.glEnable(GL_BLEND);
    f.glBlendFunc(gl_blend_source(state.blend_source),
                  gl_blend_destination(state.blend_destination));
}

// Works on the program in use, so glUseProgram has to come first. The four numbers of a combine
// unit reach the shader as x function, y factor, z local and w other.
void set_uniforms(const GlideGl& gl, const RenderState& state, const GlideTexture* texture) {
    const GlFunctions& f = *gl.functions;
    auto as_int = [](uint32_t value) { return static_cast<GLint>(value); };
    const CombineUnit& color = state.color_combine;
    const CombineUnit& alpha = state.alpha_combine;
    f.glUniform4i(uniform(gl, GlideUniform::Color), as_int(color.function), as_int(color.factor),
                  as_int(color.local), as_int(color.other));
    f.glUniform1i(uniform(gl, GlideUniform::ColorInvert), color.invert);
    f.glUniform4i(uniform(gl, GlideUniform::Alpha), as_int(alpha.function), as_int(alpha.factor),
                  as_int(alpha.local), as_int(alpha.other));
    f.glUniform1i(uniform(gl, GlideUniform::AlphaInvert), alpha.invert);
    // Packed with alpha in the top byte, while the shader expects red, green, blue, alpha.
    uint32_t constant = state.constant_color;
    f.glUniform4f(uniform(gl, GlideUniform::Constant), channel(constant, 16), channel(constant, 8),
                  channel(constant, 0), channel(constant, 24));
    f.glUniform1i(uniform(gl, GlideUniform::Chroma), state.chroma_enabled);
    f.glUniform3f(uniform(gl, GlideUniform::ChromaValue), channel(state.chroma_key, 16),
                  channel(state.chroma_key, 8), channel(state.chroma_key, 0));
    f.glUniform1i(uniform(gl, GlideUniform::AlphaTest), as_int(state.alpha_test));
    f.glUniform1f(uniform(gl, GlideUniform::AlphaReference), state.alpha_reference);
    f.glUniform1i(uniform(gl, GlideUniform::FogMode), as_int(state.fog_mode));
    f.glUniform3f(uniform(gl, GlideUniform::FogColor), channel(state.fog_color, 16),
                  channel(state.fog_color, 8), channel(state.fog_color, 0));
    // The shader reads the table only in this mode, so the 64 values aren't sent for the others.
    if ((state.fog_mode & 3) == table_fog) {
        std::array<float, 64> table{};
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = state.fog_table[i];
        f.glUniform1fv(uniform(gl, GlideUniform::FogTable), 64, table.data());
    }
    f.glUniform1i(uniform(gl, GlideUniform::Textured), texture != nullptr);
    // Guest coordinates run to 256 along the longer side. With t_extent 0.25 the factor is 1 / 64,
    // so t = 64 reaches the texture's edge at 1.0.
    if (texture)
        f.glUniform2f(uniform(gl, GlideUniform::TextureScale), 1.0f / (texture->s_extent * 256.0f),
                      1.0f / (texture->t_extent * 256.0f));
}

// Returns the GL name for a texture, uploading it on first use. The cache key is the object's
// address; the entry also holds a shared pointer, so that address can't pass to another texture
// while the entry exists. The chain must have at least one level, or the highest level number
// would wrap.
GLuint upload_texture(GlideGl& gl, const std::shared_ptr<const GlideTexture>& texture) {
    auto found = gl.textures.find(texture.get());
    if (found != gl.textures.end())
        return found->second.name;
    const GlFunctions& f = *gl.functions;
    GLuint name = new_texture(f, GL_LINEAR);
    // The whole chain's level range before the first level lands, so that the driver sizes the
    // storage for every level at once instead of moving it when the chain is first drawn.
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL,
                      static_cast<GLint>(texture->levels.size() - 1));
    // Texels are 0xAARRGGBB words, which lie in little-endian memory as blue, green, red, alpha,
    // hence GL_BGRA with bytes.
    for (std::size_t j = 0; j < texture->levels.size(); ++j) {
        const MipLevel& level = texture->levels[j];
        f.glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(j), static_cast<GLint>(GL_RGBA8),
                       static_cast<GLsizei>(level.width), static_cast<GLsizei>(level.height), 0,
                       GL_BGRA, GL_UNSIGNED_BYTE, level.texels.data());
    }
    // Moves the choice of level half a step towards the finer one: a computed level of 1.0 is
    // sampled as 0.5.
    f.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, -0.5f);
    gl.textures.emplace(texture.get(), GlUploadedTexture{texture, name});
    return name;
}

// Filters and wrapping belong to the GL texture object, and one texture can be drawn under
// different render states, so they are set at each bind.
void bind_texture(GlideGl& gl, const std::shared_ptr<const GlideTexture>& texture,
                  const RenderState& state) {
    const GlFunctions& f = *gl.functions;
    f.glBindTexture(GL_TEXTURE_2D, upload_texture(gl, texture));
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                      static_cast<GLint>(state.bilinear ? GL_LINEAR : GL_NEAREST));
    f.glTexParameteri(
        GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
        static_cast<GLint>(state.bilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST));
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                      static_cast<GLint>(state.clamp_s ? GL_CLAMP_TO_EDGE : GL_REPEAT));
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                      static_cast<GLint>(state.clamp_t ? GL_CLAMP_TO_EDGE : GL_REPEAT));
}

// A stretch of neighbouring vertices drawn in one call under one command. Both first and count are
// in vertices, not floats or triangles.
struct Run {
    uint32_t command = 0;
    GLint first = 0;
    GLsizei count = 0;
};

// The order is fixed by the attribute layout: floats 0 to 2 are position, 3 to 6 colour, 7 and 8
// texture coordinates.
void append_vertex(std::vector<float>& vertices, const GlideVertex& v) {
    vertices.insert(vertices.end(), {v.x, v.y, v.oow, v.r, v.g, v.b, v.a, v.sow, v.tow});
}

} // namespace

// Maps 640x480 guest pixels onto clip space, x 0 to -1 and x 640 to 1, whatever the host scale.
// With w fixed at 1, everything interpolates linearly across the screen. That is right for 1/w and
// for coordinates already divided by w; the fragment shader undoes the division per pixel.
const char* const glide_vertex_source = R"(#version 330 core
in vec3 a_position;
in vec4 a_color;
in vec2 a_texture;
uniform vec2 u_texture_scale;
out vec4 v_color;
out vec3 v_texture;
void main() {
    gl_Position = vec4(a_position.x / 320.0 - 1.0, a_position.y / 240.0 - 1.0, 0.0, 1.0);
    v_color = a_color;
    v_texture = vec3(a_texture * u_texture_scale, a_position.z);
}
)";

// Recovers w, samples, drops texels that match the chroma key, combines and tests alpha, then
// combines colour and adds fog. Channels are in 0..255 until the last division. The fog table has
// four steps per doubling of w: w = 10 gives p 3, m 1.25 and step 1, so entry 13 at depth 64 / 7 =
// 9.14. Entry 14 is at 10.67, so t is 0.5625 between them. Depth is written as 1/w limited to
// 0..1, so points nearer than w = 1 share one depth.
const char* const glide_fragment_source = R"(#version 330 core
in vec4 v_color;
in vec3 v_texture;
uniform sampler2D u_texture;
uniform int u_textured;
uniform ivec4 u_color;
uniform ivec4 u_alpha;
uniform int u_color_invert;
uniform int u_alpha_invert;
uniform vec4 u_constant;
uniform int u_chroma;
uniform vec3 u_chroma_value;
uniform int u_alpha_test;
uniform float u_alpha_reference;
uniform int u_fog_mode;
uniform vec3 u_fog_color;
uniform float u_fog_table[64];
out vec4 o_color;

float factor_scale(int factor, float local, float other_alpha, float local_alpha,
                   float texture_alpha) {
    switch (factor) {
    case 0: return 0.0;
    case 1: return local;
    case 2: return other_alpha;
    case 3: return local_alpha;
    case 4: return texture_alpha;
    case 9: return 255.0 - local;
    case 10: return 255.0 - other_alpha;
    case 11: return 255.0 - local_alpha;
    case 12: return 255.0 - texture_alpha;
    default: return 255.0;
    }
}

float combine(ivec4 unit, int invert, float local, float other, float local_alpha,
              float other_alpha, float texture_alpha) {
    float s = factor_scale(unit.y, local, other_alpha, local_alpha, texture_alpha) / 255.0;
    float value;
    switch (unit.x) {
    case 0: value = 0.0; break;
    case 1: value = local; break;
    case 2: value = local_alpha; break;
    case 3: value = other * s; break;
    case 4: value = other * s + local; break;
    case 5: value = other * s + local_alpha; break;
    case 6: value = (other - local) * s; break;
    case 7: value = (other - local) * s + local; break;
    case 8: value = (other - local) * s + local_alpha; break;
    case 9: value = -local * s; break;
    case 16: value = -local * s + local; break;
    case 17: value = -local * s + local_alpha; break;
    default: value = local; break;
    }
    value = clamp(value, 0.0, 255.0);
    return invert != 0 ? 255.0 - value : value;
}

bool alpha_passes(float alpha) {
    float reference = u_alpha_reference;
    switch (u_alpha_test) {
    case 0: return false;
    case 1: return alpha < reference;
    case 2: return alpha == reference;
    case 3: return alpha <= reference;
    case 4: return alpha > reference;
    case 5: return alpha != reference;
    case 6: return alpha >= reference;
    default: return true;
    }
}

float entry_depth(int k) {
    return exp2(float(k / 4 + 3)) / float(8 - k % 4);
}

float table_fog(float w) {
    float wide = max(w, 1.0);
    int p = int(floor(log2(wide)));
    float m = wide / exp2(float(p));
    int step = int(m >= 8.0 / 7.0) + int(m >= 8.0 / 6.0) + int(m >= 8.0 / 5.0);
    int i = clamp(4 * p + step, 0, 62);
    float d0 = entry_depth(i);
    float t = clamp((wide - d0) / (entry_depth(i + 1) - d0), 0.0, 1.0);
    return u_fog_table[i] + (u_fog_table[i + 1] - u_fog_table[i]) * t;
}

void main() {
    float w = 1.0 / v_texture.z;
    vec4 texel = u_textured != 0 ? texture(u_texture, v_texture.xy * w) * 255.0 : vec4(255.0);
    if (u_chroma != 0 && floor(texel.rgb + 0.5) == u_chroma_value)
        discard;
    vec4 iterated = v_color;

    float local_alpha = u_alpha.z == 1 ? u_constant.a : iterated.a;
    float other_alpha = u_alpha.w == 1 ? texel.a : (u_alpha.w == 2 ? u_constant.a : iterated.a);
    float alpha = combine(u_alpha, u_alpha_invert, local_alpha, other_alpha, local_alpha,
                          other_alpha, texel.a);
    if (!alpha_passes(alpha))
        discard;

    vec4 local = u_color.z == 1 ? u_constant : iterated;
    vec4 other = u_color.w == 1 ? texel : (u_color.w == 2 ? u_constant : iterated);
    vec3 color;
    for (int c = 0; c < 3; ++c)
        color[c] = combine(u_color, u_color_invert, local[c], other[c], local.a, other.a, texel.a);

    int fog = u_fog_mode & 3;
    float amount = fog == 2 ? table_fog(w) : (fog == 1 ? iterated.a : 0.0);
    float f = amount / 255.0;
    if (f > 0.0)
        color += (u_fog_color - color) * f;

    o_color = vec4(color, alpha) / 255.0;
    gl_FragDepth = clamp(v_texture.z, 0.0, 1.0);
}
)";

// Differs from the destination table at codes 2 and 6, where a source factor uses the
// destination's colour. Codes from 8 up count as one.
GLenum gl_blend_source(uint32_t code) {
    constexpr std::array<GLenum, 8> factors{
        GL_ZERO, GL_SRC_ALPHA,           GL_DST_COLOR,           GL_ONE,
        GL_ONE,  GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_DST_COLOR, GL_ZERO};
    return code < factors.size() ? factors[code] : GL_ONE;
}

// Codes 2 and 6 use the source's colour here. Of the codes past the table, 15 has its own meaning
// and the others count as one.
GLenum gl_blend_destination(uint32_t code) {
    constexpr std::array<GLenum, 8> factors{
        GL_ZERO, GL_SRC_ALPHA,           GL_SRC_COLOR,           GL_ONE,
        GL_ONE,  GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_ZERO};
    if (code < factors.size())
        return factors[code];
    return code == 15 ? GL_SRC_COLOR : GL_ONE;
}

// Code 1 passes smaller w: w 2 against a stored 4 is 0.5 against 0.25, so the card has to test for
// greater. Codes past the table pass every pixel.
GLenum gl_depth_function(uint32_t code) {
    // The card keeps 1/w, so every comparison of w turns round.
    constexpr std::array<GLenum, 7> functions{GL_NEVER, GL_GREATER,  GL_EQUAL, GL_GEQUAL,
                                              GL_LESS,  GL_NOTEQUAL, GL_LEQUAL};
    return code < functions.size() ? functions[code] : GL_ALWAYS;
}

// Builds all GL objects, or returns a message for the caller to fall back on. Once the program is
// linked, each failure goes through delete_glide_gl, so nothing half-built is left behind. The
// result keeps a pointer to f, which therefore has to outlive it.
std::variant<GlideGl, std::string> new_glide_gl(const GlFunctions& f, uint32_t scale) {
    GlideGl gl;
    gl.functions = &f;
    gl.scale = scale;
    gl.width = 640 * scale;
    gl.height = 480 * scale;
    // The order matters: the position in this list is used as the attribute's index in the layout
    // loop below.
    constexpr std::array<std::string_view, 3> attributes{"a_position", "a_color", "a_texture"};
    auto linked = link_program(f, glide_vertex_source, glide_fragment_source, attributes);
    if (auto* failure = std::get_if<std::string>(&linked))
        return std::move(*failure);
    gl.program = std::get<GLuint>(linked);
    for (std::size_t i = 0; i < uniform_names.size(); ++i)
        gl.uniforms[i] = uniform_location(f, gl.program, uniform_names[i]);

    // Floating-point depth gets finer towards zero, which is where the 1/w of distant points lies.
    gl.depth_texture = new_texture(f, GL_NEAREST);
    f.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(GL_DEPTH_COMPONENT32F),
                   static_cast<GLsizei>(gl.width), static_cast<GLsizei>(gl.height), 0,
                   GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    gl.lfb_texture = new_texture(f, GL_NEAREST);
    f.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGB8), lfb_width, lfb_height, 0, GL_RGB,
                   GL_UNSIGNED_SHORT_5_6_5, nullptr);
    // Rows in memory follow each other without padding, in uploads and in reads alike.
    f.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f.glPixelStorei(GL_PACK_ALIGNMENT, 1);

    f.glGenVertexArrays(1, &gl.vertex_array);
    f.glBindVertexArray(gl.vertex_array);
    f.glGenBuffers(1, &gl.vertex_buffer);
    f.glBindBuffer(GL_ARRAY_BUFFER, gl.vertex_buffer);
    constexpr GLsizei stride = floats_per_vertex * sizeof(float);
    // Component count and byte offset. Three floats end at byte 12, four more at 28 and the last
    // two at 36, which is the stride.
    constexpr std::array<std::pair<GLint, uintptr_t>, 3> layout{{{3, 0}, {4, 12}, {2, 28}}};
    for (GLuint i = 0; i < layout.size(); ++i) {
        f.glEnableVertexAttribArray(i);
        f.glVertexAttribPointer(i, layout[i].first, GL_FLOAT, gl_false, stride,
                                reinterpret_cast<const void*>(layout[i].second));
    }
    // A uniform can be set only on the program in use. Sampler value 0 is the texture unit that
    // drawing activates.
    f.glUseProgram(gl.program);
    f.glUniform1i(uniform_location(f, gl.program, "u_texture"), 0);

    struct Wanted {
        GlideFramebuffer* buffer;
        uint32_t width;
        uint32_t height;
        GLint filter;
        GLuint depth;
    };
    // Both picture buffers attach the same depth texture, so depth carries over a swap until it is
    // cleared. The other three only receive copies and need no depth.
    const std::array<Wanted, 5> wanted{{
        {&gl.framebuffers[0], gl.width, gl.height, GL_LINEAR, gl.depth_texture},
        {&gl.framebuffers[1], gl.width, gl.height, GL_LINEAR, gl.depth_texture},
        {&gl.base_buffer, gl.width, gl.height, GL_NEAREST, 0},
        {&gl.cursor_buffer, cursor_width * scale, cursor_height * scale, GL_NEAREST, 0},
        {&gl.read_buffer, lfb_width, lfb_height, GL_NEAREST, 0},
    }};
    for (const Wanted& one : wanted) {
        auto made = make_framebuffer(f, one.width, one.height, one.filter, one.depth);
        if (auto* failure = std::get_if<std::string>(&made)) {
            std::string text = std::move(*failure);
            // Buffers not reached yet still have name 0, and the deletion skips those.
            delete_glide_gl(gl);
            return text;
        }
        *one.buffer = std::get<GlideFramebuffer>(made);
    }
    f.glBindFramebuffer(GL_FRAMEBUFFER, 0);

    auto picture = create_picture_program(f);
    if (auto* failure = std::get_if<std::string>(&picture)) {
        std::string text = std::move(*failure);
        delete_glide_gl(gl);
        return text;
    }
    gl.picture = std::get<PictureProgram>(picture);
    // Texture and buffer allocation report failure only through the error flag, so running out of
    // memory shows up here.
    if (GLenum error = f.glGetError(); error != GL_NO_ERROR) {
        delete_glide_gl(gl);
        return fmt::format("OpenGL error {:#x} while setting up", error);
    }
    return gl;
}

// Frees every object the state owns and zeroes the names, so a second call finds nothing to
// delete. A state that was never given its functions is left alone, and the context that made the
// objects has to be current.
void delete_glide_gl(GlideGl& gl) {
    if (!gl.functions)
        return;
    const GlFunctions& f = *gl.functions;
    for (auto& [key, uploaded] : gl.textures)
        f.glDeleteTextures(1, &uploaded.name);
    gl.textures.clear();
    for (GlideFramebuffer* buffer : {&gl.framebuffers[0], &gl.framebuffers[1], &gl.base_buffer,
                                     &gl.cursor_buffer, &gl.read_buffer})
        delete_framebuffer(f, *buffer);
    for (GLuint* texture : {&gl.depth_texture, &gl.lfb_texture}) {
        if (*texture != 0)
            f.glDeleteTextures(1, texture);
        *texture = 0;
    }
    if (gl.vertex_buffer != 0)
        f.glDeleteBuffers(1, &gl.vertex_buffer);
    if (gl.vertex_array != 0)
        f.glDeleteVertexArrays(1, &gl.vertex_array);
    if (gl.program != 0)
        f.glDeleteProgram(gl.program);
    if (gl.picture.vertex_array != 0)
        f.glDeleteVertexArrays(1, &gl.picture.vertex_array);
    if (gl.picture.program != 0)
        f.glDeleteProgram(gl.picture.program);
    gl.vertex_buffer = gl.vertex_array = gl.program = 0;
    gl.picture = {};
}

// Works in two passes: the first drops triangles that can't show and gathers vertices and runs,
// and the second uploads everything once and draws run by run. Drawing order stays the order of
// queuing, which blending depends on.
void draw_triangles_gl(GlideGl& gl, uint64_t current, std::span<const RasterCommand> commands,
                       std::span<const QueuedTriangle> triangles) {
    // Clearing keeps the capacity, so later batches can reuse the memory.
    gl.vertices.clear();
    std::vector<Run> runs;
    for (const QueuedTriangle& triangle : triangles) {
        if (triangle.command >= commands.size())
            sys::fatal_error(fmt::format("a Glide triangle names command {} of {}", triangle.command,
                                    commands.size()));
        const auto& [v0, v1, v2] = triangle.vertices;
        // Twice the signed area: (0,0), (10,0), (0,10) gives 100. Cull mode 1 drops negative areas
        // and mode 2 positive ones. Zero, infinite and NaN results are dropped in any mode, as
        // such a triangle covers nothing that can be drawn.
        double area = static_cast<double>(v1.x - v0.x) * static_cast<double>(v2.y - v0.y) -
                      static_cast<double>(v1.y - v0.y) * static_cast<double>(v2.x - v0.x);
        if (area == 0.0 || !std::isfinite(area))
            continue;
        uint32_t cull = commands[triangle.command].state.cull_mode;
        if ((cull == 1 && area < 0.0) || (cull == 2 && area > 0.0))
            continue;
        for (const GlideVertex& vertex : triangle.vertices)
            append_vertex(gl.vertices, vertex);
        // Only a direct neighbour joins the run; a dropped triangle in between doesn't break it,
        // because it left no vertices.
        if (!runs.empty() && runs.back().command == triangle.command) {
            runs.back().count += 3;
        } else {
            // The triangle's vertices are already in the list, so its start lies 3 back: 135
            // floats are 15 vertices, and the run starts at 12.
            auto first = static_cast<GLint>(gl.vertices.size() / floats_per_vertex - 3);
            runs.push_back({triangle.command, first, 3});
        }
    }
    // With every triangle dropped, the GL state isn't touched.
    if (runs.empty())
        return;
    const GlFunctions& f = *gl.functions;
    bind_buffer_for_drawing(gl, current);
    f.glUseProgram(gl.program);
    f.glBindVertexArray(gl.vertex_array);
    f.glBindBuffer(GL_ARRAY_BUFFER, gl.vertex_buffer);
    // Replaces the whole store, so the driver needn't wait for draws that still read the previous
    // batch.
    f.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(gl.vertices.size() * sizeof(float)),
                   gl.vertices.data(), GL_STREAM_DRAW);
    f.glActiveTexture(GL_TEXTURE0);
    for (const Run& run : runs) {
        const RasterCommand& command = commands[run.command];
        const RenderState& state = command.state;
        // A chain without levels has nothing to sample; it draws as untextured.
        bool textured = command.texture && !command.texture->levels.empty();
        // GL state carries over from one draw to the next, so each run sets all that its command
        // decides, including what should be off.
        set_scissor(gl, state.clip);
        GLboolean mask = state.color_mask ? gl_true : gl_false;
        f.glColorMask(mask, mask, mask, mask);
        set_depth(f, state);
        set_blend(f, state);
        set_uniforms(gl, state, textured ? command.texture.get() : nullptr);
        if (textured)
            bind_texture(gl, command.texture, state);
        f.glDrawArrays(GL_TRIANGLES, run.first, run.count);
    }
}

// Clears the chosen parts of one buffer over its full area, whatever scissor and masks the last
// draw left. The depth argument is already in the 1/w form.
void clear_buffer_gl(GlideGl& gl, uint64_t index, bool clear_color, uint32_t color,
                     bool clear_depth, float depth) {
    const GlFunctions& f = *gl.functions;
    bind_buffer_for_drawing(gl, index);
    f.glDisable(GL_SCISSOR_TEST);
    GLbitfield bits = 0;
    if (clear_color) {
        f.glColorMask(gl_true, gl_true, gl_true, gl_true);
        f.glClearColor(channel(color, 16) / 255.0f, channel(color, 8) / 255.0f,
                       channel(color, 0) / 255.0f, 1.0f);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (clear_depth) {
        f.glDepthMask(gl_true);
        // Infinity, which comes from a guest depth of 0, is limited to 1.0, the nearest value. NaN
        // would pass through the clamp, so it is handled separately and becomes the farthest.
        f.glClearDepth(std::isnan(depth) ? 0.0 : std::clamp(static_cast<double>(depth), 0.0, 1.0));
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    f.glClear(bits);
}

// Puts the guest's 640x480 pixels over a buffer, stretched by the viewport to the host size. They
// are drawn as a keyed picture instead of blitted, because a blit copies every pixel and couldn't
// leave the unwritten ones out.
void write_lfb_gl(GlideGl& gl, uint64_t index, std::span<const uint16_t> pixels) {
    const GlFunctions& f = *gl.functions;
    bind_buffer_for_drawing(gl, index);
    plain_write_state(f);
    // With the test off, GL doesn't write depth either, so the depth buffer keeps the 3D scene's
    // values.
    f.glDisable(GL_DEPTH_TEST);
    f.glDisable(GL_BLEND);
    f.glActiveTexture(GL_TEXTURE0);
    f.glBindTexture(GL_TEXTURE_2D, gl.lfb_texture);
    f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, lfb_width, lfb_height, GL_RGB,
                      GL_UNSIGNED_SHORT_5_6_5, pixels.data());
    draw_picture(gl.picture, f, gl.lfb_texture, Turn::No, ColorKey::On);
}

// Shrinks the buffer to LFB size on the card first, so only 640x480 pixels are read back. The span
// has to hold that many, and the small buffer stays bound afterwards.
void read_lfb_gl(GlideGl& gl, uint64_t index, std::span<uint16_t> pixels) {
    const GlFunctions& f = *gl.functions;
    auto width = static_cast<GLint>(gl.width);
    auto height = static_cast<GLint>(gl.height);
    blit(f, gl.framebuffers[index & 1].framebuffer, {0, 0, width, height},
         gl.read_buffer.framebuffer, {0, 0, lfb_width, lfb_height});
    f.glBindFramebuffer(GL_FRAMEBUFFER, gl.read_buffer.framebuffer);
    f.glReadPixels(0, 0, lfb_width, lfb_height, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, pixels.data());
}

// Reads a buffer at its full host size. The first row returned is the top of the guest's picture,
// since guest row 0 lies at GL row 0.
GlideBgraPicture read_framebuffer_bgra(GlideGl& gl, uint64_t index) {
    const GlFunctions& f = *gl.functions;
    GlideBgraPicture picture{gl.width, gl.height,
                             std::vector<uint32_t>(uint64_t{gl.width} * gl.height)};
    f.glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffers[index & 1].framebuffer);
    f.glReadPixels(0, 0, static_cast<GLsizei>(gl.width), static_cast<GLsizei>(gl.height), GL_BGRA,
                   GL_UNSIGNED_BYTE, picture.pixels.data());
    return picture;
}

// The area goes to the corner of the cursor buffer, so only its size matters there. The caller
// keeps the rectangle, which build_base_gl needs to put it back.
void save_cursor_gl(GlideGl& gl, uint64_t index, const GlCursorRect& rect) {
    auto x = static_cast<GLint>(rect.x), y = static_cast<GLint>(rect.y);
    auto w = static_cast<GLint>(rect.width), h = static_cast<GLint>(rect.height);
    blit(*gl.functions, gl.framebuffers[index & 1].framebuffer, {x, y, x + w, y + h},
         gl.cursor_buffer.framebuffer, {0, 0, w, h});
}

// Copies a finished picture and then lays the saved cursor area over it at its old place, which
// removes what was written there after the save. Without a rectangle the picture is taken as it
// is. The order matters, because the full copy would cover the patch.
void build_base_gl(GlideGl& gl, uint64_t index, const std::optional<GlCursorRect>& rect) {
    auto width = static_cast<GLint>(gl.width);
    auto height = static_cast<GLint>(gl.height);
    blit(*gl.functions, gl.framebuffers[index & 1].framebuffer, {0, 0, width, height},
         gl.base_buffer.framebuffer, {0, 0, width, height});
    if (!rect)
        return;
    auto x = static_cast<GLint>(rect->x), y = static_cast<GLint>(rect->y);
    auto w = static_cast<GLint>(rect->width), h = static_cast<GLint>(rect->height);
    blit(*gl.functions, gl.cursor_buffer.framebuffer, {0, 0, w, h}, gl.base_buffer.framebuffer,
         {x, y, x + w, y + h});
}

// The base buffer is only read, so it can start any number of later frames.
void show_base_gl(GlideGl& gl, uint64_t index) {
    auto width = static_cast<GLint>(gl.width);
    auto height = static_cast<GLint>(gl.height);
    blit(*gl.functions, gl.base_buffer.framebuffer, {0, 0, width, height},
         gl.framebuffers[index & 1].framebuffer, {0, 0, width, height});
}

// A count of 1 means that only this cache still holds the texture: its key has been downloaded
// again and no queued command refers to it. Call it after a flush, when the drawn commands have
// let go of theirs.
void release_unused_textures(GlideGl& gl) {
    for (auto entry = gl.textures.begin(); entry != gl.textures.end();) {
        if (entry->second.texture.use_count() == 1) {
            gl.functions->glDeleteTextures(1, &entry->second.name);
            // Erasing makes the iterator invalid, so the loop goes on from the one returned.
            entry = gl.textures.erase(entry);
        } else {
            ++entry;
        }
    }
}

} // namespace recomp
