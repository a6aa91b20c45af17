/*
 * Gives presentation the front picture, the buffer not being drawn, from whichever back end is
 * active: a view of the software pixels, an OpenGL texture name, or pixels read back from OpenGL.
 */
#include "host/glide/glide.h"
#include "host/glide_gl/glide_gl.h"
#include "host/mod/host_state.h"

namespace recomp {

std::optional<GlideSoftwarePicture> glide_software_picture(const HostState& host) {
    if (!host.glide || host.glide->gl)
        return std::nullopt;
    const GlideState& glide = *host.glide;
    // With current 0 this picks image 1, and with current 1 image 0.
    const auto& image = glide.images[(1 - glide.current) & 1];
    if (glide.width == 0 || image.size() < glide.width * glide.height)
        return std::nullopt;
    // The span borrows the image's storage, so it must not outlive the buffer.
    return GlideSoftwarePicture{glide.width, glide.height,
                                std::span(image).first(glide.width * glide.height)};
}

std::optional<GLuint> glide_gl_picture(const HostState& host) {
    if (!host.glide || !host.glide->gl)
        return std::nullopt;
    const GlideState& glide = *host.glide;
    return glide.gl->framebuffers[(1 - glide.current) & 1].color_texture;
}

std::optional<GlideBgraPicture> glide_front_bgra(HostState& host) {
    if (!host.glide || !host.glide->gl)
        return std::nullopt;
    GlideState& glide = *host.glide;
    return read_framebuffer_bgra(*glide.gl, 1 - glide.current);
}

} // namespace recomp
