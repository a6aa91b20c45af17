// Filling a 1920 x 1440 picture four times over with 2,000 textured triangles, on the processor
// against Mesa's llvmpipe with as many threads (LP_NUM_THREADS, read once per process, so each
// thread count runs in a process of its own), and the LFB merge on every thread against one
// thread's plain loop. Both drawings must agree within 2 levels a channel away from the edges.

#include "bench/support/check.h"
#include "host/gl/gl.h"
#include "host/glide/window.h"
#include "host/glide_raster/raster.h"
#include "host/pool/pool.h"
#include "sys/platform.h"
#include "sys/sdl3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace recomp {
namespace {

using bench::at_least;
using bench::check_result;
using bench::Measure;

// From the published OpenGL headers; host/gl names only what the runtime itself uses.
constexpr GLenum GL_FALSE = 0;
constexpr GLenum GL_TRUE = 1;
constexpr GLenum GL_DEPTH_BUFFER_BIT = 0x0100;
constexpr GLenum GL_LESS = 0x0201;
constexpr GLenum GL_SRC_ALPHA = 0x0302;
constexpr GLenum GL_FLOAT = 0x1406;
constexpr GLenum GL_DEPTH_COMPONENT = 0x1902;
constexpr GLenum GL_REPEAT = 0x2901;
constexpr GLenum GL_ARRAY_BUFFER = 0x8892;
constexpr GLenum GL_STATIC_DRAW = 0x88E4;
constexpr GLenum GL_DEPTH_COMPONENT32F = 0x8CAC;
constexpr GLenum GL_FRAMEBUFFER_COMPLETE = 0x8CD5;
constexpr GLenum GL_COLOR_ATTACHMENT0 = 0x8CE0;
constexpr GLenum GL_DEPTH_ATTACHMENT = 0x8D00;

// Vertices stay in 640 x 480 screen units throughout; the picture is that screen enlarged by scale
// each way. Code that compares vertices with pixels has to multiply by scale first, as edge_mask
// does.
constexpr uint64_t scale = 3;
constexpr uint64_t width = 640 * scale;
constexpr uint64_t height = 480 * scale;
constexpr int columns = 25;
constexpr int rows = 10;
constexpr int layers = 4; // 4 x 25 x 10 quads of 2 triangles: 2,000 triangles
// Every vertex carries this same alpha, so interpolating it gives 160 everywhere and the blend
// weight is 160 / 255, about 0.63, over the whole picture.
constexpr float layer_alpha = 160;

enum class Look { Decal, Blended };

// Zero or a negative argument asks for every processor. hardware_concurrency may return 0 when the
// count isn't known, so the result is held to at least 1.
uint64_t thread_count(int64_t argument) {
    return argument > 0 ? static_cast<uint64_t>(argument)
                        : std::max(1u, std::thread::hardware_concurrency());
}

// A channel that rises and falls across the texture, without jumps between neighbours: the two
// drawings filter at their own precision, which a jump between two texels would magnify.
uint32_t ramp(uint32_t value) {
    value &= 0xFF;
    return value < 128 ? 2 * value : 511 - 2 * value;
}

// Moving x or y by 256 changes each ramp's argument by a multiple of 256, so the pattern also
// joins up without a jump where the repeating texture wraps. The multipliers have to stay whole
// numbers for that.
uint32_t bench_texel(uint32_t x, uint32_t y) {
    return 0xFF000000 | ramp(x * 3 + y) << 16 | ramp(x + 2 * y) << 8 | ramp(2 * x + 3 * y);
}

// The chroma key is a colour the texture holds along a few lines of texels.
const uint32_t chroma_key = bench_texel(10, 20) & 0x00FFFFFF;

// 256 x 256 texels with detail in every channel.
std::shared_ptr<GlideTexture> bench_texture() {
    MipLevel level{{}, 256, 256};
    for (uint32_t y = 0; y < 256; ++y) {
        for (uint32_t x = 0; x < 256; ++x)
            level.texels.push_back(bench_texel(x, y));
    }
    auto texture = std::make_shared<GlideTexture>();
    texture->levels.push_back(std::move(level));
    return texture;
}

// Both looks share the depth test, the combine and the filter; Blended adds blending, fog and the
// chroma key. The shaders and the OpenGL state in llvmpipe and draw_on_llvmpipe express the same
// settings by hand, so a change here needs the same change there, or the pictures part.
RenderState bench_state(Look look) {
    RenderState state;
    state.color_combine = {3, 8, 0, 1, false};
    state.depth_mode = 1;
    state.depth_function = 1;
    state.depth_mask = true;
    state.bilinear = true;
    if (look == Look::Blended) {
        state.blend_source = 1;
        state.blend_destination = 5;
        state.fog_mode = 2;
        state.fog_color = 0x00406080;
        // Fog rises by 5 an entry and stays at 255 from entry 51 on. llvmpipe uploads this very
        // table, so both drawings read the same values.
        for (int i = 0; i < 64; ++i)
            state.fog_table[i] = static_cast<uint8_t>(std::min(255, i * 5));
        state.chroma_enabled = true;
        state.chroma_key = chroma_key;
    }
    return state;
}

// Four layers of a bent grid over the whole screen, each at a depth of its own, drawn in a mixed
// order so that the depth test both keeps and drops pixels.
std::vector<QueuedTriangle> bench_triangles() {
    std::vector<QueuedTriangle> triangles;
    // The layers' w lies around 3.5, 6.5, 2 and 5 in this order. The first and third are nearer
    // than what was drawn before them and are kept; the second and fourth fall behind and are
    // dropped.
    const int order[layers] = {1, 3, 0, 2};
    for (int layer : order) {
        // Corners depend only on column, row and layer, so neighbouring quads get bit-identical
        // shared corners and leave no cracks. Shifts of at most 6 and 9 units are small against
        // cells of 25.6 by 48, so no quad folds over.
        auto corner = [&](int column, int row) {
            float x = 640.0f * column / columns;
            float y = 480.0f * row / rows;
            // Inner corners move; the screen's edges stay covered.
            if (column > 0 && column < columns)
                x += 6.0f * std::sin(0.7f * row + 1.3f * layer + column);
            if (row > 0 && row < rows)
                y += 9.0f * std::cos(0.9f * column + 0.5f * layer + row);
            // The sine moves w by at most 0.3 while layers are 1.5 apart, so two layers never
            // cross and the depth order is the same at every pixel.
            float w = 2.0f + 1.5f * layer + 0.3f * std::sin(0.05f * x + 0.07f * y);
            float oow = 1.0f / w;
            // Texture coordinates are in texels: the texture repeats 2.5 times across the screen
            // and twice down it, so s reaches 640 and t 512. They are stored multiplied by 1/w,
            // because s/w, t/w and 1/w are what varies linearly on the screen.
            float s = x / 640.0f * 256.0f * 2.5f;
            float t = y / 480.0f * 256.0f * 2.0f;
            return GlideVertex{x, y, 255, 255, 255, layer_alpha, oow, s * oow, t * oow};
        };
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                GlideVertex a = corner(column, row), b = corner(column + 1, row);
                GlideVertex c = corner(column, row + 1), d = corner(column + 1, row + 1);
                triangles.push_back({0, {a, b, d}});
                triangles.push_back({0, {a, d, c}});
            }
        }
    }
    return triangles;
}

// ---- The processor

struct RasterPicture {
    std::vector<uint32_t> color;
    std::vector<float> depth;
};

// Pools are kept for the life of the process, one for each thread count, so starting threads stays
// out of the timed loops. A std::map doesn't move its entries when it grows, so references handed
// out earlier stay valid.
const WorkerPool& pool_for(uint64_t threads) {
    static std::map<uint64_t, WorkerPool> pools;
    auto found = pools.find(threads);
    if (found == pools.end())
        found = pools.emplace(threads, new_worker_pool(threads)).first;
    return found->second;
}

void draw_on_processor(Look look, const WorkerPool& pool, RasterPicture& picture,
                       const std::vector<QueuedTriangle>& queue,
                       const std::shared_ptr<GlideTexture>& texture) {
    // Clearing is part of the measured work, as glClear is in draw_on_llvmpipe. Infinity is
    // farther than any layer, so the first triangle on a pixel isn't hidden by the picture before.
    std::fill(picture.color.begin(), picture.color.end(), 0u);
    std::fill(picture.depth.begin(), picture.depth.end(), INFINITY);
    std::vector<RasterCommand> commands{{texture, bench_state(look)}};
    // flush_raster gets a fresh copy of the queue, so every iteration starts from the same
    // triangles whatever it does with its list.
    std::vector<QueuedTriangle> triangles = queue;
    flush_raster(commands, triangles, picture.color, picture.depth, pool, width, height, scale);
}

// ---- llvmpipe

sys::Library sdl3() {
    // The variables are set before any library is loaded, and with overwriting on, so that SDL and
    // Mesa find them when they start, whatever the user's environment says. RTLD_GLOBAL offers the
    // first library's symbols to those loaded after it, so it has to come before SDL.
    static sys::Library library = [] {
        setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        if (!dlopen(STANDIN_LIBRARY, RTLD_NOW | RTLD_GLOBAL))
            std::abort();
        auto loaded = sys::load_sdl3();
        if (!loaded)
            std::abort();
        return *loaded;
    }();
    return library;
}

// Function must be the exact signature of the SDL function named; the name is only a string, so
// the compiler can't catch a mismatch.
template <typename Function>
Function* sdl(const char* name) {
    return sys::sdl3_function<Function>(sdl3(), name);
}

constexpr const char* anchor_vertex = R"(#version 330 core
in vec4 a_position;
in vec4 a_texture;
out vec2 v_texture;
out float v_alpha;
void main() {
    gl_Position = a_position;
    v_texture = a_texture.xy;
    v_alpha = a_texture.z;
}
)";

constexpr const char* anchor_decal = R"(#version 330 core
in vec2 v_texture;
in float v_alpha;
uniform sampler2D u_texture;
out vec4 o_color;
void main() {
    o_color = texture(u_texture, v_texture);
}
)";

// Fog is looked up by w, recovered from gl_FragCoord.w, which holds 1/w. The 64 entries stand at
// depths 1, 8/7, 8/6, 8/5, 2 and so on, four to each doubling. For w = 3, p is 1 and m 1.5, which
// passes two thresholds: index 6, between depths 2.667 and 3.2. So t is 0.625 and the fog lies
// between 30 and 35, at 33.1 of 255. Index stops at 62 because index + 1 is read too. A discarded
// texel writes neither colour nor depth.
constexpr const char* anchor_blended = R"(#version 330 core
in vec2 v_texture;
in float v_alpha;
uniform sampler2D u_texture;
uniform float u_fog_table[64];
uniform vec3 u_fog_color;
uniform vec3 u_chroma;
out vec4 o_color;
float depth_of(int k) {
    return exp2(float(k / 4 + 3)) / float(8 - k % 4);
}
void main() {
    vec4 texel = texture(u_texture, v_texture) * 255.0;
    if (floor(texel.rgb + 0.5) == u_chroma)
        discard;
    float w = max(1.0 / gl_FragCoord.w, 1.0);
    int p = int(floor(log2(w)));
    float m = w / exp2(float(p));
    int index = clamp(4 * p + int(m >= 8.0 / 7.0) + int(m >= 8.0 / 6.0) + int(m >= 8.0 / 5.0),
                      0, 62);
    float near = depth_of(index);
    float t = clamp((w - near) / (depth_of(index + 1) - near), 0.0, 1.0);
    float fog = mix(u_fog_table[index], u_fog_table[index + 1], t) / 255.0;
    vec3 color = texel.rgb + (u_fog_color - texel.rgb) * fog;
    o_color = vec4(color / 255.0, v_alpha / 255.0);
}
)";

// Programs are indexed by look: 0 is decal, 1 is blended. The names are valid only in the context
// llvmpipe made, which stays current on the thread that made it.
struct Llvmpipe {
    uint64_t threads{0};
    GlFunctions gl{};
    GLuint framebuffer{0};
    GLuint programs[2]{};
    GLuint vertex_array{0};
    GLsizei vertices{0};
};

// The context for this process, made with the thread count of the first check that asks; none,
// with the reason, when it can't be made or already runs with another count.
Llvmpipe* llvmpipe(uint64_t threads, std::string& reason) {
    static std::optional<Llvmpipe> made;
    static std::string failure;
    // The first outcome is final. A failure is kept and given back with the same reason on later
    // calls, and a context made with 1 thread refuses a later request for 4.
    if (made || !failure.empty()) {
        if (made && made->threads != threads) {
            reason = fmt::format("llvmpipe already runs {} threads; run each count on its own",
                                 made->threads);
            return nullptr;
        }
        reason = failure;
        return made ? &*made : nullptr;
    }
    // This has to come before the context exists, as the driver takes its thread count when it
    // starts.
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    auto fail = [&](std::string text) -> Llvmpipe* {
        failure = reason = std::move(text);
        return nullptr;
    };
    if (!sdl<bool(SDL_InitFlags)>("SDL_Init")(SDL_INIT_VIDEO))
        return fail("SDL can't start its offscreen video");
    auto set_attribute = sdl<bool(SDL_GLAttr, int)>("SDL_GL_SetAttribute");
    // SDL applies these attributes when the window and context are created, so they have to be set
    // before both.
    set_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    set_attribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    set_attribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    auto* window = sdl<SDL_Window*(const char*, int, int, SDL_WindowFlags)>("SDL_CreateWindow")(
        "llvmpipe", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window || !sdl<SDL_GLContext(SDL_Window*)>("SDL_GL_CreateContext")(window))
        return fail("no OpenGL 3.3 context on the offscreen driver");
    // The new context is current by now, and the OpenGL calls from here on act on it.
    auto functions =
        load_gl_functions(sdl<SDL_FunctionPointer(const char*)>("SDL_GL_GetProcAddress"));
    if (!functions)
        return fail("an OpenGL function is missing");
    Llvmpipe pipe;
    pipe.threads = threads;
    pipe.gl = *functions;
    const GlFunctions& gl = pipe.gl;
    // The environment only asks for llvmpipe. Another driver would make the comparison
    // meaningless, so its name is checked before anything is measured.
    if (gl_string(gl, GL_RENDERER).find("llvmpipe") == std::string::npos)
        return fail("the driver is " + gl_string(gl, GL_RENDERER) + ", not llvmpipe");

    // The vertex array set up below takes a_position as attribute 0 and a_texture as attribute 1,
    // so this order has to match it.
    const std::string_view attributes[] = {"a_position", "a_texture"};
    const char* fragments[] = {anchor_decal, anchor_blended};
    for (int i = 0; i < 2; ++i) {
        auto linked = link_program(gl, anchor_vertex, fragments[i], attributes);
        if (auto* log = std::get_if<std::string>(&linked))
            return fail(*log);
        pipe.programs[i] = std::get<GLuint>(linked);
    }
    GLuint program = pipe.programs[1];
    // glUniform calls act on the program in use. The values stay with the program, so
    // draw_on_llvmpipe doesn't have to set them again.
    gl.glUseProgram(program);
    float table[64];
    RenderState blended = bench_state(Look::Blended);
    for (int i = 0; i < 64; ++i)
        table[i] = blended.fog_table[i];
    gl.glUniform1fv(uniform_location(gl, program, "u_fog_table"), 64, table);
    // The three bytes of bench_state's fog colour, written out by hand. The shader works in levels
    // from 0 to 255, so they aren't divided by 255; nor is the chroma key, which arrives as 100,
    // 100, 160.
    gl.glUniform3f(uniform_location(gl, program, "u_fog_color"), 0x40, 0x60, 0x80);
    gl.glUniform3f(uniform_location(gl, program, "u_chroma"), static_cast<float>(chroma_key >> 16),
                   static_cast<float>(chroma_key >> 8 & 0xFF),
                   static_cast<float>(chroma_key & 0xFF));

    // The texture: the same texels, bilinear, repeating, one level.
    auto texture = bench_texture();
    GLuint name = create_texture(gl, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A texel is 0xAARRGGBB, which lies in little-endian memory as blue, green, red, alpha: the
    // order GL_BGRA with bytes reads.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                    texture->levels[0].texels.data());

    // Colour and depth of the picture's size.
    GLuint color = create_texture(gl, GL_NEAREST);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    nullptr);
    GLuint depth = create_texture(gl, GL_NEAREST);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, width, height, 0, GL_DEPTH_COMPONENT,
                    GL_FLOAT, nullptr);
    gl.glGenFramebuffers(1, &pipe.framebuffer);
    // The framebuffer stays bound from here on; the clear, the draw and the read-back all rely on
    // it and don't bind it again.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, pipe.framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return fail("the picture's framebuffer isn't complete");
    // Creating the two attachments bound other textures, so the bench texture is bound again. The
    // shaders' u_texture is never set and keeps its initial 0, which is this unit.
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, name);

    // Clip coordinates with w = the vertex's w, so that OpenGL interpolates perspective-correctly;
    // depth 1 - 2/w keeps the order of w. Row 0 of the framebuffer is the top of the screen.
    std::vector<float> data;
    for (const QueuedTriangle& triangle : bench_triangles()) {
        for (const GlideVertex& v : triangle.vertices) {
            // The stored values were divided by w, so they are divided by 1/w to get w, s and t
            // back; a further 256 turns texels into texture repeats, 640 into 2.5. The third
            // number, w - 2, becomes 1 - 2/w after OpenGL's own division: 0 at w = 2 and 0.6 at w
            // = 5. It stays inside the clip volume as long as w is above 1.
            float w = 1.0f / v.oow;
            float x = v.x / 320.0f - 1.0f;
            float y = v.y / 240.0f - 1.0f;
            float s = v.sow / v.oow / 256.0f;
            float t = v.tow / v.oow / 256.0f;
            data.insert(data.end(), {x * w, y * w, w - 2.0f, w, s, t, v.a, 0.0f});
        }
    }
    // Eight floats make a vertex, so 2,000 triangles give 6,000 vertices.
    pipe.vertices = static_cast<GLsizei>(data.size() / 8);
    GLuint buffer = 0;
    gl.glGenVertexArrays(1, &pipe.vertex_array);
    gl.glBindVertexArray(pipe.vertex_array);
    gl.glGenBuffers(1, &buffer);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)),
                    data.data(), GL_STATIC_DRAW);
    for (GLuint attribute = 0; attribute < 2; ++attribute) {
        gl.glEnableVertexAttribArray(attribute);
        // With a buffer bound, the last argument is an offset into it: position starts at byte 0
        // and texture at byte 16 of each 32-byte vertex.
        gl.glVertexAttribPointer(attribute, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float),
                                 reinterpret_cast<const void*>(attribute * 4 * sizeof(float)));
    }
    // The viewport would otherwise be the window's 64 x 64.
    gl.glViewport(0, 0, width, height);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glDepthFunc(GL_LESS);
    gl.glDepthMask(GL_TRUE);
    gl.glClearColor(0, 0, 0, 1);
    gl.glClearDepth(1.0);
    if (gl.glGetError() != GL_NO_ERROR)
        return fail("OpenGL reported an error while setting up");
    // Set only after every step has succeeded, so a half-built context is never handed out.
    made = pipe;
    return &*made;
}

// Both looks share one context, so the program and the blend switch are set on every call;
// everything else is still as llvmpipe left it.
void draw_on_llvmpipe(const Llvmpipe& pipe, Look look) {
    const GlFunctions& gl = pipe.gl;
    gl.glUseProgram(pipe.programs[look == Look::Blended]);
    if (look == Look::Blended) {
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        gl.glDisable(GL_BLEND);
    }
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glDrawArrays(GL_TRIANGLES, 0, pipe.vertices);
    // OpenGL may queue the work and return at once. Waiting here puts the whole picture inside the
    // timed iteration.
    gl.glFinish();
}

// Reads the last picture drawn. GL_BGRA gives the processor's 0x00RRGGBB layout once alpha is
// masked off, and row 0 is already the top, so nothing is flipped.
std::vector<uint32_t> read_llvmpipe(const Llvmpipe& pipe) {
    std::vector<uint32_t> pixels(width * height);
    pipe.gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    pipe.gl.glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    for (uint32_t& pixel : pixels)
        pixel &= 0x00FFFFFF;
    return pixels;
}

// ---- Agreement

// Pixels within a pixel of a triangle's edge, where the two coverage rules may differ.
const std::vector<bool>& edge_mask() {
    static const std::vector<bool> mask = [] {
        std::vector<bool> near(width * height, false);
        for (const QueuedTriangle& triangle : bench_triangles()) {
            for (int e = 0; e < 3; ++e) {
                const GlideVertex& a = triangle.vertices[e];
                const GlideVertex& b = triangle.vertices[(e + 1) % 3];
                double ax = a.x * scale, ay = a.y * scale, bx = b.x * scale, by = b.y * scale;
                // Two samples for each pixel along the longer axis, so no pixel is stepped over:
                // an edge 30 pixels wide and 10 high takes 61 steps. The extra 1 keeps the
                // division by steps valid for an edge of no length.
                int steps = static_cast<int>(
                                std::ceil(std::max(std::fabs(bx - ax), std::fabs(by - ay)) * 2)) +
                            1;
                for (int i = 0; i <= steps; ++i) {
                    double x = ax + (bx - ax) * i / steps, y = ay + (by - ay) * i / steps;
                    for (int dy = -2; dy <= 1; ++dy) {
                        for (int dx = -2; dx <= 1; ++dx) {
                            // With dx from -2 to 1, this covers one pixel before the sample's own
                            // and two after: a sample at 10.4 marks 9 to 12. Pixels outside the
                            // picture are skipped.
                            int64_t px = static_cast<int64_t>(std::floor(x)) + dx + 1;
                            int64_t py = static_cast<int64_t>(std::floor(y)) + dy + 1;
                            if (px >= 0 && py >= 0 && px < int64_t(width) && py < int64_t(height))
                                near[py * width + px] = true;
                        }
                    }
                }
            }
        }
        return near;
    }();
    return mask;
}

// Levels a channel may differ by away from the edges. Blended, two layers land on each pixel, and
// each is truncated where OpenGL rounds, after a texel the processor's filter floors too.
int tolerance(Look look) {
    return look == Look::Decal ? 2 : 4;
}

// Whether the two pictures agree away from the edges, but for one pixel in 10,000: the chroma key
// compares the filtered texel, and a texel on the key's very value may round either way.
bool pictures_agree(Look look, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    const auto& mask = edge_mask();
    uint64_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (mask[i])
            continue;
        for (int shift : {0, 8, 16}) {
            int d =
                static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF);
            if (std::abs(d) > tolerance(look)) {
                ++count;
                break;
            }
        }
    }
    return count <= a.size() / 10'000;
}

// Drawn once for each look, on every processor, and kept. The thread count isn't part of the key,
// so the picture is taken not to depend on it.
const std::vector<uint32_t>& processor_reference(Look look) {
    static std::map<Look, std::vector<uint32_t>> pictures;
    auto found = pictures.find(look);
    if (found == pictures.end()) {
        RasterPicture picture{std::vector<uint32_t>(width * height),
                              std::vector<float>(width * height)};
        draw_on_processor(look, pool_for(thread_count(0)), picture, bench_triangles(),
                          bench_texture());
        found = pictures.emplace(look, std::move(picture.color)).first;
    }
    return found->second;
}

// The picture is kept by look alone. Once it exists it is returned for any thread count, without
// asking llvmpipe again; reason is set only when there is no picture yet and no context can be
// had.
const std::vector<uint32_t>* llvmpipe_reference(Look look, uint64_t threads, std::string& reason) {
    static std::map<Look, std::vector<uint32_t>> pictures;
    auto found = pictures.find(look);
    if (found == pictures.end()) {
        Llvmpipe* pipe = llvmpipe(threads, reason);
        if (!pipe)
            return nullptr;
        draw_on_llvmpipe(*pipe, look);
        found = pictures.emplace(look, read_llvmpipe(*pipe)).first;
    }
    return &found->second;
}

// Counts each pixel once for every layer, even where the depth test drops it. Both sides use the
// same number, so it has no effect on their ratio.
constexpr int64_t picture_pixels = width * height * layers;

void BM_GlideRaster_Processor(benchmark::State& state, Look look) {
    uint64_t threads = thread_count(state.range(0));
    const WorkerPool& pool = pool_for(threads);
    auto queue = bench_triangles();
    auto texture = bench_texture();
    RasterPicture picture{std::vector<uint32_t>(width * height),
                          std::vector<float>(width * height)};
    // Buffers, queue and texture are built before the loop and the comparison comes after it, so
    // only drawing is timed. The check sees the last iteration's picture.
    for (auto _ : state)
        draw_on_processor(look, pool, picture, queue, texture);
    state.SetItemsProcessed(state.iterations() * picture_pixels);
    std::string reason;
    const auto* other = llvmpipe_reference(look, threads, reason);
    if (!other) {
        state.SkipWithError(reason.c_str());
        return;
    }
    check_result(state, "agreement with llvmpipe's picture",
                 pictures_agree(look, picture.color, *other), true);
}

void BM_GlideRaster_Llvmpipe(benchmark::State& state, Look look) {
    uint64_t threads = thread_count(state.range(0));
    std::string reason;
    Llvmpipe* pipe = llvmpipe(threads, reason);
    if (!pipe) {
        state.SkipWithError(reason.c_str());
        return;
    }
    for (auto _ : state)
        draw_on_llvmpipe(*pipe, look);
    state.SetItemsProcessed(state.iterations() * picture_pixels);
    // The framebuffer still holds the last iteration's picture, and processor_reference makes no
    // OpenGL calls, so the two arguments may be evaluated in either order.
    check_result(state, "agreement with the processor's picture",
                 pictures_agree(look, read_llvmpipe(*pipe), processor_reference(look)), true);
}

void BM_GlideRasterDecal_Runtime(benchmark::State& state) {
    BM_GlideRaster_Processor(state, Look::Decal);
}
void BM_GlideRasterDecal_Llvmpipe(benchmark::State& state) {
    BM_GlideRaster_Llvmpipe(state, Look::Decal);
}
void BM_GlideRasterBlended_Runtime(benchmark::State& state) {
    BM_GlideRaster_Processor(state, Look::Blended);
}
void BM_GlideRasterBlended_Llvmpipe(benchmark::State& state) {
    BM_GlideRaster_Llvmpipe(state, Look::Blended);
}

// Argument 0 is every processor.
BENCHMARK(BM_GlideRasterDecal_Runtime)
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Wall time is used because the drawing happens on other threads too, whose work the calling
// thread's CPU time would leave out.
BENCHMARK(BM_GlideRasterDecal_Llvmpipe)
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlideRasterBlended_Runtime)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlideRasterBlended_Llvmpipe)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// The number after the slash is the thread argument, so runtime and anchor are compared at the
// same count. The runtime has to reach at least the anchor's throughput.
RECOMP_BENCH_CHECK({.name = "GlideRaster/Decal1Thread",
                    .benchmark = "BM_GlideRasterDecal_Runtime/1",
                    .anchor = "BM_GlideRasterDecal_Llvmpipe/1",
                    .measure = Measure::Throughput,
                    .target = at_least(1.0)});
RECOMP_BENCH_CHECK({.name = "GlideRaster/Decal4Threads",
                    .benchmark = "BM_GlideRasterDecal_Runtime/4",
                    .anchor = "BM_GlideRasterDecal_Llvmpipe/4",
                    .measure = Measure::Throughput,
                    .target = at_least(1.0)});
RECOMP_BENCH_CHECK({.name = "GlideRaster/DecalAllThreads",
                    .benchmark = "BM_GlideRasterDecal_Runtime/0",
                    .anchor = "BM_GlideRasterDecal_Llvmpipe/0",
                    .measure = Measure::Throughput,
                    .target = at_least(1.0)});
// With fog, blending and the chroma key on, half of llvmpipe's throughput is enough.
RECOMP_BENCH_CHECK({.name = "GlideRaster/BlendedFogChromaAllThreads",
                    .benchmark = "BM_GlideRasterBlended_Runtime/0",
                    .anchor = "BM_GlideRasterBlended_Llvmpipe/0",
                    .measure = Measure::Throughput,
                    .target = at_least(0.5)});

// ---- LFB merge

// A full screen of written LFB pixels, every one a different colour.
std::vector<uint16_t> full_lfb() {
    std::vector<uint16_t> pixels(lfb_width * lfb_height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // A multiplicative hash, of which bits 16 to 31 are kept: i = 1 gives 0x9E37. A value
        // equal to lfb_unwritten is replaced, because the merge check expects every pixel to be
        // written.
        uint16_t value = static_cast<uint16_t>(i * 2654435761u >> 16);
        pixels[i] = value == lfb_unwritten ? 0 : value;
    }
    return pixels;
}

void BM_GlideLfbMerge_Runtime(benchmark::State& state) {
    const WorkerPool& pool = pool_for(thread_count(0));
    auto lfb = full_lfb();
    std::vector<uint32_t> image(width * height);
    constexpr uint64_t chunk_rows = 8;
    for (auto _ : state) {
        LfbMerge merge;
        merge.width = width;
        merge.scale = scale;
        // Eight LFB rows become 24 picture rows, 46,080 pixels. The slices don't overlap, so
        // threads can write them without locking. lfb_height has to be a multiple of chunk_rows,
        // or the last subspan would reach past the end.
        uint64_t slice = chunk_rows * scale * width;
        for (uint64_t i = 0; i * chunk_rows < lfb_height; ++i)
            merge.chunks.push_back({std::span(image).subspan(i * slice, slice),
                                    std::span<const uint16_t>(lfb).subspan(
                                        i * chunk_rows * lfb_width, chunk_rows * lfb_width)});
        run_on_pool(pool, &merge, copy_lfb_rows);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * lfb_width * lfb_height);
    std::vector<uint32_t> expected(width * height);
    for (uint64_t y = 0; y < height; ++y) {
        for (uint64_t x = 0; x < width; ++x) {
            // Each channel is widened to 8 bits, rounding down: 0x9E37 holds 19, 49 and 23, which
            // give 156, 198 and 189. The comparison is exact, so copy_lfb_rows has to round the
            // same way.
            uint16_t p = lfb[(y / scale) * lfb_width + x / scale];
            expected[y * width + x] = ((p >> 11) * 255 / 31) << 16 |
                                      ((p >> 5 & 63) * 255 / 63) << 8 | (p & 31) * 255 / 31;
        }
    }
    check_result(state, "merged picture", image, expected);
}

// One thread widening the same pixels into scale x scale blocks.
void BM_GlideLfbMerge_PlainLoop(benchmark::State& state) {
    auto lfb = full_lfb();
    std::vector<uint32_t> image(width * height);
    for (auto _ : state) {
        for (uint64_t y = 0; y < lfb_height; ++y) {
            for (uint64_t x = 0; x < lfb_width; ++x) {
                uint16_t p = lfb[y * lfb_width + x];
                // An unwritten pixel leaves its block of the image as it was. full_lfb makes none,
                // so here only the cost of the test counts.
                if (p == lfb_unwritten)
                    continue;
                uint32_t color = ((p >> 11) * 255 / 31) << 16 | ((p >> 5 & 63) * 255 / 63) << 8 |
                                 (p & 31) * 255 / 31;
                for (uint64_t dy = 0; dy < scale; ++dy)
                    for (uint64_t dx = 0; dx < scale; ++dx)
                        image[(y * scale + dy) * width + x * scale + dx] = color;
            }
        }
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * lfb_width * lfb_height);
}

BENCHMARK(BM_GlideLfbMerge_Runtime)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlideLfbMerge_PlainLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

// Every thread together has to be at least twice as fast as the plain loop on one.
RECOMP_BENCH_CHECK({.name = "GlideLfbMerge/AllThreads",
                    .benchmark = "BM_GlideLfbMerge_Runtime",
                    .anchor = "BM_GlideLfbMerge_PlainLoop",
                    .measure = Measure::Throughput,
                    .target = at_least(2.0)});

} // namespace
} // namespace recomp
