/*
 * Turns drawing calls into a list of CanvasOperation values and plays such a list back onto
 * another canvas in the same order. Recording and replay must agree on which rect fields carry a
 * call's numbers, since the one struct serves every kind.
 */
#include "host/launcher/launcher_canvas.h"

namespace recomp {

void RecordingCanvas::fill_rect(LauncherRect rect, LauncherColor color) {
    operations.push_back({CanvasOperation::Kind::Fill, rect, color, {}});
}

void RecordingCanvas::outline_rect(LauncherRect rect, LauncherColor color) {
    operations.push_back({CanvasOperation::Kind::Outline, rect, color, {}});
}

void RecordingCanvas::debug_text(float x, float y, std::string const& bytes, LauncherColor color) {
    // Width and height stay zero, so two recordings of the same calls compare equal field by
    // field.
    operations.push_back({CanvasOperation::Kind::Text, {x, y, 0, 0}, color, bytes});
}

void RecordingCanvas::set_render_scale(float scale) {
    // The scale is stored in both x and y, but replay reads x alone.
    operations.push_back({CanvasOperation::Kind::Scale, {scale, scale, 0, 0}, {}, {}});
}

void RecordingCanvas::present() {
    operations.push_back({CanvasOperation::Kind::Present, {}, {}, {}});
}

void replay_operations(std::vector<CanvasOperation> const& operations, LauncherCanvas& canvas) {
    // Order matters: later operations paint over earlier ones, and a scale affects what follows
    // it.
    for (auto const& operation : operations) {
        switch (operation.kind) {
        case CanvasOperation::Kind::Fill:
            canvas.fill_rect(operation.rect, operation.color);
            break;
        case CanvasOperation::Kind::Outline:
            canvas.outline_rect(operation.rect, operation.color);
            break;
        case CanvasOperation::Kind::Text:
            canvas.debug_text(operation.rect.x, operation.rect.y, operation.text, operation.color);
            break;
        case CanvasOperation::Kind::Scale:
            canvas.set_render_scale(operation.rect.x);
            break;
        case CanvasOperation::Kind::Present:
            canvas.present();
            break;
        }
    }
}

} // namespace recomp
