#pragma once
// The reference host's texture: a named w x h image of 32-bit pixels (the
// rasteriser's format, red in the low byte) in host memory. Reference-counted
// like every host texture; the renderer that made it keeps a plain list of the
// textures alive, which each texture leaves when it is destroyed.
#include <string>
#include <vector>

#include "host/lib/software_rasteriser.h"
#include "render/texture.h"

namespace qx::host {

class HostRenderer;

class HostTexture final : public render::Texture {
public:
    explicit HostTexture(std::string texture_name, HostRenderer* owner = nullptr);
    ~HostTexture() override;

    TextureView View() const { return {pixels.empty() ? nullptr : pixels.data(), width, height}; }

    std::string name;
    u32 width = 0;
    u32 height = 0;
    std::vector<u32> pixels;  // width x height, row by row

private:
    friend class HostRenderer;
    HostRenderer* owner_;  // null once the renderer is gone
};

}  // namespace qx::host
