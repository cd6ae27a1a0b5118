#pragma once
// PNG pictures of the reference host's framebuffer and textures, for looking
// at what was drawn. Each function gives false when the file cannot be
// written, and then leaves no file at the path (see OutputFile).
#include <string>

#include "host/lib/host_render_texture.h"
#include "host/lib/output_file.h"
#include "host/lib/software_rasteriser.h"

namespace qx::host {

// width x height pixels of the rasteriser's format, row 0 at the top.
bool WritePng(const std::string& path, const u32* pixels, u32 width, u32 height);
bool WritePng(const std::string& path, const SoftwareRasteriser& framebuffer);
bool WritePng(const std::string& path, const HostTexture& texture);
// The alpha channel alone, as grey (glyph pages keep their coverage there).
bool WriteAlphaPng(const std::string& path, const HostTexture& texture);

// Into a created output file, which it commits; false with file.Error() set
// (or the file untouched for an empty picture).
bool WritePng(OutputFile& file, const SoftwareRasteriser& framebuffer);

}  // namespace qx::host
