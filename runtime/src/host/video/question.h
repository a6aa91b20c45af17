#pragma once

// A yes-or-no question asked of the player in the game window: a caption, the word-wrapped
// message and two buttons. Scripted and windowless runs take the script's answer instead.

#include "host/video/video_state.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace recomp {

struct CpuContext;

struct QuestionLine {
    float x = 0, y = 0;
    std::string text;
};

struct QuestionLayout {
    std::vector<QuestionLine> lines;
    SDL_FRect panel{};
    std::array<SDL_FRect, 2> buttons{}; // the first answer, then the second
};

// True for the first answer.
bool ask_question(CpuContext& context, std::string_view caption, std::string_view message,
                  std::string_view first, std::string_view second);

// The message wrapped at white space into lines of at most 420 pixels (a longer word stands
// alone), with the panel and buttons placed around them; the panel is centred even when it is
// taller than the screen.
QuestionLayout wrap_text(std::string_view message);

// Selected is 0 for the first button, 1 for the second.
void draw_message_panel(VideoState& video, const QuestionLayout& layout, std::string_view caption,
                        std::string_view first, std::string_view second, int selected);

bool run_question_dialog(CpuContext& context, std::string_view caption, std::string_view message,
                         std::string_view first, std::string_view second);

// Scripted runs: the box with the second button selected, as "question.png" in the script's
// output folder (OpenGL only).
void save_question_picture(CpuContext& context, std::string_view caption, std::string_view message,
                           std::string_view first, std::string_view second);

} // namespace recomp
