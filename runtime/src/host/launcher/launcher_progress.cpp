/*
 * Shows how far a long job has come, drawing a whole frame at each new percentage.
 */
#include "host/launcher/launcher_progress.h"

#include "host/launcher/launcher_draw.h"

#include <fmt/format.h>

namespace recomp {

void draw_progress_screen(LauncherProgress& progress, std::uint64_t done, std::uint64_t total) {
    // A total of 0 counts as 1, which avoids a division by zero. The result is rounded down: 1 of
    // 3 is 33.
    std::uint64_t percent = done * 100 / (total == 0 ? 1 : total);
    // last_percent starts at the largest value, so the first call draws even at 0%.
    if (percent == progress.last_percent)
        return;
    progress.last_percent = percent;
    // The job runs on this thread, so clicks and keys meanwhile would otherwise act afterwards.
    if (progress.drop_events)
        progress.drop_events();
    auto& canvas = *progress.canvas;
    auto const& theme = current_launcher_theme();
    draw_launcher_background(canvas, theme);
    draw_title_bar(canvas, theme, progress.program->title, progress.program->version);
    std::string text = fmt::format("{}: {}%", progress.label, percent);
    draw_launcher_text(canvas, centred_x(text), 108, text, theme.text);
    canvas.fill_rect({12, 124, 296, 10}, theme.panel);
    // At 25% the bar is 74 of 296 wide.
    canvas.fill_rect({12, 124, static_cast<float>(percent) * 296 / 100, 10}, theme.border);
    canvas.present();
}

} // namespace recomp
