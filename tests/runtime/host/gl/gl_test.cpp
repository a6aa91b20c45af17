// The OpenGL table and the picture program, on a real driver where the answer is the driver's and
// on a hand-made table where no driver answers as needed (broken text, long logs).

#include "runtime/host/gl/offscreen_gl.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace recomp;

// Tests the OpenGL function table, the shader and texture helpers, the picture program and the
// letterbox arithmetic. The GlDriver tests share one offscreen context, opened once for the suite:
// they draw into a small window and read single pixels back. Its GL state carries over from test
// to test, so the helpers set what they depend on before drawing. The GlTable tests use local
// fakes instead, whose answers come from file-level variables that have to be set before each
// call.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// Lets the test library print colours in a readable form when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

constexpr int window_size = 64;

class GlDriver : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string reason;
        // A failure is only stored here; SetUp then reports it in each test.
        opened = gl_test::open_offscreen_gl(window_size, window_size, reason);
        if (!opened)
            failure = reason;
    }

    // A fatal failure in SetUp skips the test body, so gl() and the helpers can rely on opened
    // holding a context.
    void SetUp() override { ASSERT_TRUE(opened) << "no OpenGL 3.3 core context: " << failure; }

    const GlFunctions& gl() const { return opened->gl; }

    // The pixel at (x, y) counted from the top of the window's back buffer.
    Rgba pixel(int x, int y) const {
        std::array<uint8_t, 4> bytes{};
        gl().glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // OpenGL counts rows from the bottom, so y = 0 has to read row 63.
        gl().glReadPixels(x, window_size - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        return {bytes[0], bytes[1], bytes[2], bytes[3]};
    }

    void clear_to(float r, float g, float b) const {
        // An earlier test may have left another framebuffer or a smaller viewport, so both are set
        // again.
        gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl().glViewport(0, 0, window_size, window_size);
        gl().glClearColor(r, g, b, 1);
        // Clearing ignores the viewport but obeys the scissor test. With that test still on, just
        // the scissor rectangle would be cleared.
        gl().glClear(GL_COLOR_BUFFER_BIT);
    }

    GLuint texture_of(int width, int height, const std::vector<uint8_t>& rgba) const {
        GLuint texture = create_texture(gl(), GL_LINEAR);
        gl().glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Uploads to the bound texture, so this relies on create_texture leaving the new one
        // bound.
        gl().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          rgba.data());
        return texture;
    }

    PictureProgram picture_program() const {
        auto program = create_picture_program(gl());
        if (auto* log = std::get_if<std::string>(&program))
            ADD_FAILURE() << *log;
        // If creation failed, this throws after the log has been recorded, which ends the test
        // instead of drawing with no program.
        return std::get<PictureProgram>(program);
    }

    static inline std::optional<gl_test::OffscreenGl> opened;
    static inline std::string failure;
};

TEST_F(GlDriver, ReadsTheDriverStrings) {
    std::string renderer = gl_string(gl(), GL_RENDERER);
    std::string version = gl_string(gl(), GL_VERSION);
    // The suite expects Mesa's software renderer and fails on a hardware driver.
    EXPECT_NE(renderer.find("llvmpipe"), std::string::npos) << renderer;
    EXPECT_TRUE(version.starts_with("3.3") || version.starts_with("4.")) << version;
}

TEST_F(GlDriver, TurnShowsTheFirstRowAtTheTop) {
    // Row 0 red, row 1 blue.
    GLuint texture =
        texture_of(2, 2, {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255});
    PictureProgram program = picture_program();
    struct Case {
        Turn turn;
        Rgba top, bottom;
    };
    // OpenGL puts the first uploaded row at the bottom, so red appears there with Turn::No and at
    // the top with Turn::Yes. The green clear makes a draw that did nothing visible.
    for (auto test_case : {Case{Turn::Yes, {255, 0, 0, 255}, {0, 0, 255, 255}},
                           Case{Turn::No, {0, 0, 255, 255}, {255, 0, 0, 255}}}) {
        clear_to(0, 1, 0);
        draw_picture(program, gl(), texture, test_case.turn, ColorKey::Off);
        EXPECT_EQ(pixel(10, 0), test_case.top);
        EXPECT_EQ(pixel(window_size - 1, 2), test_case.top);
        EXPECT_EQ(pixel(10, window_size - 1), test_case.bottom);
        EXPECT_EQ(gl().glGetError(), GL_NO_ERROR);
    }
}

TEST_F(GlDriver, KeyLeavesOutPureMagentaOnly) {
    // Left texel pure magenta, right one red 0.98: only the first is transparent.
    GLuint texture = texture_of(2, 1, {255, 0, 255, 255, 250, 3, 252, 255});
    PictureProgram program = picture_program();
    struct Case {
        ColorKey key;
        Rgba left, right;
    };
    for (auto test_case : {Case{ColorKey::On, {0, 255, 0, 255}, {250, 3, 252, 255}},
                           Case{ColorKey::Off, {255, 0, 255, 255}, {250, 3, 252, 255}}}) {
        clear_to(0, 1, 0);
        draw_picture(program, gl(), texture, Turn::Yes, test_case.key);
        // The texture filters linearly, and its two texels have their centres at x = 16 and x =
        // 48. Pixels 2 and 61 lie outside those, where clamping gives the pure texel colour;
        // between them the colours blend.
        EXPECT_EQ(pixel(2, 30), test_case.left);
        EXPECT_EQ(pixel(window_size - 3, 30), test_case.right);
    }
}

TEST_F(GlDriver, DrawsOverTheViewportOnlyAndTurnsTheScissorTestOff) {
    GLuint texture = texture_of(1, 1, {255, 255, 255, 255});
    PictureProgram program = picture_program();
    clear_to(0, 0, 0);
    gl().glEnable(GL_SCISSOR_TEST);
    // A 1 by 1 rectangle in the corner: if the draw kept the scissor test on, the viewport would
    // stay black.
    gl().glScissor(0, 0, 1, 1);
    gl().glViewport(16, 16, 32, 32);
    draw_picture(program, gl(), texture, Turn::Yes, ColorKey::Off);
    // The viewport covers 16 to 47 both ways, so these four points are its first and last pixels
    // and their neighbours just outside.
    EXPECT_EQ(pixel(16, 16), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(47, 47), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(15, 16), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(48, 47), (Rgba{0, 0, 0, 255}));

    // The band draw keeps the caller's scissor rectangle.
    clear_to(0, 0, 0);
    gl().glEnable(GL_SCISSOR_TEST);
    // Counted from the bottom, this covers rows and columns 16 to 23. The pixel at (20, 44) from
    // the top is row 19 from the bottom, inside it, while x = 30 is outside.
    gl().glScissor(16, 16, 8, 8);
    gl().glViewport(0, 0, window_size, window_size);
    draw_picture_scissored(program, gl(), texture, Turn::Yes, ColorKey::Off);
    // Turned off by hand, since the scissored draw leaves it on and later clears would be cut by
    // it.
    gl().glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(pixel(20, window_size - 20), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(30, window_size - 20), (Rgba{0, 0, 0, 255}));
}

TEST_F(GlDriver, CompileAndLinkFailuresHandBackTheDriversLog) {
    auto compiled =
        compile_shader(gl(), GL_FRAGMENT_SHADER, "#version 330 core\nvoid main() { x; }\n");
    ASSERT_TRUE(std::holds_alternative<std::string>(compiled));
    EXPECT_NE(std::get<std::string>(compiled).find("x"), std::string::npos);

    // Each shader compiles, but the fragment shader has no main.
    auto linked =
        link_program(gl(), "#version 330 core\nvoid main() { gl_Position = vec4(0); }\n",
                     "#version 330 core\nout vec4 o;\nvoid paint() { o = vec4(1); }\n", {});
    ASSERT_TRUE(std::holds_alternative<std::string>(linked));
    EXPECT_NE(std::get<std::string>(linked).find("main"), std::string::npos);
}

TEST_F(GlDriver, BindsAttributesByIndexBeforeLinking) {
    auto vertex = "#version 330 core\nin vec4 a_first;\nin vec4 a_second;\n"
                  "void main() { gl_Position = a_first + a_second; }\n";
    auto fragment = "#version 330 core\nout vec4 o;\nvoid main() { o = vec4(1); }\n";
    // The order is the reverse of the declarations in the shader, so a driver that numbers
    // attributes as declared can't pass by luck.
    std::array<std::string_view, 2> attributes{"a_second", "a_first"};
    auto linked = link_program(gl(), vertex, fragment, attributes);
    // The streamed std::get is evaluated only when the assertion fails; with a program in the
    // variant it would throw.
    ASSERT_TRUE(std::holds_alternative<GLuint>(linked)) << std::get<std::string>(linked);
    auto location_of = gl_test::sdl<SDL_FunctionPointer(const char*)>("SDL_GL_GetProcAddress")(
        "glGetAttribLocation");
    auto get_location = reinterpret_cast<GLint (*)(GLuint, const GLchar*)>(location_of);
    EXPECT_EQ(get_location(std::get<GLuint>(linked), "a_second"), 0);
    EXPECT_EQ(get_location(std::get<GLuint>(linked), "a_first"), 1);
}

TEST_F(GlDriver, TexturesClampAndFilterAsAsked) {
    GLuint texture = create_texture(gl(), GL_NEAREST);
    auto get_parameter = reinterpret_cast<void (*)(GLenum, GLenum, GLint*)>(
        gl_test::sdl<SDL_FunctionPointer(const char*)>("SDL_GL_GetProcAddress")(
            "glGetTexParameteriv"));
    EXPECT_NE(texture, 0u);
    struct Case {
        GLenum name;
        GLint value;
    };
    // These values all differ from OpenGL's defaults, so a setting left out would show. The
    // maximum level of 0 makes a texture with a single level complete. The queries read the bound
    // texture, which is the one just created.
    for (auto test_case : {Case{GL_TEXTURE_MIN_FILTER, GL_NEAREST},
                           {GL_TEXTURE_MAG_FILTER, GL_NEAREST},
                           {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
                           {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE},
                           {GL_TEXTURE_MAX_LEVEL, 0}}) {
        GLint value = -1;
        get_parameter(GL_TEXTURE_2D, test_case.name, &value);
        EXPECT_EQ(value, test_case.value) << std::hex << test_case.name;
    }
}

// ---- Lookups and answers that no driver gives

std::vector<std::string> asked;
// The one name recording_lookup answers with null; empty hides none.
std::string hidden_name;

SDL_FunctionPointer recording_lookup(const char* name) {
    // Recorded before the test for the hidden name, so a failed lookup is the last entry. The size
    // after the push is also the answer, which is why slot i is later expected to hold i + 1.
    asked.emplace_back(name);
    if (name == hidden_name)
        return nullptr;
    // Never called: a distinct address per name shows which slot each lands in.
    return reinterpret_cast<SDL_FunctionPointer>(static_cast<uintptr_t>(asked.size()));
}

TEST(GlTable, LooksUpInTableOrderAndStopsAtTheFirstMissingName) {
    asked.clear();
    hidden_name = "glBlitFramebuffer";
    testing::internal::CaptureStderr();
    auto table = load_gl_functions(recording_lookup);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "this OpenGL has no glBlitFramebuffer\n");
    EXPECT_FALSE(table);
    auto names = gl_function_names();
    ASSERT_EQ(asked.back(), "glBlitFramebuffer");
    // The names asked for must be an exact front part of the table, which shows the order and also
    // that nothing was looked up after the missing one.
    EXPECT_EQ(asked, std::vector<std::string>(names.begin(), names.begin() + asked.size()));

    asked.clear();
    hidden_name.clear();
    table = load_gl_functions(recording_lookup);
    ASSERT_TRUE(table);
    EXPECT_EQ(asked, std::vector<std::string>(names.begin(), names.end()));
    EXPECT_EQ(asked.front(), "glViewport");
    EXPECT_EQ(asked.back(), "glFinish");
    // The layout is the order: slot i holds the answer for the i-th name.
    std::array<uintptr_t, sizeof(GlFunctions) / sizeof(void*)> slots{};
    // Reads the pointers as plain numbers without calling them. This works while GlFunctions holds
    // nothing but function pointers.
    std::memcpy(slots.data(), &*table, sizeof(GlFunctions));
    for (std::size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ(slots[i], i + 1) << names[i];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table->glViewport), 1u);
    // Pins the position in the table: a name added anywhere before glGetError changes this number.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table->glGetError), 56u);
}

const char* driver_text = nullptr;
const GLubyte* fake_get_string(GLenum) {
    return reinterpret_cast<const GLubyte*>(driver_text);
}

TEST(GlTable, DriverTextIsCleanedUp) {
    GlFunctions gl;
    gl.glGetString = fake_get_string;
    struct Case {
        const char* given;
        std::string text;
    };
    // A null answer becomes empty text, and a byte that is not valid UTF-8 becomes U+FFFD, the
    // bytes EF BF BD. The literals are split before the c because \xffc would be read as one
    // escape.
    for (auto test_case :
         {Case{nullptr, ""},
          Case{"llvmpipe (LLVM 15.0.6, 256 bits)", "llvmpipe (LLVM 15.0.6, 256 bits)"},
          Case{"ab\xff"
               "c",
               "ab\xef\xbf\xbd"
               "c"}}) {
        driver_text = test_case.given;
        EXPECT_EQ(gl_string(gl, GL_RENDERER), test_case.text);
    }
}

// A driver whose compile always fails with a log of this text and reported length.
std::string log_text;
// Kept apart from the text, so the fake can report a length that is negative or larger than the
// buffer.
GLsizei log_length = 0;
GLsizei log_capacity_seen = 0;
GLuint fake_create_shader(GLenum) {
    return 7;
}
void fake_shader_source(GLuint, GLsizei, const GLchar* const*, const GLint*) {}
void fake_compile(GLuint) {}
void fake_get_shader(GLuint, GLenum, GLint* status) {
    *status = 0;
}
void fake_shader_log(GLuint, GLsizei capacity, GLsizei* length, GLchar* buffer) {
    log_capacity_seen = capacity;
    // Copies no more than the buffer holds and adds no terminating NUL, so the reader has to go by
    // the reported length, limited to its own capacity.
    std::memcpy(buffer, log_text.data(), std::min<std::size_t>(log_text.size(), capacity));
    *length = log_length;
}

TEST(GlTable, LogsAreCutToTheBuffer) {
    GlFunctions gl;
    gl.glCreateShader = fake_create_shader;
    gl.glShaderSource = fake_shader_source;
    gl.glCompileShader = fake_compile;
    gl.glGetShaderiv = fake_get_shader;
    gl.glGetShaderInfoLog = fake_shader_log;
    struct Case {
        std::string log;
        GLsizei length;
        std::string expected;
    };
    std::string long_log(3000, 'e');
    // 3000 is reported for a buffer of 2048 and must be cut to it, and a negative length gives
    // empty text. The last log ends in the first byte of an unfinished UTF-8 sequence, which is
    // replaced.
    for (auto const& test_case :
         {Case{"0:1: error\n", 11, "0:1: error\n"}, Case{long_log, 3000, long_log.substr(0, 2048)},
          Case{"short", -4, ""}, Case{"bad \xc3", 5, "bad \xef\xbf\xbd"}}) {
        log_text = test_case.log;
        log_length = test_case.length;
        auto result = compile_shader(gl, GL_VERTEX_SHADER, "x");
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        EXPECT_EQ(std::get<std::string>(result), test_case.expected);
        EXPECT_EQ(log_capacity_seen, 2048);
    }
}

TEST(Letterbox, KeepsTheAspectCentred) {
    struct Case {
        int32_t width, height;
        GlRect rect;
    };
    // The side that runs out first fixes the scale and the rest is split evenly: at 1920 x 1080
    // the width is 1080 * 640 / 480 = 1440, leaving (1920 - 1440) / 2 = 240 on each side. Division
    // cuts toward zero, so 641 gives a margin of 0. The width is at least 1 while the height may
    // be 0: a width of -5 gives x = (-5 - 1) / 2 = -3.
    for (auto test_case : {
             Case{1280, 960, {0, 0, 1280, 960}},
             Case{1920, 1080, {240, 0, 1440, 1080}},
             Case{0, 0, {0, 0, 1, 0}},
             Case{1000, 480, {180, 0, 640, 480}},
             Case{640, 1000, {0, 260, 640, 480}},
             Case{1, 960, {0, 480, 1, 0}},
             Case{641, 480, {0, 0, 640, 480}},
             Case{1000, 750, {0, 0, 1000, 750}},
             Case{-5, 3, {-3, 1, 1, 0}},
         }) {
        EXPECT_EQ(letterbox_rect(test_case.width, test_case.height, 640, 480), test_case.rect)
            << test_case.width << " x " << test_case.height;
    }
}

} // namespace
