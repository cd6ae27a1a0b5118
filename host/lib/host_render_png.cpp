/*
 * Writes pixel images to PNG files through stb_image_write. The framebuffer and texture forms of
 * WritePng pass their pixels to the form that takes a plain pointer, which does the writing.
 * WriteAlphaPng builds a one-channel image of its own first. Images without pixels are refused
 * before the library is called.
 */
#include "host/lib/host_render_png.h"

#include <vector>

// The writer's functions stay private to this file.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace qx::host {

// pixels must hold width * height values with no gap between rows: the row stride is width * 4
// bytes, 2,048 for a width of 512.
bool WritePng(const std::string& path, const u32* pixels, u32 width, u32 height) {
    // The sizes are tested as well as the pointer, since data() of an empty vector may be
    // non-null.
    if (!pixels || width == 0 || height == 0) return false;
    // The pixels' bytes already lie R, G, B, A in memory.
    return stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 4, pixels,
                          static_cast<int>(width * 4)) != 0;
}

bool WritePng(const std::string& path, const SoftwareRasteriser& framebuffer) {
    return WritePng(path, framebuffer.pixels().data(), framebuffer.width(), framebuffer.height());
}

bool WritePng(const std::string& path, const HostTexture& texture) {
    return WritePng(path, texture.pixels.data(), texture.width, texture.height);
}

bool WriteAlphaPng(const std::string& path, const HostTexture& texture) {
    if (texture.pixels.empty() || texture.width == 0 || texture.height == 0) return false;
    // One byte per pixel, so the row stride passed below is the width itself.
    std::vector<u8> grey(texture.pixels.size());
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = AlphaOf(texture.pixels[i]);
    return stbi_write_png(path.c_str(), static_cast<int>(texture.width),
                          static_cast<int>(texture.height), 1, grey.data(),
                          static_cast<int>(texture.width)) != 0;
}

}  // namespace qx::host
