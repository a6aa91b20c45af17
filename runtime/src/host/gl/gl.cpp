/*
 * Holds the OpenGL groundwork: it fills the table of entry points, compiles and links shaders,
 * makes textures and draws a texture over the viewport. load_gl_functions must succeed first, with
 * a context current, because everything else that talks to OpenGL calls through its table without
 * checking the pointers. Shader failures come back as the driver's log in place of an object name.
 * The drawing functions set the state they need and do not put the old state back.
 */
#include "host/gl/gl.h"

#include "sys/host_files.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <vector>

namespace recomp {

namespace {

// Generated from the same list as the members of GlFunctions, so names and pointers share one
// order.
constexpr std::array<const char*, 61> names = {
#define RECOMP_GL_NAME(name, result, parameters) #name,
    RECOMP_GL_FUNCTIONS(RECOMP_GL_NAME)
#undef RECOMP_GL_NAME
};

// The driver's logs go into a buffer of this size; anything longer is cut.
constexpr GLsizei log_capacity = 2048;

// The text starts right after the opening bracket because #version has to come first. No vertex
// data is needed: vertex numbers 0, 1 and 2 give the corners (0,0), (2,0) and (0,2), which land at
// (-1,-1), (3,-1) and (-1,3). That one triangle covers the viewport, with v_at running from 0 to 1
// across the visible part. Turning mirrors the position but not v_at, so the picture flips.
constexpr std::string_view picture_vertex_source = R"(#version 330 core
uniform int u_turn;
out vec2 v_at;
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_at = corner;
    if (u_turn != 0)
        corner.y = 1.0 - corner.y;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The key test leaves a little room for rounding: with 8-bit channels, red and blue pass from 253
// up and green up to 2. u_picture is never set and keeps its default of 0, which is why draw binds
// the texture to unit 0.
constexpr std::string_view picture_fragment_source = R"(#version 330 core
uniform sampler2D u_picture;
uniform int u_key;
in vec2 v_at;
out vec4 o_color;
void main() {
    vec4 texel = texture(u_picture, v_at);
    if (u_key != 0 && texel.r > 0.99 && texel.g < 0.01 && texel.b > 0.99)
        discard;
    o_color = texel;
}
)";

template <typename GetLog>
std::string read_log(GetLog get_log) {
    std::vector<GLchar> buffer(log_capacity, 0);
    GLsizei length = 0;
    get_log(log_capacity, &length, buffer.data());
    // The reported length is clamped to the buffer, so the view never reaches outside it whatever
    // the driver answers.
    auto kept = static_cast<std::size_t>(std::clamp<GLsizei>(length, 0, log_capacity));
    return sys::utf8_replacing_invalid(std::string_view(buffer.data(), kept));
}

void draw(const PictureProgram& program, const GlFunctions& gl, GLuint texture, Turn turn,
          ColorKey key, bool keep_scissor) {
    // The program must be in use before its uniforms are set, since glUniform1i acts on the
    // current program.
    gl.glUseProgram(program.program);
    gl.glUniform1i(program.turn_location, turn == Turn::Yes ? 1 : 0);
    gl.glUniform1i(program.key_location, key == ColorKey::On ? 1 : 0);
    // The array holds no attributes, but the core profile refuses to draw without a vertex array
    // bound.
    gl.glBindVertexArray(program.vertex_array);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glDisable(GL_DEPTH_TEST);
    if (!keep_scissor)
        gl.glDisable(GL_SCISSOR_TEST);
    // Depth testing, depth writes and the colour mask stay as set here, so a caller that draws
    // with depth afterwards has to turn them on again.
    gl.glColorMask(1, 1, 1, 1);
    gl.glDepthMask(0);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
}

} // namespace

// Ties the list to the 61 above: a shorter list makes the struct too small for this check, and a
// longer one already overflows the initialiser of names.
static_assert(sizeof(GlFunctions) == names.size() * sizeof(void*));

std::span<const char* const> gl_function_names() {
    return names;
}

std::optional<GlFunctions> load_gl_functions(GlProcLookup lookup) {
    GlFunctions gl;
    auto missing = [](const char* name) {
        std::string line = fmt::format("this OpenGL has no {}\n", name);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    };
// Returning at the first missing name drops the half-filled table, so a caller only ever gets one
// with every pointer set.
#define RECOMP_GL_LOAD(name, result, parameters)                                                   \
    gl.name = reinterpret_cast<name##_fn>(lookup(#name));                                          \
    if (!gl.name) {                                                                                \
        missing(#name);                                                                            \
        return std::nullopt;                                                                       \
    }
    RECOMP_GL_FUNCTIONS(RECOMP_GL_LOAD)
#undef RECOMP_GL_LOAD
    return gl;
}

std::string gl_string(const GlFunctions& gl, GLenum name) {
    const GLubyte* text = gl.glGetString(name);
    if (!text)
        return {};
    return sys::utf8_replacing_invalid(reinterpret_cast<const char*>(text));
}

std::variant<GLuint, std::string> compile_shader(const GlFunctions& gl, GLenum kind,
                                                 std::string_view source) {
    GLuint shader = gl.glCreateShader(kind);
    const GLchar* text = source.data();
    // The length is passed explicitly because a string_view need not end in a zero byte.
    auto length = static_cast<GLint>(source.size());
    gl.glShaderSource(shader, 1, &text, &length);
    gl.glCompileShader(shader);
    GLint compiled = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != 0)
        return shader;
    return read_log([&](GLsizei capacity, GLsizei* length, GLchar* buffer) {
        gl.glGetShaderInfoLog(shader, capacity, length, buffer);
    });
}

std::variant<GLuint, std::string> link_program(const GlFunctions& gl, std::string_view vertex,
                                               std::string_view fragment,
                                               std::span<const std::string_view> attributes) {
    GLuint program = gl.glCreateProgram();
    for (auto [kind, source] :
         {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
        auto shader = compile_shader(gl, kind, source);
        if (auto* log = std::get_if<std::string>(&shader))
            return std::move(*log);
        gl.glAttachShader(program, std::get<GLuint>(shader));
    }
    // Attribute locations take effect at the next link, so they are bound before glLinkProgram.
    // The copy into a string supplies the zero terminator that the call expects.
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        std::string name(attributes[i]);
        gl.glBindAttribLocation(program, static_cast<GLuint>(i), name.c_str());
    }
    gl.glLinkProgram(program);
    GLint linked = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != 0)
        return program;
    return read_log([&](GLsizei capacity, GLsizei* length, GLchar* buffer) {
        gl.glGetProgramInfoLog(program, capacity, length, buffer);
    });
}

GLuint create_texture(const GlFunctions& gl, GLint filter) {
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps; setting it here and limiting the levels to 0
    // below makes a texture with a single image complete.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return texture;
}

std::variant<PictureProgram, std::string> create_picture_program(const GlFunctions& gl) {
    // No attribute names are given, as the vertex shader works from gl_VertexID alone.
    auto linked = link_program(gl, picture_vertex_source, picture_fragment_source, {});
    if (auto* log = std::get_if<std::string>(&linked))
        return std::move(*log);
    PictureProgram program;
    program.program = std::get<GLuint>(linked);
    gl.glGenVertexArrays(1, &program.vertex_array);
    program.turn_location = uniform_location(gl, program.program, "u_turn");
    program.key_location = uniform_location(gl, program.program, "u_key");
    return program;
}

// The answer is -1 for a name that is not an active uniform, and glUniform calls silently ignore
// that location.
GLint uniform_location(const GlFunctions& gl, GLuint program, const char* name) {
    return gl.glGetUniformLocation(program, name);
}

void draw_picture(const PictureProgram& program, const GlFunctions& gl, GLuint texture, Turn turn,
                  ColorKey key) {
    draw(program, gl, texture, turn, key, false);
}

void draw_picture_scissored(const PictureProgram& program, const GlFunctions& gl, GLuint texture,
                            Turn turn, ColorKey key) {
    draw(program, gl, texture, turn, key, true);
}

GlRect letterbox_rect(int32_t window_width, int32_t window_height, int32_t content_width,
                      int32_t content_height) {
    // The sides are widened to 64 bits so that the products below cannot overflow.
    int64_t w = std::max(window_width, 1);
    int64_t h = std::max(window_height, 1);
    int64_t width = 0;
    int64_t height = 0;
    // Compares the two aspect ratios by cross-multiplying, without fractions. For 640x480 content,
    // a 600x800 window is the narrower, so the width fills it and the height is 450 with y at 175.
    // A 1920x1080 window is wider, so the height fills it and the width is 1440 with x at 240.
    if (w * content_height < h * content_width) {
        width = w;
        height = w * content_height / content_width;
    } else {
        width = h * content_width / content_height;
        height = h;
    }
    GlRect rect;
    rect.width = static_cast<int32_t>(width);
    rect.height = static_cast<int32_t>(height);
    rect.x = static_cast<int32_t>((window_width - width) / 2);
    rect.y = static_cast<int32_t>((window_height - height) / 2);
    return rect;
}

} // namespace recomp
