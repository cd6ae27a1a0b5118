#pragma once
// FreeType on its own, as the tests' source of truth for advances, kerning
// and glyph boxes of a face at a pixel size.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

namespace qx::test {

class FreeTypeFace {
public:
    struct Box {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // y down, x2/y2 one past the last pixel
    };

    FreeTypeFace(const std::string& bytes, unsigned pixels, bool hinting)
        : load_flags_(hinting ? FT_LOAD_DEFAULT : FT_LOAD_NO_HINTING) {
        FT_Init_FreeType(&library_);
        FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), 0, &face_);
        if (face_) FT_Set_Pixel_Sizes(face_, pixels, pixels);
    }
    ~FreeTypeFace() {
        if (face_) FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    bool ok() const { return face_ != nullptr; }
    bool HasKerning() const { return FT_HAS_KERNING(face_); }

    double Advance(unsigned long code_point) {
        FT_Load_Char(face_, code_point, load_flags_);
        return face_->glyph->advance.x / 64.0;
    }

    double Kerning(unsigned long first, unsigned long second) {
        FT_Vector delta{};
        FT_Get_Kerning(face_, FT_Get_Char_Index(face_, first), FT_Get_Char_Index(face_, second),
                       FT_KERNING_DEFAULT, &delta);
        return delta.x / 64.0;
    }

    // The covered pixels of the glyph as FreeType renders it.
    Box RenderedBox(unsigned long code_point) {
        FT_Load_Char(face_, code_point, load_flags_ | FT_LOAD_RENDER);
        const FT_GlyphSlot slot = face_->glyph;
        Box box;
        box.x1 = slot->bitmap_left;
        box.y1 = -slot->bitmap_top;
        box.x2 = box.x1 + static_cast<int>(slot->bitmap.width);
        box.y2 = box.y1 + static_cast<int>(slot->bitmap.rows);
        return box;
    }

private:
    FT_Int32 load_flags_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace qx::test
