/*
 * Builds small test scenes, draws them with the rasteriser and with the model, and compares the
 * two results. A Scene refers to its parts by index: a texture has to be added before the command
 * that uses it, and a command before its triangles. From there the same scene takes two ways,
 * through draw_scene into flush_raster, and through scene_text into the model's process, whose raw
 * output model_picture reads back. Both end as a Picture of the same layout, which
 * picture_difference reduces to a message a test can compare with "".
 */
#pragma once

// Glide scenes for the processor's drawing: built in C++, drawn through flush_raster, and written
// out for the python3 model (raster_model.py) to draw from the rules on its own.

#include "host/glide_raster/raster.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace recomp::raster_test {

// The depth a scene starts from unless it sets its own; no finite depth lies beyond it.
inline constexpr float far_away = std::numeric_limits<float>::infinity();

// Channels run from 0 to 255, not 0 to 1, so {} gives opaque white.
struct Rgba {
    float r{255}, g{255}, b{255}, a{255};
};

// sow and tow are stored as given and not multiplied by oow here; at the default oow of 1 they
// equal s and t.
inline GlideVertex vertex(float x, float y, Rgba c = {}, float oow = 1, float sow = 0,
                          float tow = 0) {
    return {x, y, c.r, c.g, c.b, c.a, oow, sow, tow};
}

// Drawing leaves a scene unchanged, so one scene can serve several scales and the model.
struct Scene {
    uint32_t width{96}; // guest pixels
    uint32_t height{64};
    uint32_t color{0};
    float depth{far_away};
    std::vector<std::shared_ptr<GlideTexture>> textures;
    std::vector<std::pair<int, RenderState>> commands; // texture index or -1, state
    std::vector<QueuedTriangle> triangles;

    int texture(std::shared_ptr<GlideTexture> made) {
        textures.push_back(std::move(made));
        return static_cast<int>(textures.size() - 1);
    }
    // The state is copied, so a caller can change its RenderState and add it again as the next
    // command. The index returned holds for this scene only.
    uint32_t command(const RenderState& state, int texture_index = -1) {
        commands.emplace_back(texture_index, state);
        return static_cast<uint32_t>(commands.size() - 1);
    }
    void triangle(uint32_t command_index, GlideVertex a, GlideVertex b, GlideVertex c) {
        triangles.push_back({command_index, {a, b, c}});
    }
};

// A level of width x height texels from a function of (x, y).
template <typename Texel>
MipLevel level(uint64_t width, uint64_t height, Texel texel) {
    // Texels go in row by row with x running fastest: in a 4 x 4 level, (1, 2) is texel 9.
    MipLevel made{{}, width, height};
    for (uint64_t y = 0; y < height; ++y) {
        for (uint64_t x = 0; x < width; ++x)
            made.texels.push_back(texel(x, y));
    }
    return made;
}

// Level 0 is the largest. An empty list is allowed and makes a texture without levels.
inline std::shared_ptr<GlideTexture> texture_of(std::vector<MipLevel> levels, float s_extent = 1,
                                                float t_extent = 1) {
    auto made = std::make_shared<GlideTexture>();
    made->levels = std::move(levels);
    made->s_extent = s_extent;
    made->t_extent = t_extent;
    return made;
}

// Both planes hold width * height values, row by row, in scaled pixels. Whether there is a picture
// at all is told by color, not by width, height or depth.
struct Picture {
    uint64_t width{0};
    uint64_t height{0};
    std::vector<uint32_t> color;
    std::vector<float> depth;
};

// The textures are shared with the scene, not copied. An index of -1 becomes a null texture; other
// indices aren't checked against the list.
inline std::vector<RasterCommand> raster_commands(const Scene& scene) {
    std::vector<RasterCommand> commands;
    for (const auto& [texture, state] : scene.commands)
        commands.push_back({texture >= 0 ? scene.textures[texture] : nullptr, state});
    return commands;
}

inline Picture draw_scene(const Scene& scene, uint64_t scale, const WorkerPool& pool = {}) {
    // Only the image grows with the scale, while vertices stay in guest pixels: 96 x 64 at scale 3
    // gives 288 x 192.
    Picture picture{scene.width * scale, scene.height * scale, {}, {}};
    picture.color.assign(picture.width * picture.height, scene.color);
    picture.depth.assign(picture.width * picture.height, scene.depth);
    // flush_raster empties the lists it is given, so it gets copies and the scene can be drawn
    // again.
    auto commands = raster_commands(scene);
    auto triangles = scene.triangles;
    flush_raster(commands, triangles, picture.color, picture.depth, pool, picture.width,
                 picture.height, scale);
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(triangles.empty());
    return picture;
}

inline std::string scene_text(const Scene& scene, uint64_t scale) {
    // Floats are written in hexadecimal ({:a}), so the model starts from exactly the same values;
    // decimal rounding could move an edge or a depth.
    std::string text = fmt::format("image {} {} {} {:#x} {:a}\n", scene.width * scale,
                                   scene.height * scale, scale, scene.color, scene.depth);
    for (const auto& texture : scene.textures) {
        text += fmt::format("texture {:a} {:a}\n", texture->s_extent, texture->t_extent);
        for (const MipLevel& level : texture->levels) {
            text += fmt::format("level {} {}", level.width, level.height);
            for (uint32_t texel : level.texels)
                text += fmt::format(" {:#x}", texel);
            text += "\n";
        }
    }
    for (const auto& [texture, s] : scene.commands) {
        // The fog table is joined by commas without spaces, which keeps it a single field of the
        // line.
        text += fmt::format("command {} fog_table=", texture);
        for (size_t i = 0; i < s.fog_table.size(); ++i)
            text += fmt::format("{}{}", i ? "," : "", s.fog_table[i]);
        // fmt prints a bool as true or false; the casts to int here and below send 0 or 1.
        auto unit = [](const CombineUnit& u) {
            return fmt::format("{},{},{},{},{}", u.function, u.factor, u.local, u.other,
                               int(u.invert));
        };
        // The model knows only the state written here, so a new RenderState field that affects
        // drawing has to be added to this line too.
        text += fmt::format(
            " clip={},{},{},{} blend_source={} blend_destination={} constant_color={:#x}"
            " cull_mode={} depth_mode={} depth_function={} alpha_test={} alpha_reference={:a}"
            " chroma_key={:#x} fog_mode={} fog_color={:#x} color_combine={} alpha_combine={}"
            " clamp_s={} clamp_t={} depth_mask={} color_mask={} chroma_enabled={} bilinear={}\n",
            s.clip.min_x, s.clip.min_y, s.clip.max_x, s.clip.max_y, s.blend_source,
            s.blend_destination, s.constant_color, s.cull_mode, s.depth_mode, s.depth_function,
            s.alpha_test, s.alpha_reference, s.chroma_key, s.fog_mode, s.fog_color,
            unit(s.color_combine), unit(s.alpha_combine), int(s.clamp_s), int(s.clamp_t),
            int(s.depth_mask), int(s.color_mask), int(s.chroma_enabled), int(s.bilinear));
    }
    for (const QueuedTriangle& t : scene.triangles) {
        text += fmt::format("triangle {}", t.command);
        for (const GlideVertex& v : t.vertices)
            text += fmt::format(" {:a} {:a} {:a} {:a} {:a} {:a} {:a} {:a} {:a}", v.x, v.y, v.r, v.g,
                                v.b, v.a, v.oow, v.sow, v.tow);
        text += "\n";
    }
    return text;
}

// The model's picture of the scene; an empty picture when the model couldn't run.
inline Picture model_picture(const Scene& scene, uint64_t scale) {
    auto folder = std::filesystem::temp_directory_path();
    // The process id and the scene's address keep test processes running side by side from using
    // each other's files.
    auto stem = fmt::format("recomp-raster-{}-{}", getpid(), reinterpret_cast<uintptr_t>(&scene));
    auto input = folder / (stem + ".scene");
    auto output = folder / (stem + ".picture");
    // The temporary stream closes at the end of this statement, so the whole scene is on disk
    // before the model starts.
    std::ofstream(input) << scene_text(scene, scale);
    std::string command =
        fmt::format("python3 {} {} < {}", RASTER_MODEL, output.string(), input.string());
    int status = std::system(command.c_str());
    Picture picture{scene.width * scale, scene.height * scale, {}, {}};
    std::ifstream in(output, std::ios::binary);
    if (status == 0 && in) {
        // The file holds all colours, then all depths, four bytes a value in the host's byte
        // order: 24576 bytes each for 96 x 64.
        size_t count = picture.width * picture.height;
        picture.color.resize(count);
        picture.depth.resize(count);
        in.read(reinterpret_cast<char*>(picture.color.data()), count * 4);
        in.read(reinterpret_cast<char*>(picture.depth.data()), count * 4);
        // A short file sets the stream's fail bit; clearing color makes a cut-off picture count as
        // none.
        if (!in)
            picture.color.clear();
    }
    // Removing a file that doesn't exist is no error, so this also works when the model wrote
    // nothing.
    std::filesystem::remove(input);
    std::filesystem::remove(output);
    return picture;
}

// Where two pictures differ: colour channels by more than the tolerance, or depth at all; "" when
// they agree.
inline std::string picture_difference(const Picture& got, const Picture& want, int tolerance) {
    if (got.color.size() != want.color.size())
        return fmt::format("{} pixels against {}", got.color.size(), want.color.size());
    size_t wrong = 0;
    std::string first;
    for (size_t i = 0; i < got.color.size(); ++i) {
        bool differs = false;
        // The top byte isn't compared.
        for (int shift : {0, 8, 16}) {
            int a = (got.color[i] >> shift) & 0xFF;
            int b = (want.color[i] >> shift) & 0xFF;
            differs |= std::abs(a - b) > tolerance;
        }
        // Depth has no tolerance. NaN is unequal even to itself, so two NaNs are matched
        // explicitly.
        bool depth_differs = got.depth[i] != want.depth[i] &&
                             !(got.depth[i] != got.depth[i] && want.depth[i] != want.depth[i]);
        // The count goes up for each differing pixel, but only the first one, while it is still 0,
        // is described.
        if ((differs || depth_differs) && wrong++ == 0)
            first = fmt::format("first at ({}, {}): {:06x} depth {} against {:06x} depth {}",
                                i % got.width, i / got.width, got.color[i], got.depth[i],
                                want.color[i], want.depth[i]);
    }
    return wrong ? fmt::format("{} pixels differ, {}", wrong, first) : "";
}

} // namespace recomp::raster_test
