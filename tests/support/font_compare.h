#pragma once

// Compares the glyphs of a font program with those of its subset through
// FreeType, the rasteriser MuPDF and poppler both draw with.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quirewell::test {

class FreeTypeFace {
public:
    explicit FreeTypeFace(const std::vector<unsigned char>& bytes) : bytes_(bytes) {
        if (FT_Init_FreeType(&library_) != 0) return;
        if (FT_New_Memory_Face(library_, bytes_.data(), FT_Long(bytes_.size()), 0, &face_) != 0)
            face_ = nullptr;
    }
    ~FreeTypeFace() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    FT_Face get() const { return face_; }
    explicit operator bool() const { return face_ != nullptr; }

    // The glyph as an unscaled outline and as a bitmap at 37 pixels hinted by
    // the font's own instructions, flattened to bytes for comparison ("" when
    // it does not load). FreeType's autohinter is left out: it measures the
    // whole font (the heights of 'o' and 'x'), so removing glyphs moves the
    // pixels of others, and the PDF renderers draw without it.
    std::string glyph_image(unsigned gid) const {
        std::string image;
        if (FT_Load_Glyph(face_, gid, FT_LOAD_NO_SCALE) != 0) return "";
        const FT_Outline& o = face_->glyph->outline;
        image.append(reinterpret_cast<const char*>(o.points), sizeof(FT_Vector) * o.n_points);
        image.append(reinterpret_cast<const char*>(o.tags), o.n_points);
        image.append(reinterpret_cast<const char*>(o.contours), sizeof(short) * o.n_contours);
        image += "|";
        if (FT_Set_Pixel_Sizes(face_, 0, 37) != 0 ||
            FT_Load_Glyph(face_, gid, FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT) != 0)
            return "";
        const FT_Bitmap& b = face_->glyph->bitmap;
        image += std::to_string(b.rows) + "x" + std::to_string(b.width) + "@" +
                 std::to_string(face_->glyph->bitmap_left) + "," + std::to_string(face_->glyph->bitmap_top);
        for (unsigned row = 0; row < b.rows; ++row)
            image.append(reinterpret_cast<const char*>(b.buffer + row * b.pitch), b.width);
        return image;
    }

    // Whether the glyph draws nothing.
    bool glyph_empty(unsigned gid) const {
        if (FT_Load_Glyph(face_, gid, FT_LOAD_NO_SCALE) != 0) return true;
        return face_->glyph->outline.n_points == 0;
    }

    // The glyphs a TrueType composite glyph is built from, at every depth.
    void add_components(unsigned gid, std::set<unsigned>& into) const {
        if (FT_Load_Glyph(face_, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE) != 0) return;
        if (face_->glyph->format != FT_GLYPH_FORMAT_COMPOSITE) return;
        std::vector<unsigned> parts;
        for (FT_UInt i = 0; i < face_->glyph->num_subglyphs; ++i) {
            FT_Int index, arg1, arg2;
            FT_UInt flags;
            FT_Matrix transform;
            if (FT_Get_SubGlyph_Info(face_->glyph, i, &index, &flags, &arg1, &arg2, &transform) == 0)
                parts.push_back(unsigned(index));
        }
        for (unsigned part : parts)
            if (into.insert(part).second) add_components(part, into);
    }

    // Every (charmap, code, glyph) triple for codes below `limit`, so two
    // fonts' character maps can be compared.
    std::vector<std::string> char_map(unsigned limit = 0x10000) const {
        std::vector<std::string> entries;
        for (int i = 0; i < face_->num_charmaps; ++i) {
            FT_CharMap cm = face_->charmaps[i];
            if (FT_Set_Charmap(face_, cm) != 0) continue;
            const std::string prefix = std::to_string(cm->platform_id) + "/" +
                                       std::to_string(cm->encoding_id) + "/" +
                                       std::to_string(int(cm->encoding)) + ":";
            for (unsigned code = 0; code < limit; ++code)
                if (FT_UInt gid = FT_Get_Char_Index(face_, code))
                    entries.push_back(prefix + std::to_string(code) + "=" + std::to_string(gid));
        }
        return entries;
    }

private:
    std::vector<unsigned char> bytes_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace quirewell::test
