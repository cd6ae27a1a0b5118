/*
 * Names a texture and, when it is destroyed, has its renderer forget it, unless the renderer went
 * first.
 */
#include "host/lib/host_render_texture.h"

#include <utility>

#include "host/lib/host_renderer.h"

namespace qx::host {

HostTexture::HostTexture(std::string texture_name, HostRenderer* owner)
    : name(std::move(texture_name)), owner_(owner) {}

HostTexture::~HostTexture() {
    if (owner_) owner_->ForgetTexture(this);
}

}  // namespace qx::host
