// Runs a dialog, the menu bar and a question in a real game window, one after the other, and says
// on standard output when each is first shown and what the player's input gave.

#include "cpu/context.h"
#include "host/mod/host_state.h"
#include "host/video/dialog.h"
#include "host/video/menu.h"
#include "host/video/modal_input.h"
#include "host/video/question.h"
#include "host/video/video.h"
#include "sys/guest_memory.h"

#include <cstdio>
#include <string>

namespace {

using namespace recomp;

// main sets this before it runs each interface, and announce() reads it from inside the present
// calls.
const char* stage = "";
std::string announced;
SDL_RenderPresent_fn real_present = nullptr;
SDL_GL_SwapWindow_fn real_swap = nullptr;

// Prints once for each stage, at the first frame presented after the stage changed; later frames
// of the same stage find it already announced. The flush is needed because standard output to a
// pipe is buffered in blocks, and a reader waiting for the line would not get it in time.
void announce() {
    if (announced == stage)
        return;
    announced = stage;
    std::printf("drawn %s\n", stage);
    std::fflush(stdout);
}

// The announcement follows the real call, so the frame has been handed over before a reader is
// told of it.
bool announcing_present(SDL_Renderer* renderer) {
    bool done = real_present(renderer);
    announce();
    return done;
}

bool announcing_swap(SDL_Window* window) {
    bool done = real_swap(window);
    announce();
    return done;
}

DialogRow button(std::string label) {
    DialogRow row;
    row.kind = DialogRowKind::ButtonRow;
    row.label = std::move(label);
    row.enabled = true;
    return row;
}

MenuItem item(std::string text, int32_t id, std::vector<MenuItem> submenu = {}) {
    MenuItem made;
    made.text = std::move(text);
    made.id = id;
    made.submenu = std::move(submenu);
    return made;
}

} // namespace

int main() {
    auto video = open_video("interface probe", {});
    if (!video) {
        std::printf("no window\n");
        return 1;
    }
    std::printf("window open with %s\n", video->gl ? "OpenGL" : "the renderer");
    std::fflush(stdout);
    HostState host = new_host_state(".");
    CpuContext context;
    context.memory = sys::reserve_guest_memory();
    context.host = &host;
    // Only the function that the back end in use presents with is replaced. The real one is saved
    // first, because the wrapper calls it.
    if (video->gl) {
        real_swap = video->gl->swap_window;
        video->gl->swap_window = announcing_swap;
    } else {
        real_present = video->sdl.SDL_RenderPresent;
        video->sdl.SDL_RenderPresent = announcing_present;
    }
    host.video = std::move(video);

    stage = "dialog";
    DialogView view{"Probe dialog", {button("First"), button("Second")}};
    show_interface_cursor(*host.video);
    DialogUiState state;
    // One call can return several events. All of them are printed, even after the Activate or
    // Cancel that ends the loop.
    for (bool ended = false; !ended;) {
        for (const DialogUiEvent& event : run_dialog_ui(context, view, state)) {
            std::printf("dialog event %u row %llu\n", static_cast<unsigned>(event.kind),
                        static_cast<unsigned long long>(event.row));
            ended = ended || event.kind == DialogUiEventKind::Activate ||
                    event.kind == DialogUiEventKind::Cancel;
        }
        std::fflush(stdout);
    }
    end_dialog_ui(context, state);

    stage = "menu";
    // "File" only opens its submenu; the ids printed below tell the items apart, such as 11 for
    // "Save".
    std::vector<MenuItem> items{item("File", 0, {item("Open", 10), item("Save", 11)}),
                                item("Quit", -1)};
    auto [chosen, id] = run_window_menu(context, items);
    std::printf("menu %d %d\n", chosen ? 1 : 0, id);
    std::fflush(stdout);

    stage = "question";
    bool answer = ask_question(context, "Probe question", "Is this the answer?", "Yes", "No");
    std::printf("answer %s\n", answer ? "yes" : "no");
    std::fflush(stdout);
    return 0;
}
