#include "host/lib/host_render_png.h"

#include <cerrno>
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

namespace {

// The encoder hands its output over in pieces and does not look at what
// became of them: the file remembers a failed write and refuses to commit.
void WriteToFile(void* context, void* data, int size) {
    static_cast<OutputFile*>(context)->Write(data, static_cast<size_t>(size));
}

// channels bytes per pixel, rows of width * channels bytes.
bool EncodeInto(OutputFile& file, const void* pixels, u32 width, u32 height, int channels) {
    if (!pixels || width == 0 || height == 0) return false;
    const int stride = static_cast<int>(width) * channels;
    if (!stbi_write_png_to_func(&WriteToFile, &file, static_cast<int>(width),
                                static_cast<int>(height), channels, pixels, stride)) {
        return file.Abandon("encode", ENOMEM);  // the encoder's buffer could not be had
    }
    return file.Commit();
}

bool EncodeTo(const std::string& path, const void* pixels, u32 width, u32 height, int channels) {
    if (!pixels || width == 0 || height == 0) return false;
    OutputFile file;
    return file.Create(path) && EncodeInto(file, pixels, width, height, channels);
}

}  // namespace

bool WritePng(const std::string& path, const u32* pixels, u32 width, u32 height) {
    // The pixels' bytes already lie R, G, B, A in memory.
    return EncodeTo(path, pixels, width, height, 4);
}

bool WritePng(const std::string& path, const SoftwareRasteriser& framebuffer) {
    return WritePng(path, framebuffer.pixels().data(), framebuffer.width(), framebuffer.height());
}

bool WritePng(const std::string& path, const HostTexture& texture) {
    return WritePng(path, texture.pixels.data(), texture.width, texture.height);
}

bool WriteAlphaPng(const std::string& path, const HostTexture& texture) {
    if (texture.pixels.empty() || texture.width == 0 || texture.height == 0) return false;
    std::vector<u8> grey(texture.pixels.size());
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = AlphaOf(texture.pixels[i]);
    return EncodeTo(path, grey.data(), texture.width, texture.height, 1);
}

bool WritePng(OutputFile& file, const SoftwareRasteriser& framebuffer) {
    return EncodeInto(file, framebuffer.pixels().data(), framebuffer.width(), framebuffer.height(),
                      4);
}

}  // namespace qx::host
