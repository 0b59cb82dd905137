#include "misc/vfb/FontRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>
#include <vector>

#include "core/Exception.h"
#include "utils/String.h"

namespace {

// The size of a user-interface caption font: 13 px glyphs on a 16 px line or so.
constexpr int PIXEL_SIZE = 13;

}  // namespace

struct FontRenderer::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int ascender = 0;  ///< pixels above the baseline
    int height = 0;    ///< line height in pixels

    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

FontRenderer::FontRenderer() : face(std::make_unique<Face>()) {
    const char* path = RARAZO_STAMP_FONT;
    if (FT_Init_FreeType(&face->library) != 0 ||
        FT_New_Face(face->library, path, 0, &face->face) != 0 ||
        FT_Set_Pixel_Sizes(face->face, 0, PIXEL_SIZE) != 0) {
        throw Exception::FileAccess(path);
    }
    const FT_Size_Metrics& m = face->face->size->metrics;
    face->ascender = int((m.ascender + 63) >> 6);
    face->height = face->ascender + int((-m.descender + 63) >> 6);
}

FontRenderer::~FontRenderer() = default;

int FontRenderer::lineHeight() const { return face->height; }

Pixel FontRenderer::render(const std::string& text, Rarazo::Bitmap<float>& target, Pixel position) {
    std::lock_guard<std::mutex> guard(lock);
    if (text.empty()) return position;
    const std::wstring wide = String::ascii2unicode(text);

    // Measure: the advance widths of the glyphs by one line.
    int width = 0;
    for (wchar_t ch : wide) {
        if (FT_Load_Char(face->face, FT_ULong(ch), FT_LOAD_DEFAULT) == 0) {
            width += int((face->face->glyph->advance.x + 63) >> 6);
        }
    }
    const int w = std::clamp(width, 0, std::max(target.width() - position.x, 0));
    const int h = std::clamp(face->height, 0, std::max(target.height() - position.y, 0));
    if (w == 0 || h == 0) return Pixel(position.x + w, position.y + h);

    // Ink coverage of the clipped extent, then black on white.
    std::vector<unsigned char> coverage(std::size_t(w) * std::size_t(h), 0);
    int pen = 0;
    for (wchar_t ch : wide) {
        if (FT_Load_Char(face->face, FT_ULong(ch), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        for (unsigned row = 0; row < bm.rows; ++row) {
            const int y = face->ascender - g->bitmap_top + int(row);
            if (y < 0 || y >= h) continue;
            for (unsigned col = 0; col < bm.width; ++col) {
                const int x = pen + g->bitmap_left + int(col);
                if (x < 0 || x >= w) continue;
                unsigned char& c = coverage[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                c = std::max(c, bm.buffer[std::ptrdiff_t(row) * bm.pitch + col]);
            }
        }
        pen += int((g->advance.x + 63) >> 6);
        if (pen >= w) break;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int red = 255 - coverage[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            target(position.x + x, position.y + y) = float(red) * 0.003921569f;
        }
    }
    return Pixel(position.x + w, position.y + h);
}
