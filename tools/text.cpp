// Lettering from a TrueType font: soft-edged text for the pictures and a
// monochrome bitmap font for the game's text.
#include "assetgen.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>

namespace {

// Started by the first load_face call and then shared by both faces.
FT_Library library = nullptr;
std::string fontfiles[2];
// Faces are cached here by load_face, so each font file is read only once. Calling set_font_files
// after a face is opened does not change that face.
FT_Face faces[2] = {nullptr, nullptr};

// set_font_files must have named the file before a face is first requested. Any FreeType failure,
// in starting the library or in opening the file, goes to fail.
FT_Face load_face(face which)
{
    int i = static_cast<int>(which);
    if (faces[i])
        return faces[i];
    if (!library && FT_Init_FreeType(&library) != 0)
        fail("cannot start FreeType");
    if (FT_New_Face(library, fontfiles[i].c_str(), 0, &faces[i]) != 0)
        fail("cannot read the font " + fontfiles[i]);
    return faces[i];
}

void set_size(FT_Face f, int width, int height)
{
    if (FT_Set_Pixel_Sizes(f, width, height) != 0)
        fail("the font cannot be set to the size asked for");
}

// Glyph ink copied out of FreeType's slot, at its place on the line.
struct placedglyph {
    // Pixel offsets from the pen origin on the baseline, with top negative above it. w and h are 0
    // for blank glyphs such as the space.
    int left, top, w, h;
    std::vector<unsigned char> ink;  // 0-255
};

}  // namespace

void set_font_files(const std::string &sans, const std::string &bold)
{
    fontfiles[static_cast<int>(face::sans)] = sans;
    fontfiles[static_cast<int>(face::bold)] = bold;
}

coverage text(const std::string &s, const textstyle &style)
{
    FT_Face f = load_face(style.typeface);
    // A style width of 0 gives square pixel sizes, using the height for both.
    set_size(f, style.width ? style.width : style.height, style.height);
    std::vector<placedglyph> glyphs;
    // In 26.6, an advance of 640 is 10 pixels, and pen >> 6 keeps the whole pixels.
    long pen = 0;  // 26.6 fixed point
    FT_UInt previous = 0;
    for (unsigned char ch : s) {
        FT_UInt index = FT_Get_Char_Index(f, ch);
        // previous is still 0 before the first glyph, so kerning starts with the second.
        if (previous && FT_HAS_KERNING(f)) {
            FT_Vector kern;
            FT_Get_Kerning(f, previous, index, FT_KERNING_DEFAULT, &kern);
            pen += kern.x;
        }
        if (FT_Load_Glyph(f, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
            fail(std::string("the font has no glyph for '") + static_cast<char>(ch) + "'");
        FT_GlyphSlot g = f->glyph;
        // Negating bitmap_top turns FreeType's rise above the baseline into a downward row: a
        // glyph rising 9 pixels starts at row -9.
        placedglyph p{static_cast<int>(pen >> 6) + g->bitmap_left,
                      -g->bitmap_top,
                      static_cast<int>(g->bitmap.width),
                      static_cast<int>(g->bitmap.rows),
                      {}};
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++)
                p.ink.push_back(g->bitmap.buffer[y * g->bitmap.pitch + x]);
        glyphs.push_back(std::move(p));
        // tracking is in whole pixels; multiplying by 64 puts it in 26.6, so tracking 1 adds one
        // pixel after every glyph.
        pen += g->advance.x + style.tracking * 64;
        previous = index;
    }
    // The box covers only glyphs with ink. The final advance is not added, so trailing spaces add
    // no width.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (const placedglyph &p : glyphs) {
        if (p.w == 0 || p.h == 0)
            continue;
        x0 = std::min(x0, p.left);
        y0 = std::min(y0, p.top);
        x1 = std::max(x1, p.left + p.w);
        y1 = std::max(y1, p.top + p.h);
    }
    // With no inked glyph, as for an empty string or only spaces, x0 stays at INT_MAX and a 1x1
    // coverage is returned.
    if (x0 > x1)
        return coverage(1, 1);
    coverage out(x1 - x0, y1 - y0);
    for (const placedglyph &p : glyphs)
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++) {
                float &v = out.ref(p.left - x0 + x, p.top - y0 + y);
                // Overlapping glyphs keep the larger coverage instead of adding, so values stay
                // within 0 to 1.
                v = std::max(v, p.ink[y * p.w + x] / 255.0f);
            }
    return out;
}

coverage centred_text(const std::string &s, const textstyle &style, int w, int h, int dx, int dy)
{
    coverage t = text(s, style);
    // Integer halving rounds toward zero: a 37-wide text in a 100-wide area is offset 31, plus dx.
    return place(t, w, h, (w - t.w) / 2 + dx, (h - t.h) / 2 + dy);
}

BITMAP *font_grid(face typeface, int pixelsize, int cellheight, int baseline, int maxadvance, PALETTE pal)
{
    constexpr int first = ' ', last = '~', perrow = 16;
    // Palette indexes: 1 for glyph pixels, 255 for the separator lines, and 0 for cell
    // backgrounds.
    constexpr int ink = 1, frame = 255;
    FT_Face f = load_face(typeface);
    set_size(f, pixelsize, pixelsize);

    struct cell {
        int advance, left, top, w, h, pitch;
        std::vector<unsigned char> bits;
    };
    std::vector<cell> cells;
    // Rounds a 26.6 value to the nearest pixel: 600 gives (600 + 32) >> 6 = 9, and 608 gives 10.
    auto advance = [](FT_GlyphSlot g) { return static_cast<int>((g->advance.x + 32) >> 6); };
    for (int ch = first; ch <= last; ch++) {
        if (FT_Load_Char(f, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
            fail("the font has no glyph for a printable character");
        // Letters too wide for the step are drawn narrower, not cut off.
        for (int width = pixelsize - 1; advance(f->glyph) > maxadvance && width > 0; width--) {
            // Narrows the glyph one pixel at a time at full height and reloads it. This stops once
            // the rounded advance fits maxadvance or the width has reached 1.
            set_size(f, width, pixelsize);
            if (FT_Load_Char(f, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
                fail("the font has no glyph for a printable character");
        }
        // The size stays set on the face, so the square size must be restored before the next
        // character.
        set_size(f, pixelsize, pixelsize);
        FT_GlyphSlot g = f->glyph;
        // The advance is at least 1, so a glyph with no advance still gets a one-column cell.
        cell c{std::max(1, advance(g)),
               g->bitmap_left,
               g->bitmap_top,
               static_cast<int>(g->bitmap.width),
               static_cast<int>(g->bitmap.rows),
               g->bitmap.pitch,
               {}};
        // Monochrome rows hold one bit per pixel, highest bit first, with pitch bytes per row.
        c.bits.assign(g->bitmap.buffer, g->bitmap.buffer + c.h * std::abs(c.pitch));
        cells.push_back(std::move(c));
    }

    int rows = (static_cast<int>(cells.size()) + perrow - 1) / perrow;
    int width = 0;
    for (int r = 0; r < rows; r++) {
        // Each row starts with a separator column and has one after every cell; the grid takes the
        // widest row.
        int w = 1;
        for (int i = r * perrow; i < std::min<int>((r + 1) * perrow, cells.size()); i++)
            w += cells[i].advance + 1;
        width = std::max(width, w);
    }
    // There is a one-pixel separator line above each row and below the last: cellheight 12 gives 1
    // + 6 * 13 = 79 pixels.
    BITMAP *grid = create_bitmap_ex(8, width, 1 + rows * (cellheight + 1));
    if (!grid)
        fail("out of memory for the font grid");
    clear_to_color(grid, frame);
    for (int r = 0; r < rows; r++) {
        int x = 1, y = 1 + r * (cellheight + 1);
        for (int i = r * perrow; i < std::min<int>((r + 1) * perrow, cells.size()); i++) {
            const cell &c = cells[i];
            rectfill(grid, x, y, x + c.advance - 1, y + cellheight - 1, 0);
            for (int gy = 0; gy < c.h; gy++)
                for (int gx = 0; gx < c.w; gx++) {
                    // For example, gx 10 reads byte 1 of the row with mask 0x20.
                    bool on = c.bits[gy * c.pitch + gx / 8] & (0x80 >> (gx % 8));
                    // bitmap_top is the rise above the baseline: a baseline of 10 and a top of 8
                    // put the glyph's first row on cell row 2.
                    int px = c.left + gx, py = baseline - c.top + gy;
                    // Ink outside the cell is dropped, such as pixels left of a negative
                    // bitmap_left or below cellheight.
                    if (on && px >= 0 && px < c.advance && py >= 0 && py < cellheight)
                        putpixel(grid, x + px, y + py, ink);
                }
            x += c.advance + 1;
        }
    }
    // Allegro palette components run from 0 to 63. Ink becomes white and the separators yellow;
    // every other index is black.
    for (int i = 0; i < PAL_SIZE; i++)
        pal[i] = RGB{0, 0, 0, 0};
    pal[ink] = RGB{63, 63, 63, 0};
    pal[frame] = RGB{63, 63, 0, 0};
    return grid;
}
