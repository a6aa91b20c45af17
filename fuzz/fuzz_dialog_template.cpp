// The dialog template reader over arbitrary classic and extended templates, then the control
// model and the view made from what it read.
#include "planted_resource.h"

#include "host/dialog_box/dialog_template.h"
#include "host/dialog_box/dialog_view.h"
#include "host/mod/host_state.h"
#include "host/user32/resource.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    using namespace recomp;
    CpuContext& context = fuzzing::plant(rt_dialog, data, size);
    auto dialog = parse_dialog_template(context, 1);
    if (!dialog)
        return 0;
    OpenDialog open;
    open.title = dialog->title;
    open.controls = build_dialog_controls(*context.host, dialog->items);
    (void)build_dialog_view(open);
    return 0;
}
