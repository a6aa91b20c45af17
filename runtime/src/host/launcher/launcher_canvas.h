#pragma once

#include "host/launcher/launcher_theme.h"

#include <string>
#include <vector>

// What the launcher's drawing needs of a surface: SDL's renderer in the window, or a recording
// that keeps every operation for tests and benchmarks.
namespace recomp {

struct LauncherRect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;

    bool operator==(LauncherRect const&) const = default;
};

class LauncherCanvas {
public:
    virtual ~LauncherCanvas() = default;
    virtual void fill_rect(LauncherRect rect, LauncherColor color) = 0;
    virtual void outline_rect(LauncherRect rect, LauncherColor color) = 0;
    // Bytes of the 8 x 8 debug font, one glyph each.
    virtual void debug_text(float x, float y, std::string const& bytes, LauncherColor color) = 0;
    virtual void set_render_scale(float scale) = 0;
    virtual void present() = 0;
};

struct CanvasOperation {
    enum class Kind { Fill, Outline, Text, Scale, Present };
    Kind kind = Kind::Fill;
    LauncherRect rect; // the rect; for text its x and y; for a scale, x
    LauncherColor color;
    std::string text;

    bool operator==(CanvasOperation const&) const = default;
};

class RecordingCanvas final : public LauncherCanvas {
public:
    void fill_rect(LauncherRect rect, LauncherColor color) override;
    void outline_rect(LauncherRect rect, LauncherColor color) override;
    void debug_text(float x, float y, std::string const& bytes, LauncherColor color) override;
    void set_render_scale(float scale) override;
    void present() override;

    std::vector<CanvasOperation> operations;
};

// Plays recorded operations onto another canvas.
void replay_operations(std::vector<CanvasOperation> const& operations, LauncherCanvas& canvas);

} // namespace recomp
