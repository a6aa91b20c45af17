// Glide drawing through the handlers against the same OpenGL work made bare, and the texture
// download and first upload against a plain table loop and bare glTexImage2D. Everything draws on
// SDL's offscreen driver (Mesa's llvmpipe through EGL) through the SDL3 stand-in.

#include "bench/support/check.h"
#include "cpu/context.h"
#include "cpu/memory.h"
#include "host/glide/glide.h"
#include "host/glide/vertices.h"
#include "host/glide_gl/glide_gl.h"
#include "host/mod/heap.h"
#include "host/mod/host_state.h"
#include "sys/guest_memory.h"
#include "tests/runtime/host/gl/offscreen_gl.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace recomp {
namespace {

using bench::at_least;
using bench::at_most;
using bench::check_result;
using bench::Measure;

// Three pairs of benchmarks set the Glide handlers against bare work with the same result: drawing
// triangles, converting a texture chain, and uploading a texture on first use. The handler side,
// and each bare side that needs OpenGL, gets a GlideRig, which joins a guest context, a host state
// and a back end on the one shared OpenGL context. Guest data is written to fixed addresses first,
// then exports are called by name with their arguments on the guest stack. Drawing is flushed and
// finished before the clock stops, and each benchmark ends by comparing sampled pixels or texels
// with expected ones.
constexpr uint32_t stack_top = 0x00F00000;
// The guest regions mustn't overlap: 5000 triangles of 180 bytes end at 0x001DBBA0, and the
// texture chain at texels_at ends at 0x0082AAAA, well below the stack.
constexpr uint32_t vertices_at = 0x00100000;
constexpr uint32_t texels_at = 0x00800000;
constexpr uint32_t triangle_count = 5000;
constexpr uint32_t run_count = 100;
// The division has to be exact, here 50, or the triangles left over would never be drawn.
constexpr uint32_t per_run = triangle_count / run_count;

// The context is opened on the first call and kept for the process. A failure is kept too, so
// later calls return null without trying again.
const GlFunctions* shared_gl() {
    static std::optional<gl_test::OffscreenGl> opened = [] {
        std::string reason;
        return gl_test::open_offscreen_gl(640, 480, reason);
    }();
    return opened ? &opened->gl : nullptr;
}

// A headless Glide with the card's back end at scale 1.
struct GlideRig {
    // Both live on the heap because the context holds a plain pointer to the host, which must stay
    // valid when the rig is moved out of make(). The host is declared first, so it is destroyed
    // after the context that points to it.
    std::unique_ptr<HostState> host;
    std::unique_ptr<CpuContext> context;

    // Returns nothing when there is no OpenGL context or the back end can't be made on it; the
    // benchmarks then skip with an error.
    static std::optional<GlideRig> make() {
        const GlFunctions* gl = shared_gl();
        if (!gl)
            return std::nullopt;
        // The last argument overwrites a value inherited from the shell.
        setenv("RECOMP_SCALE", "1", 1);
        GlideRig rig;
        rig.host = std::make_unique<HostState>(new_host_state("game"));
        rig.context = std::make_unique<CpuContext>();
        rig.context->memory = sys::reserve_guest_memory();
        rig.context->host = rig.host.get();
        // What grSstWinOpen makes, without its line on standard output, which carries the results.
        auto made = new_glide_gl(*gl, 1);
        if (!std::holds_alternative<GlideGl>(made))
            return std::nullopt;
        // glide() and gl() dereference without a test, so they may be used only once this state
        // and its back end are in place.
        GlideState& glide = rig.host->glide.emplace();
        glide.scale = 1;
        glide.width = 640;
        glide.height = 480;
        glide.lfb_address = guest_alloc(*rig.context, 640 * 480 * 2);
        glide.gl = std::move(std::get<GlideGl>(made));
        return rig;
    }

    // Lays out a stdcall frame: a slot for the return address at esp, then the arguments upwards
    // in order. Three arguments put esp at 0x00EFFFF0 and the arguments at 0x00EFFFF4, F8 and FC.
    // The number after @ in a name is the size of its arguments in bytes, so @12 needs three. esp
    // is set afresh each time, so nothing builds up on the stack between calls. The lookup by name
    // is part of every timed call.
    uint32_t call(const char* name, std::initializer_list<uint32_t> args) {
        CpuContext& c = *context;
        c.esp = stack_top - 4 * static_cast<uint32_t>(args.size() + 1);
        uint32_t at = c.esp + 4;
        for (uint32_t arg : args) {
            write_u32(c, at, arg);
            at += 4;
        }
        glide_export(name)(c);
        return c.eax;
    }

    GlideState& glide() { return *host->glide; }
    GlideGl& gl() { return *glide().gl; }
};

// Run 1 gives 0xFF020406 and run 99 gives 0xFFC78E52. The product stays below 2^24 for all 100
// runs, so no two share a colour.
uint32_t run_colour(uint32_t run) {
    return 0xFF000000u | (run * 0x020406u & 0xFFFFFF);
}

// Small triangles spread over the screen, 8 pixels on a side.
std::array<float, 2> corner(uint32_t triangle, uint32_t k) {
    // There are 70 triangles to a row, 9 pixels apart, and rows are 6.5 pixels apart. The furthest
    // corners reach x 629 and y 469.5, so all 5000 fit on the 640x480 screen.
    float x = static_cast<float>(triangle % 70) * 9.0f + (k == 1 ? 8.0f : 0.0f);
    float y = static_cast<float>(triangle / 70) * 6.5f + (k == 2 ? 8.0f : 0.0f);
    return {x, y};
}

void write_vertices(CpuContext& context) {
    for (uint32_t t = 0; t < triangle_count; ++t) {
        for (uint32_t k = 0; k < 3; ++k) {
            // A vertex takes 60 bytes, of which the eleven floats fill the first 44, so triangle t
            // starts 180 * t bytes in.
            uint32_t at = vertices_at + 60 * (3 * t + k);
            auto [x, y] = corner(t, k);
            const float fields[] = {x, y, 0, 128, 128, 128, 0, 255, 1, 0, 0};
            for (uint32_t i = 0; i < std::size(fields); ++i)
                write_f32(context, at + 4 * i, fields[i]);
        }
    }
}

// A few pixels inside the triangles of different runs.
std::vector<uint32_t> samples(GlideGl& gl, uint64_t index) {
    auto picture = read_framebuffer_bgra(gl, index);
    std::vector<uint32_t> found;
    // Triangles 0 and 49 are the ends of run 0, 50 opens run 1, 2500 opens run 50 and 4999 closes
    // run 99, so a colour applied one triangle early or late is noticed.
    for (uint32_t t : {0u, 49u, 50u, 2500u, 4999u}) {
        auto [x, y] = corner(t, 0);
        // Two pixels right of and below the square corner is inside the triangle and clear of the
        // neighbouring rows. Triangle 2500 has its corner at (450, 227.5), so pixel (452, 229) is
        // read. Alpha is masked off.
        found.push_back(
            picture.pixels[(static_cast<uint32_t>(y) + 2) * 640 + static_cast<uint32_t>(x) + 2] &
            0xFFFFFF);
    }
    return found;
}

std::vector<uint32_t> expected_samples() {
    std::vector<uint32_t> colours;
    // This has to be the same list in the same order as in samples(). Dividing by 50 gives runs 0,
    // 0, 1, 50 and 99.
    for (uint32_t t : {0u, 49u, 50u, 2500u, 4999u})
        colours.push_back(run_colour(t / per_run) & 0xFFFFFF);
    return colours;
}

void BM_GlideTriangles_Runtime(benchmark::State& state) {
    auto rig = GlideRig::make();
    if (!rig) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    write_vertices(*rig->context);
    rig->call("_grColorCombine@20", {1, 0, 1, 0, 0}); // the constant colour
    for (auto _ : state) {
        for (uint32_t run = 0; run < run_count; ++run) {
            // The colour changes between runs only, so the 50 triangles of a run share their
            // state.
            rig->call("_grConstantColorValue@4", {run_colour(run)});
            for (uint32_t t = run * per_run; t < (run + 1) * per_run; ++t) {
                uint32_t at = vertices_at + 180 * t;
                rig->call("_grDrawTriangle@12", {at, at + 60, at + 120});
            }
        }
        // Triangles may still be waiting in the batch, so it is flushed before glFinish waits for
        // the drawing; otherwise part of the work would fall outside the pass.
        flush_glide_batch(*rig->context, rig->glide());
        rig->gl().functions->glFinish();
    }
    check_result(state, "the drawn pixels", samples(rig->gl(), rig->glide().current),
                 expected_samples());
}

// The same vertices and runs drawn with the same program, its uniforms set once and the colour
// once a run.
void BM_GlideTriangles_Bare(benchmark::State& state) {
    auto rig = GlideRig::make();
    if (!rig) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    GlideGl& gl = rig->gl();
    const GlFunctions& f = *gl.functions;
    std::vector<float> vertices;
    for (uint32_t t = 0; t < triangle_count; ++t) {
        for (uint32_t k = 0; k < 3; ++k) {
            auto [x, y] = corner(t, k);
            // Nine floats instead of the guest's eleven: the two zeros at positions 2 and 6 are
            // dropped and the 1 moves up to third place.
            vertices.insert(vertices.end(), {x, y, 1, 128, 128, 128, 255, 0, 0});
        }
    }
    // glUniform calls act on the program in use, so it has to be bound first. The values stay with
    // the program, which is why these are set once, outside the timing.
    f.glUseProgram(gl.program);
    auto location = [&](GlideUniform u) { return gl.uniforms[static_cast<std::size_t>(u)]; };
    f.glUniform4i(location(GlideUniform::Color), 1, 0, 1, 0);
    f.glUniform4i(location(GlideUniform::Alpha), 1, 0, 0, 0);
    f.glUniform1i(location(GlideUniform::AlphaTest), 7);
    for (auto _ : state) {
        // Everything is drawn into framebuffer 0, the one samples() reads after the loop.
        f.glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffers[0].framebuffer);
        f.glViewport(0, 0, 640, 480);
        f.glDisable(GL_SCISSOR_TEST);
        f.glDisable(GL_DEPTH_TEST);
        f.glDisable(GL_BLEND);
        f.glUseProgram(gl.program);
        f.glBindVertexArray(gl.vertex_array);
        f.glBindBuffer(0x8892, gl.vertex_buffer);
        // The vertices are uploaded again on every pass, 540,000 bytes, so that the transfer is
        // counted here too.
        f.glBufferData(0x8892, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                       vertices.data(), 0x88E0);
        for (uint32_t run = 0; run < run_count; ++run) {
            uint32_t colour = run_colour(run);
            // The channels are passed as 0 to 255, not 0 to 1, on the same scale as the vertex
            // colours. Run 1 gives 2, 4, 6 and 255.
            f.glUniform4f(location(GlideUniform::Constant), static_cast<float>(colour >> 16 & 255),
                          static_cast<float>(colour >> 8 & 255), static_cast<float>(colour & 255),
                          255.0f);
            // Each run is 150 vertices, so run 2 starts at vertex 300.
            f.glDrawArrays(GL_TRIANGLES, static_cast<GLint>(run * per_run * 3),
                           static_cast<GLsizei>(per_run * 3));
        }
        f.glFinish();
    }
    check_result(state, "the drawn pixels", samples(gl, 0), expected_samples());
}

// Wall time is used because llvmpipe rasterises on threads of its own, which the calling thread's
// CPU time would miss.
BENCHMARK(BM_GlideTriangles_Runtime)->UseRealTime();
BENCHMARK(BM_GlideTriangles_Bare)->UseRealTime();

// If the bare drawing takes 10 ms, the handlers may take up to 13.
RECOMP_BENCH_CHECK({.name = "GlideTriangles",
                    .benchmark = "BM_GlideTriangles_Runtime",
                    .anchor = "BM_GlideTriangles_Bare",
                    .measure = Measure::Time,
                    .target = at_most(1.3)});

// A full 256x256 chain of RGB565 texels, 87,381 of them.
constexpr uint32_t chain_texels = 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 4 + 1;

void write_chain(CpuContext& context) {
    // The levels lie back to back, largest first. The multiplier is odd, so the first 65536 texels
    // take every 16-bit value exactly once and the whole conversion range is covered.
    for (uint32_t i = 0; i < chain_texels; ++i)
        write_u16(context, texels_at + 2 * i, static_cast<uint16_t>(i * 40503u));
}

uint32_t expanded_565(uint16_t texel) {
    // Each channel is scaled to 0 to 255 and rounded down: 31 of 31 becomes 255 and 16 becomes
    // 131. The texel 0x07E0 comes out as 0xFF00FF00, pure green.
    uint32_t r = (texel >> 11) * 255u / 31u, g = (texel >> 5 & 63) * 255u / 63u;
    uint32_t b = (texel & 31) * 255u / 31u;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

std::vector<uint32_t> chain_samples(const std::vector<std::vector<uint32_t>>& levels) {
    // The first and last texel of the 256x256 level, one from the 16x16 level and the single texel
    // of the 1x1 level. All nine levels must be present.
    return {levels[0][0], levels[0][65535], levels[4][7], levels[8][0]};
}

std::vector<uint32_t> expected_chain_samples() {
    auto at = [](uint32_t i) { return expanded_565(static_cast<uint16_t>(i * 40503u)); };
    // The same four as positions in the whole chain: levels 0 to 3 hold 87,040 texels, so texel 7
    // of level 4 is number 87,047, and the last is 87,380.
    return {at(0), at(65535), at(65536 + 16384 + 4096 + 1024 + 7), at(chain_texels - 1)};
}

void BM_GlideTexDownload_Runtime(benchmark::State& state) {
    auto rig = GlideRig::make();
    if (!rig) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    write_chain(*rig->context);
    // The download below passes 0 and so counts on this first texture of a fresh rig having that
    // id.
    rig->call("_guTexAllocateMemory@60", {0, 0, 256, 256, 10, 0, 8, 0, 3, 0, 0, 1, 1, 0, 0});
    for (auto _ : state)
        rig->call("_guTexDownloadMipMap@12", {0, texels_at, 0});
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * chain_texels);
    std::vector<std::vector<uint32_t>> levels;
    // Reads what the last download left in the host's own texture table; nothing is drawn, so no
    // upload is part of this benchmark.
    for (const MipLevel& level : rig->glide().textures.at(0x80000000)->levels)
        levels.push_back(level.texels);
    check_result(state, "the converted texels", chain_samples(levels), expected_chain_samples());
}

// Needs no OpenGL, so it runs even where the handler side has to skip.
void BM_GlideTexDownload_TableLoop(benchmark::State& state) {
    CpuContext context;
    HostState host = new_host_state("game");
    context.memory = sys::reserve_guest_memory();
    context.host = &host;
    write_chain(context);
    // One entry for each 16-bit value, so no texel can index past the end. Filling it isn't timed.
    std::vector<uint32_t> table(65536);
    for (uint32_t v = 0; v < table.size(); ++v)
        table[v] = expanded_565(static_cast<uint16_t>(v));
    std::vector<std::vector<uint32_t>> levels;
    for (auto _ : state) {
        // The levels are freed and allocated again on each pass, so that cost is part of the
        // measured loop.
        levels.clear();
        uint32_t at = texels_at;
        // side goes from 256 down to 1, nine levels, and halving 1 gives 0, which ends the loop.
        // The read address runs on from one level into the next.
        for (uint32_t side = 256; side >= 1; side /= 2) {
            std::vector<uint32_t> level(side * side);
            for (uint32_t& texel : level) {
                texel = table[read_u16(context, at)];
                at += 2;
            }
            levels.push_back(std::move(level));
        }
        benchmark::DoNotOptimize(levels.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * chain_texels);
    check_result(state, "the converted texels", chain_samples(levels), expected_chain_samples());
}

BENCHMARK(BM_GlideTexDownload_Runtime);
BENCHMARK(BM_GlideTexDownload_TableLoop);

RECOMP_BENCH_CHECK({.name = "GlideTexDownload",
                    .benchmark = "BM_GlideTexDownload_Runtime",
                    .anchor = "BM_GlideTexDownload_TableLoop",
                    .measure = Measure::Throughput,
                    .target = at_least(0.5)});

// The colour of a pixel inside the textured triangle.
uint32_t textured_pixel(GlideGl& gl) {
    // Pixel (2, 2) lies inside both the triangle with its corner at the origin and the 8x8 clip
    // window.
    return read_framebuffer_bgra(gl, 0).pixels[2 * 640 + 2] & 0xFFFFFF;
}

void BM_GlideTexFirstUse_Runtime(benchmark::State& state) {
    auto rig = GlideRig::make();
    if (!rig) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    CpuContext& context = *rig->context;
    write_chain(context);
    // Only the largest level is made green; the smaller ones keep their mixed texels, so a green
    // pixel shows that the largest was uploaded and sampled.
    for (uint32_t i = 0; i < 65536; ++i)
        write_u16(context, texels_at + 2 * i, 0x07E0);
    rig->call("_guTexAllocateMemory@60", {0, 0, 256, 256, 10, 0, 8, 0, 3, 0, 0, 1, 1, 0, 0});
    rig->call("_guTexSource@4", {0});
    rig->call("_grColorCombine@20", {3, 8, 0, 1, 0});
    // The triangle only shows the texture; the clip keeps the card from touching the rest.
    rig->call("_grClipWindow@16", {0, 0, 8, 8});
    // The last two fields go from 0 to 8 along with x and y, one step per pixel.
    const float fields[3][11] = {{0, 0, 0, 0, 0, 0, 0, 255, 1, 0, 0},
                                 {8, 0, 0, 0, 0, 0, 0, 255, 1, 8, 0},
                                 {0, 8, 0, 0, 0, 0, 0, 255, 1, 0, 8}};
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < 11; ++i)
            write_f32(context, vertices_at + 60 * k + 4 * i, fields[k][i]);
    for (auto _ : state) {
        // The download and the draw call stay outside the timing. Only the flush and glFinish are
        // measured, so the upload has to happen there for this benchmark to mean anything.
        state.PauseTiming();
        rig->call("_guTexDownloadMipMap@12", {0, texels_at, 0});
        rig->call("_grDrawTriangle@12", {vertices_at, vertices_at + 60, vertices_at + 120});
        state.ResumeTiming();
        flush_glide_batch(context, rig->glide());
        rig->gl().functions->glFinish();
        state.PauseTiming();
        // The table's entries go first, so that the release then finds the texture unused. Without
        // this the next pass would draw with a texture already uploaded.
        rig->glide().textures.clear();
        release_unused_textures(rig->gl());
        state.ResumeTiming();
    }
    check_result(state, "the textured pixel", textured_pixel(rig->gl()), 0x00FF00u);
}

// The same levels straight into a new texture.
void BM_GlideTexFirstUse_BareTexImage(benchmark::State& state) {
    auto rig = GlideRig::make();
    if (!rig) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    const GlFunctions& f = *rig->gl().functions;
    // Green in all nine levels. A texel is 0xAARRGGBB, which a little-endian host stores as blue,
    // green, red, alpha, the order GL_BGRA expects.
    std::vector<std::vector<uint32_t>> levels;
    for (uint32_t side = 256; side >= 1; side /= 2)
        levels.emplace_back(side * side, 0xFF00FF00u);
    GLuint texture = 0;
    for (auto _ : state) {
        // A new name on each pass makes the driver set up the storage again instead of reusing the
        // last one.
        f.glGenTextures(1, &texture);
        f.glBindTexture(GL_TEXTURE_2D, texture);
        GLint level = 0;
        // side and level move together, from 256 at level 0 to 1 at level 8.
        for (uint32_t side = 256; side >= 1; side /= 2, ++level)
            f.glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(GL_RGBA8),
                           static_cast<GLsizei>(side), static_cast<GLsizei>(side), 0, GL_BGRA,
                           GL_UNSIGNED_BYTE, levels[static_cast<std::size_t>(level)].data());
        f.glFinish();
        state.PauseTiming();
        f.glDeleteTextures(1, &texture);
        state.ResumeTiming();
    }
    // What the last level drew with, read back as the runtime's pixel is.
    std::array<uint32_t, 1> texel{};
    // The timed textures are already deleted, so a 1x1 one is made from the last level's data,
    // attached to the rig's read framebuffer and read back.
    f.glGenTextures(1, &texture);
    f.glBindTexture(GL_TEXTURE_2D, texture);
    f.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA8), 1, 1, 0, GL_BGRA,
                   GL_UNSIGNED_BYTE, levels[8].data());
    GLuint framebuffer = rig->gl().read_buffer.framebuffer;
    f.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    f.glFramebufferTexture2D(GL_FRAMEBUFFER, 0x8CE0, GL_TEXTURE_2D, texture, 0);
    f.glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, texel.data());
    f.glDeleteTextures(1, &texture);
    check_result(state, "the level texels", texel[0] & 0xFFFFFF, 0x00FF00u);
}

BENCHMARK(BM_GlideTexFirstUse_Runtime)->UseRealTime();
BENCHMARK(BM_GlideTexFirstUse_BareTexImage)->UseRealTime();

// A bare upload of 1 ms allows the handlers 1.2 ms.
RECOMP_BENCH_CHECK({.name = "GlideTexFirstUse",
                    .benchmark = "BM_GlideTexFirstUse_Runtime",
                    .anchor = "BM_GlideTexFirstUse_BareTexImage",
                    .measure = Measure::Time,
                    .target = at_most(1.2)});

} // namespace
} // namespace recomp
