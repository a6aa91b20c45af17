#pragma once

#include "sys/sdl3_abi.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// OpenGL 3.3 core, never linked: every entry point is looked up at run time through
// SDL_GL_GetProcAddress into one table that the video and Glide back ends call through.
namespace recomp {

using GLenum = std::uint32_t;
using GLbitfield = std::uint32_t;
using GLuint = std::uint32_t;
using GLint = std::int32_t;
using GLsizei = std::int32_t;
using GLboolean = std::uint8_t;
using GLfloat = float;
using GLdouble = double;
using GLchar = char;
using GLubyte = std::uint8_t;
using GLsizeiptr = std::ptrdiff_t;

inline constexpr GLenum GL_NO_ERROR = 0;
inline constexpr GLenum GL_TRIANGLES = 0x0004;
inline constexpr GLenum GL_ONE = 1;
inline constexpr GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;
inline constexpr GLenum GL_DEPTH_TEST = 0x0B71;
inline constexpr GLenum GL_SCISSOR_TEST = 0x0C11;
inline constexpr GLenum GL_BLEND = 0x0BE2;
inline constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
inline constexpr GLenum GL_UNPACK_ALIGNMENT = 0x0CF5;
inline constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
inline constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
inline constexpr GLenum GL_UNSIGNED_SHORT_5_6_5 = 0x8363;
inline constexpr GLenum GL_RGB = 0x1907;
inline constexpr GLenum GL_RGBA = 0x1908;
inline constexpr GLenum GL_BGRA = 0x80E1;
inline constexpr GLenum GL_RGB8 = 0x8051;
inline constexpr GLenum GL_RGBA8 = 0x8058;
inline constexpr GLenum GL_RENDERER = 0x1F01;
inline constexpr GLenum GL_VERSION = 0x1F02;
inline constexpr GLenum GL_NEAREST = 0x2600;
inline constexpr GLenum GL_LINEAR = 0x2601;
inline constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
inline constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
inline constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
inline constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;
inline constexpr GLenum GL_TEXTURE_MAX_LEVEL = 0x813D;
inline constexpr GLenum GL_CLAMP_TO_EDGE = 0x812F;
inline constexpr GLenum GL_TEXTURE0 = 0x84C0;
inline constexpr GLenum GL_COLOR_BUFFER_BIT = 0x4000;
inline constexpr GLenum GL_FRAMEBUFFER = 0x8D40;
inline constexpr GLenum GL_FRAGMENT_SHADER = 0x8B30;
inline constexpr GLenum GL_VERTEX_SHADER = 0x8B31;
inline constexpr GLenum GL_COMPILE_STATUS = 0x8B81;
inline constexpr GLenum GL_LINK_STATUS = 0x8B82;

// The table's entries in lookup order, which is also their order in GlFunctions:
// X(name, result, (parameters)).
#define RECOMP_GL_FUNCTIONS(X)                                                                     \
    X(glViewport, void, (GLint x, GLint y, GLsizei width, GLsizei height))                         \
    X(glScissor, void, (GLint x, GLint y, GLsizei width, GLsizei height))                          \
    X(glEnable, void, (GLenum cap))                                                                \
    X(glDisable, void, (GLenum cap))                                                               \
    X(glClearColor, void, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha))               \
    X(glClearDepth, void, (GLdouble depth))                                                        \
    X(glClear, void, (GLbitfield mask))                                                            \
    X(glColorMask, void, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha))        \
    X(glDepthMask, void, (GLboolean flag))                                                         \
    X(glDepthFunc, void, (GLenum func))                                                            \
    X(glBlendFunc, void, (GLenum sfactor, GLenum dfactor))                                         \
    X(glGenTextures, void, (GLsizei n, GLuint * textures))                                         \
    X(glDeleteTextures, void, (GLsizei n, const GLuint* textures))                                 \
    X(glBindTexture, void, (GLenum target, GLuint texture))                                        \
    X(glActiveTexture, void, (GLenum texture))                                                     \
    X(glTexImage2D, void,                                                                          \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,            \
       GLint border, GLenum format, GLenum type, const void* pixels))                              \
    X(glTexSubImage2D, void,                                                                       \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,    \
       GLenum format, GLenum type, const void* pixels))                                            \
    X(glTexParameteri, void, (GLenum target, GLenum pname, GLint param))                           \
    X(glTexParameterf, void, (GLenum target, GLenum pname, GLfloat param))                         \
    X(glPixelStorei, void, (GLenum pname, GLint param))                                            \
    X(glReadPixels, void,                                                                          \
      (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels)) \
    X(glGenFramebuffers, void, (GLsizei n, GLuint * framebuffers))                                 \
    X(glBindFramebuffer, void, (GLenum target, GLuint framebuffer))                                \
    X(glFramebufferTexture2D, void,                                                                \
      (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level))           \
    X(glCheckFramebufferStatus, GLenum, (GLenum target))                                           \
    X(glBlitFramebuffer, void,                                                                     \
      (GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1,  \
       GLint dstY1, GLbitfield mask, GLenum filter))                                               \
    X(glCreateShader, GLuint, (GLenum type))                                                       \
    X(glShaderSource, void,                                                                        \
      (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length))            \
    X(glCompileShader, void, (GLuint shader))                                                      \
    X(glGetShaderiv, void, (GLuint shader, GLenum pname, GLint * params))                          \
    X(glGetShaderInfoLog, void,                                                                    \
      (GLuint shader, GLsizei bufSize, GLsizei * length, GLchar * infoLog))                        \
    X(glCreateProgram, GLuint, (void))                                                             \
    X(glAttachShader, void, (GLuint program, GLuint shader))                                       \
    X(glBindAttribLocation, void, (GLuint program, GLuint index, const GLchar* name))              \
    X(glLinkProgram, void, (GLuint program))                                                       \
    X(glGetProgramiv, void, (GLuint program, GLenum pname, GLint * params))                        \
    X(glGetProgramInfoLog, void,                                                                   \
      (GLuint program, GLsizei bufSize, GLsizei * length, GLchar * infoLog))                       \
    X(glUseProgram, void, (GLuint program))                                                        \
    X(glGetUniformLocation, GLint, (GLuint program, const GLchar* name))                           \
    X(glUniform1i, void, (GLint location, GLint v0))                                               \
    X(glUniform1f, void, (GLint location, GLfloat v0))                                             \
    X(glUniform2f, void, (GLint location, GLfloat v0, GLfloat v1))                                 \
    X(glUniform3f, void, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2))                     \
    X(glUniform4f, void, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3))         \
    X(glUniform4i, void, (GLint location, GLint v0, GLint v1, GLint v2, GLint v3))                 \
    X(glUniform1fv, void, (GLint location, GLsizei count, const GLfloat* value))                   \
    X(glGenVertexArrays, void, (GLsizei n, GLuint * arrays))                                       \
    X(glBindVertexArray, void, (GLuint array))                                                     \
    X(glGenBuffers, void, (GLsizei n, GLuint * buffers))                                           \
    X(glBindBuffer, void, (GLenum target, GLuint buffer))                                          \
    X(glBufferData, void, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))        \
    X(glEnableVertexAttribArray, void, (GLuint index))                                             \
    X(glVertexAttribPointer, void,                                                                 \
      (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,                \
       const void* pointer))                                                                       \
    X(glDrawArrays, void, (GLenum mode, GLint first, GLsizei count))                               \
    X(glGetString, const GLubyte*, (GLenum name))                                                  \
    X(glGetError, GLenum, (void))                                                                  \
    X(glDeleteFramebuffers, void, (GLsizei n, const GLuint* framebuffers))                         \
    X(glDeleteBuffers, void, (GLsizei n, const GLuint* buffers))                                   \
    X(glDeleteVertexArrays, void, (GLsizei n, const GLuint* arrays))                               \
    X(glDeleteProgram, void, (GLuint program))                                                     \
    X(glFinish, void, (void))

extern "C" {
#define RECOMP_GL_POINTER_TYPE(name, result, parameters) using name##_fn = result(*) parameters;
RECOMP_GL_FUNCTIONS(RECOMP_GL_POINTER_TYPE)
#undef RECOMP_GL_POINTER_TYPE
}

// The 61 entry points; each is set once a table has been loaded.
struct GlFunctions {
#define RECOMP_GL_MEMBER(name, result, parameters) name##_fn name = nullptr;
    RECOMP_GL_FUNCTIONS(RECOMP_GL_MEMBER)
#undef RECOMP_GL_MEMBER
};

// The names in table order.
std::span<const char* const> gl_function_names();

using GlProcLookup = SDL_FunctionPointer (*)(const char* name);

// Looks every entry point up in table order. At the first that has no address, "this OpenGL has
// no {name}" goes to standard error and the answer is none.
std::optional<GlFunctions> load_gl_functions(GlProcLookup lookup);

// glGetString's answer as text, invalid UTF-8 replaced by U+FFFD; empty when there is none.
std::string gl_string(const GlFunctions& gl, GLenum name);

// A compiled shader, or the driver's log (at most 2048 bytes) when compiling fails.
std::variant<GLuint, std::string> compile_shader(const GlFunctions& gl, GLenum kind,
                                                 std::string_view source);

// A linked program from the two sources, attribute i bound to the i-th name; else the log of the
// step that failed.
std::variant<GLuint, std::string> link_program(const GlFunctions& gl, std::string_view vertex,
                                               std::string_view fragment,
                                               std::span<const std::string_view> attributes);

// A new texture with the filter both ways, clamped at its edges, one level; it stays bound.
GLuint create_texture(const GlFunctions& gl, GLint filter);

// The program that draws one texture over the whole viewport with one triangle.
struct PictureProgram {
    GLuint program = 0;
    GLint turn_location = -1;
    GLint key_location = -1;
    GLuint vertex_array = 0;
};

std::variant<PictureProgram, std::string> create_picture_program(const GlFunctions& gl);

GLint uniform_location(const GlFunctions& gl, GLuint program, const char* name);

enum class Turn : bool { No, Yes };
enum class ColorKey : bool { Off, On };

// Draws the texture over the current viewport: turned, its first row shows at the top; keyed,
// pure magenta texels are left out. Blending stays as the caller set it.
void draw_picture(const PictureProgram& program, const GlFunctions& gl, GLuint texture, Turn turn,
                  ColorKey key);

// The same draw with the scissor test left on, for a zoomed band.
void draw_picture_scissored(const PictureProgram& program, const GlFunctions& gl, GLuint texture,
                            Turn turn, ColorKey key);

struct GlRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const GlRect&) const = default;
};

// The centred rectangle of the content's aspect in a window; a window side below 1 counts as 1.
// The content sides are never 0.
GlRect letterbox_rect(int32_t window_width, int32_t window_height, int32_t content_width,
                      int32_t content_height);

} // namespace recomp
