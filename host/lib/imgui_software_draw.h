#pragma once
// Dear ImGui's draw data rasterised by the host's software rasteriser: every
// command's triangles, textured with the font atlas, alpha-blended and
// clipped to the command's rectangle, over whatever the framebuffer holds.
#include "host/lib/software_rasteriser.h"

struct ImDrawData;
struct ImGuiIO;

namespace qx::host {

// The font atlas of the io's fonts in the rasteriser's pixel format. It is
// built here if it was not; the atlas keeps the pixels.
TextureView ImGuiFontAtlas(ImGuiIO& io);

// Draws the draw data of a finished ImGui frame; font_atlas is sampled for
// every command (the host's ImGui frames hold no other texture).
void DrawImGuiData(const ImDrawData& draw_data, const TextureView& font_atlas,
                   SoftwareRasteriser& framebuffer);

}  // namespace qx::host
