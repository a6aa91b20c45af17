/*
 * Answers the guest's Glide calls: glide_export finds a handler by decorated name, and
 * stdcall_handler adapts plain functions that take the guest's arguments as parameters. Setters
 * change only the render state or the current texture key in GlideState, so the game must make
 * them before the draws they are meant for. Draw calls read vertices from guest memory and hand
 * triangles to queue_triangle, polygons being split into fans first. Texture calls record
 * allocations or pass guest data to the download functions under a key. Whatever needs GlideState
 * does nothing while Glide is closed, whereas size queries and the fog generator answer
 * regardless.
 */
#include "host/glide/glide.h"

#include "cpu/memory.h"
#include "host/glide/textures.h"
#include "host/glide/vertices.h"
#include "host/glide/window.h"
#include "host/mod/handler.h"
#include "host/mod/host_state.h"
#include "sys/ascii.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

namespace recomp {

namespace {

// Null while Glide is closed, so callers test the result before using it. The pointer refers to
// the state held by the HostState, not to a copy.
GlideState* open_glide(CpuContext& context) {
    auto& glide = context.host->glide;
    return glide ? &*glide : nullptr;
}

// Runs the change on the render state when Glide is open.
template <typename Change>
void set_render(CpuContext& context, Change change) {
    // A setter called while Glide is closed is dropped, not kept for a later open.
    if (GlideState* glide = open_glide(context))
        change(glide->render);
}

// The guest is told 640 x 480 whatever the width and height in GlideState, since its coordinates
// are guest pixels.
uint32_t screen_width(CpuContext&) {
    return glide_screen_width;
}

uint32_t screen_height(CpuContext&) {
    return glide_screen_height;
}

uint32_t query_boards(CpuContext& context, uint32_t record) {
    write_u32(context, record, 1);
    return 1;
}

// One board with one texture unit and 4 MB on each side.
uint32_t query_hardware(CpuContext& context, uint32_t record) {
    constexpr std::array<uint32_t, 8> words{1, 0, 4, 2, 1, 0, 1, 4};
    for (uint32_t i = 0; i < words.size(); ++i)
        write_u32(context, record + 4 * i, words[i]);
    return 1;
}

// The three vertices are copied out of guest memory at the call, so the game may reuse its vertex
// storage before the queue is flushed.
uint32_t draw_triangle(CpuContext& context, uint32_t a, uint32_t b, uint32_t c) {
    GlideVertex va = read_gr_vertex(context, a);
    GlideVertex vb = read_gr_vertex(context, b);
    GlideVertex vc = read_gr_vertex(context, c);
    if (GlideState* glide = open_glide(context))
        queue_triangle(*glide, va, vb, vc);
    return 0;
}

// The last three arguments are ignored and the triangle is drawn like any other. They stay in the
// signature because the export takes six words, the 24 bytes of its decoration.
uint32_t aa_draw_triangle(CpuContext& context, uint32_t a, uint32_t b, uint32_t c, uint32_t,
                          uint32_t, uint32_t) {
    return draw_triangle(context, a, b, c);
}

// Splits a convex outline into triangles that share vertex 0 and keep the winding. Five vertices
// give (0,1,2), (0,2,3) and (0,3,4); fewer than three give nothing.
void queue_fan(CpuContext& context, const std::vector<GlideVertex>& vertices) {
    GlideState* glide = open_glide(context);
    if (!glide || vertices.size() < 3)
        return;
    for (std::size_t i = 1; i + 1 < vertices.size(); ++i)
        queue_triangle(*glide, vertices[0], vertices[i], vertices[i + 1]);
}

// The polygon exports with an index list.
uint32_t draw_indexed_fan(CpuContext& context, uint32_t count, uint32_t indices, uint32_t array) {
    // The count comes from the guest, so it is bounded before it sizes the reservation and the
    // loop. A larger polygon is skipped whole, not cut short.
    if (count > largest_polygon)
        return 0;
    std::vector<GlideVertex> vertices;
    vertices.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Each entry of the list is a 32-bit vertex number, not an address; it is scaled by the
        // vertex size to find the vertex in the array.
        uint32_t index = read_u32(context, indices + 4 * i);
        vertices.push_back(read_gr_vertex(context, array + gr_vertex_size * index));
    }
    queue_fan(context, vertices);
    return 0;
}

// The polygon exports with a vertex array.
uint32_t draw_vertex_fan(CpuContext& context, uint32_t count, uint32_t array) {
    if (count > largest_polygon)
        return 0;
    std::vector<GlideVertex> vertices;
    vertices.reserve(count);
    // The vertices lie back to back here, so the loop counter takes the place of the index list.
    for (uint32_t i = 0; i < count; ++i)
        vertices.push_back(read_gr_vertex(context, array + gr_vertex_size * i));
    queue_fan(context, vertices);
    return 0;
}

uint32_t clip_window(CpuContext& context, int32_t min_x, int32_t min_y, int32_t max_x,
                     int32_t max_y) {
    set_render(context, [&](RenderState& render) {
        // Negative values are raised to 0 while still signed; cast first, -1 would become
        // 4294967295. For example (-10, 0, 700, 480) is stored as (0, 0, 640, 480).
        render.clip = {static_cast<uint32_t>(std::max(min_x, 0)),
                       static_cast<uint32_t>(std::max(min_y, 0)),
                       static_cast<uint32_t>(std::clamp(max_x, 0, 640)),
                       static_cast<uint32_t>(std::clamp(max_y, 0, 480))};
    });
    return 0;
}

uint32_t color_combine(CpuContext& context, uint32_t function, uint32_t factor, uint32_t local,
                       uint32_t other, uint32_t invert) {
    set_render(context, [&](RenderState& render) {
        // The four codes are stored unchecked as the guest gave them; only invert is reduced to a
        // flag, so that equal states also compare equal.
        render.color_combine = {function, factor, local, other, invert != 0};
    });
    return 0;
}

uint32_t alpha_combine(CpuContext& context, uint32_t function, uint32_t factor, uint32_t local,
                       uint32_t other, uint32_t invert) {
    set_render(context, [&](RenderState& render) {
        render.alpha_combine = {function, factor, local, other, invert != 0};
    });
    return 0;
}

uint32_t color_combine_function(CpuContext& context, uint32_t code) {
    set_render(context,
               [&](RenderState& render) { render.color_combine = color_combine_preset(code); });
    return 0;
}

// Only the first pair of factors is kept; the second pair is accepted and ignored.
uint32_t alpha_blend_function(CpuContext& context, uint32_t source, uint32_t destination, uint32_t,
                              uint32_t) {
    set_render(context, [&](RenderState& render) {
        render.blend_source = source;
        render.blend_destination = destination;
    });
    return 0;
}

// The setters that store one argument as it is, or as a flag.
template <auto Field>
uint32_t store_word(CpuContext& context, uint32_t value) {
    // Field is a pointer to a RenderState member given at compile time, so each instantiation is a
    // separate function that the export table can name without a handwritten setter.
    set_render(context, [&](RenderState& render) { render.*Field = value; });
    return 0;
}

// Any nonzero word counts as true, so a guest flag of 2 is stored the same as 1.
template <auto Field>
uint32_t store_flag(CpuContext& context, uint32_t value) {
    set_render(context, [&](RenderState& render) { render.*Field = value != 0; });
    return 0;
}

uint32_t alpha_test_reference(CpuContext& context, uint32_t value) {
    set_render(context, [&](RenderState& render) {
        // Only the low byte counts, which keeps the reference within 0..255: 0x180 is stored as
        // 128.0.
        render.alpha_reference = static_cast<float>(value & 0xFF);
    });
    return 0;
}

uint32_t color_mask(CpuContext& context, uint32_t rgb, uint32_t) {
    return store_flag<&RenderState::color_mask>(context, rgb);
}

// Copies all 64 bytes out of guest memory, so later writes to the guest's table have no effect
// until this is called again.
uint32_t fog_table(CpuContext& context, uint32_t table) {
    std::array<uint8_t, 64> bytes{};
    for (uint32_t i = 0; i < bytes.size(); ++i)
        bytes[i] = read_u8(context, table + i);
    set_render(context, [&](RenderState& render) { render.fog_table = bytes; });
    return 0;
}

// Fills the guest's own table and leaves the render state alone. The fog changes only when the
// game passes that table to fog_table.
uint32_t fog_generate_linear(CpuContext& context, uint32_t table, float near_depth,
                             float far_depth) {
    auto bytes = linear_fog_table(near_depth, far_depth);
    for (uint32_t i = 0; i < bytes.size(); ++i)
        write_u8(context, table + i, bytes[i]);
    return 0;
}

uint32_t tex_source(CpuContext& context, uint32_t, uint32_t start, uint32_t, uint32_t) {
    // Records only the key; whether a texture was downloaded under it is not checked here.
    if (GlideState* glide = open_glide(context))
        glide->texture_source = start;
    return 0;
}

uint32_t tex_download_mipmap(CpuContext& context, uint32_t, uint32_t start, uint32_t,
                             uint32_t info) {
    GlideState* glide = open_glide(context);
    if (!glide)
        return 0;
    // The info record is five consecutive words: small level, large level, aspect, format and the
    // guest address of the texels. The order matches the arguments gu_tex_download_mipmap takes
    // from an allocation.
    download_mipmap(context, *glide, start, read_u32(context, info), read_u32(context, info + 4),
                    read_u32(context, info + 8), read_u32(context, info + 12),
                    read_u32(context, info + 16));
    return 0;
}

constexpr uint32_t palette_table_type = 2;

uint32_t tex_download_table(CpuContext& context, uint32_t, uint32_t type, uint32_t data) {
    GlideState* glide = open_glide(context);
    // Tables of other types are ignored and still answer 0.
    if (glide && type == palette_table_type)
        download_palette(context, *glide, data);
    return 0;
}

uint32_t tex_filter_mode(CpuContext& context, uint32_t, uint32_t minify, uint32_t magnify) {
    // The state has one filter flag for both directions, so asking for smoothing in either one
    // turns it on for both.
    set_render(context,
               [&](RenderState& render) { render.bilinear = minify != 0 || magnify != 0; });
    return 0;
}

uint32_t tex_clamp_mode(CpuContext& context, uint32_t, uint32_t s_mode, uint32_t t_mode) {
    set_render(context, [&](RenderState& render) {
        render.clamp_s = s_mode != 0;
        render.clamp_t = t_mode != 0;
    });
    return 0;
}

uint32_t tex_min_address(CpuContext&, uint32_t) {
    return 0;
}

// Also answers guTexMemQueryAvail. The value is constant, so allocations never reduce the memory
// the guest sees as available.
uint32_t tex_max_address(CpuContext&, uint32_t) {
    return 0x400000;
}

uint32_t tex_texture_mem_required(CpuContext& context, uint32_t, uint32_t info) {
    // Reads the first four words of the same info record as tex_download_mipmap; the texel address
    // is not needed for a size.
    return texture_memory_size(read_u32(context, info), read_u32(context, info + 4),
                               read_u32(context, info + 8), read_u32(context, info + 12));
}

uint32_t tex_calc_mem_required(CpuContext&, uint32_t small_lod, uint32_t large_lod, uint32_t aspect,
                               uint32_t format) {
    return texture_memory_size(small_lod, large_lod, aspect, format);
}

uint32_t tex_allocate_memory(CpuContext& context, uint32_t, uint32_t, uint32_t, uint32_t,
                             uint32_t format, uint32_t, uint32_t small_lod, uint32_t large_lod,
                             uint32_t aspect, uint32_t clamp_s, uint32_t clamp_t, uint32_t minify,
                             uint32_t magnify, uint32_t, uint32_t) {
    GlideState* glide = open_glide(context);
    if (!glide)
        return 0;
    // Only the description is recorded; texels arrive later through gu_tex_download_mipmap. The id
    // returned is the position in the vector, so entries must not be removed singly or reordered
    // while the game holds ids.
    glide->allocations.push_back({small_lod, large_lod, aspect, format, clamp_s != 0, clamp_t != 0,
                                  minify != 0 || magnify != 0});
    return static_cast<uint32_t>(glide->allocations.size() - 1);
}

uint32_t tex_mem_reset(CpuContext& context) {
    // Ids handed out earlier become invalid, and the next allocation gets id 0 again.
    if (GlideState* glide = open_glide(context))
        glide->allocations.clear();
    return 0;
}

uint32_t gu_tex_source(CpuContext& context, uint32_t id) {
    GlideState* glide = open_glide(context);
    // An unknown id leaves the previous texture and sampling settings in place.
    if (!glide || id >= glide->allocations.size())
        return 0;
    const TextureAllocation& allocation = glide->allocations[id];
    // The high bit keeps ids apart from start addresses within the reported 0x400000 bytes: id 3
    // becomes 0x80000003, while address 3 stays 3. The clamp and filter settings recorded at
    // allocation take effect along with the texture.
    glide->texture_source = allocation_key_bit | id;
    glide->render.clamp_s = allocation.clamp_s;
    glide->render.clamp_t = allocation.clamp_t;
    glide->render.bilinear = allocation.bilinear;
    return 0;
}

// Stores the texels under the same key that gu_tex_source selects, with levels, aspect and format
// taken from the allocation. It does not make the texture current.
uint32_t gu_tex_download_mipmap(CpuContext& context, uint32_t id, uint32_t source, uint32_t) {
    GlideState* glide = open_glide(context);
    if (!glide || id >= glide->allocations.size())
        return 0;
    TextureAllocation allocation = glide->allocations[id];
    download_mipmap(context, *glide, allocation_key_bit | id, allocation.small_lod,
                    allocation.large_lod, allocation.aspect, allocation.format, source);
    return 0;
}

// The answer of a name the table lacks but whose decoration says how much to remove.
template <uint32_t Bytes>
void stub(CpuContext& context) {
    // A stdcall callee removes its own arguments, so even an ignored call must drop the right
    // number of words or the guest's stack would be off afterwards. Bytes of 12 means three words.
    stdcall_return(context, Bytes / 4, 0);
}

// Expands to stub<0>, stub<4>, stub<8> and so on, so the stub for N bytes sits at index N / 4.
template <std::size_t... I>
constexpr std::array<HostHandler, sizeof...(I)> make_stubs(std::index_sequence<I...>) {
    return {stub<4 * I>...};
}

constexpr uint32_t largest_stub_bytes = 64;
// The extra one makes room for the zero-byte stub: 64 / 4 + 1 gives 17 entries, for 0 to 64 bytes.
constexpr auto stubs = make_stubs(std::make_index_sequence<largest_stub_bytes / 4 + 1>{});

struct GlideExport {
    std::string_view name;
    HostHandler handler;
};

// The number after @ is the size of the arguments in bytes, four for each parameter, and must
// agree with the handler's signature. Names with the same effect share a handler.
constexpr GlideExport exports[] = {
    {"_grSstWinOpen@28", stdcall_handler<gr_sst_win_open>},
    {"_grBufferSwap@4", stdcall_handler<gr_buffer_swap>},
    {"_grBufferClear@12", stdcall_handler<gr_buffer_clear>},
    {"_grLfbLock@24", stdcall_handler<gr_lfb_lock>},
    {"_grLfbUnlock@8", stdcall_handler<gr_lfb_unlock>},
    {"_grSstScreenWidth@0", stdcall_handler<screen_width>},
    {"_grSstScreenHeight@0", stdcall_handler<screen_height>},
    {"_grSstQueryBoards@4", stdcall_handler<query_boards>},
    {"_grSstQueryHardware@4", stdcall_handler<query_hardware>},
    {"_grDrawTriangle@12", stdcall_handler<draw_triangle>},
    {"_grAADrawTriangle@24", stdcall_handler<aa_draw_triangle>},
    {"_grDrawPolygon@12", stdcall_handler<draw_indexed_fan>},
    {"_grDrawPlanarPolygon@12", stdcall_handler<draw_indexed_fan>},
    {"_grAADrawPolygon@12", stdcall_handler<draw_indexed_fan>},
    {"_grDrawPolygonVertexList@8", stdcall_handler<draw_vertex_fan>},
    {"_grDrawPlanarPolygonVertexList@8", stdcall_handler<draw_vertex_fan>},
    {"_grAADrawPolygonVertexList@8", stdcall_handler<draw_vertex_fan>},
    {"_grClipWindow@16", stdcall_handler<clip_window>},
    {"_grColorCombine@20", stdcall_handler<color_combine>},
    {"_grAlphaCombine@20", stdcall_handler<alpha_combine>},
    {"_guColorCombineFunction@4", stdcall_handler<color_combine_function>},
    {"_grAlphaBlendFunction@16", stdcall_handler<alpha_blend_function>},
    {"_grAlphaTestFunction@4", stdcall_handler<store_word<&RenderState::alpha_test>>},
    {"_grAlphaTestReferenceValue@4", stdcall_handler<alpha_test_reference>},
    {"_grChromakeyMode@4", stdcall_handler<store_flag<&RenderState::chroma_enabled>>},
    {"_grChromakeyValue@4", stdcall_handler<store_word<&RenderState::chroma_key>>},
    {"_grConstantColorValue@4", stdcall_handler<store_word<&RenderState::constant_color>>},
    {"_grCullMode@4", stdcall_handler<store_word<&RenderState::cull_mode>>},
    {"_grDepthBufferMode@4", stdcall_handler<store_word<&RenderState::depth_mode>>},
    {"_grDepthBufferFunction@4", stdcall_handler<store_word<&RenderState::depth_function>>},
    {"_grDepthMask@4", stdcall_handler<store_flag<&RenderState::depth_mask>>},
    {"_grColorMask@8", stdcall_handler<color_mask>},
    {"_grFogMode@4", stdcall_handler<store_word<&RenderState::fog_mode>>},
    {"_grFogColorValue@4", stdcall_handler<store_word<&RenderState::fog_color>>},
    {"_grFogTable@4", stdcall_handler<fog_table>},
    {"_guFogGenerateLinear@12", stdcall_handler<fog_generate_linear>},
    {"_grTexSource@16", stdcall_handler<tex_source>},
    {"_grTexDownloadMipMap@16", stdcall_handler<tex_download_mipmap>},
    {"_grTexDownloadTable@12", stdcall_handler<tex_download_table>},
    {"_grTexFilterMode@12", stdcall_handler<tex_filter_mode>},
    {"_grTexClampMode@12", stdcall_handler<tex_clamp_mode>},
    {"_grTexMinAddress@4", stdcall_handler<tex_min_address>},
    {"_grTexMaxAddress@4", stdcall_handler<tex_max_address>},
    {"_guTexMemQueryAvail@4", stdcall_handler<tex_max_address>},
    {"_grTexTextureMemRequired@8", stdcall_handler<tex_texture_mem_required>},
    {"_grTexCalcMemRequired@16", stdcall_handler<tex_calc_mem_required>},
    {"_guTexAllocateMemory@60", stdcall_handler<tex_allocate_memory>},
    {"_guTexMemReset@0", stdcall_handler<tex_mem_reset>},
    {"_guTexSource@4", stdcall_handler<gu_tex_source>},
    {"_guTexDownloadMipMap@12", stdcall_handler<gu_tex_download_mipmap>},
};

} // namespace

// The units list function, factor, local, other and invert in that order. Codes 3 and 4 give the
// same unit, which is also the answer for codes past the end, so no code reads outside the array.
CombineUnit color_combine_preset(uint32_t code) {
    constexpr std::array<CombineUnit, 7> presets{{
        {0, 0, 0, 0, false},
        {1, 0, 1, 0, false},
        {1, 0, 0, 0, false},
        {3, 8, 0, 1, false},
        {3, 8, 0, 1, false},
        {3, 1, 1, 1, false},
        {3, 1, 0, 1, false},
    }};
    return code < presets.size() ? presets[code] : CombineUnit{3, 8, 0, 1, false};
}

std::array<uint8_t, 64> linear_fog_table(float near_depth, float far_depth) {
    std::array<uint8_t, 64> table{};
    for (uint32_t i = 0; i < table.size(); ++i) {
        // Depth doubles every four entries, with uneven steps between: entries 0 to 3 are 8/8,
        // 8/7, 8/6 and 8/5, entry 4 is 16/8 = 2, and entry 63 is 262144/5 = 52428.8.
        float depth = std::ldexp(1.0f, static_cast<int>(i / 4 + 3)) / static_cast<float>(8 - i % 4);
        // With near 1 and far 3, entry 4 at depth 2 gives 0.5 * 255 = 127.5, stored as 127. If
        // near equals far, the division yields an infinity that clamps to 0 below that depth and 1
        // above it.
        float f = std::clamp((depth - near_depth) / (far_depth - near_depth), 0.0f, 1.0f) * 255.0f;
        // A NaN (near = far = depth, or a NaN argument) has no byte of its own.
        table[i] = std::isnan(f) ? 0 : static_cast<uint8_t>(std::clamp(f, 0.0f, 255.0f));
    }
    return table;
}

std::span<const std::string_view> glide_export_names() {
    // Built once on the first call and kept for the program's life, so the returned span stays
    // valid. Taking the names from exports keeps both in the same order.
    static const auto names = [] {
        std::array<std::string_view, std::size(exports)> list{};
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i] = exports[i].name;
        return list;
    }();
    return names;
}

HostHandler glide_export(std::string_view name) {
    // Real handlers are tried first; otherwise a listed name such as "_grTexSource@16" would match
    // the stub rule below.
    for (const GlideExport& entry : exports) {
        if (entry.name == name)
            return entry.handler;
    }
    std::size_t at = name.rfind('@');
    if (at == std::string_view::npos)
        return nullptr;
    auto bytes = sys::parse_decimal_u32(name.substr(at + 1));
    // Rejects a suffix that isn't a number, exceeds the largest stub or isn't whole words: "@16"
    // picks stubs[4], while "@13" and "@68" give nullptr. The bound also keeps the index inside
    // the array.
    if (!bytes || *bytes > largest_stub_bytes || *bytes % 4 != 0)
        return nullptr;
    return stubs[*bytes / 4];
}

} // namespace recomp
