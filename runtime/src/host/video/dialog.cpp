#include "host/video/dialog.h"

#include "host/mod/handler.h"

namespace recomp {

std::vector<DialogUiEvent> run_dialog_ui(HostState&, const DialogView&, DialogUiState&) {
    missing_service("the in-window dialog interface");
}

void save_dialog_picture(HostState&, const DialogView&, std::string_view) {}

void end_dialog_ui(HostState&, DialogUiState&) {}

} // namespace recomp
