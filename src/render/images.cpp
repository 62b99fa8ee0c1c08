// Tiles and images drawn to a size: the one tile table by cell code, the
// tiles scaled once to every size they are drawn at, and images stretched to
// a fixed place.
#include "render.h"

#include <iterator>

namespace {

// The one tile table, by cell code; a code past its end or with no entry
// draws nothing, so the background shows through.
BITMAP *const *const tiles[] = {
    nullptr,                                                  // 0: empty
    &box_o,  &box_r, &box_b, &box_c, &box_m, &box_y, &box_g,  // 1-7: the pieces
    nullptr,                                                  // 8
    &wall_1,                                                  // 9: walls and floor
};
constexpr int tilecodes = static_cast<int>(std::size(tiles));

// Every size a tile is drawn at: the grid, the preview, the title's backdrop.
constexpr int cellsizes[] = {gridcell, previewcell, backdropcell};
constexpr int cellsizecount = static_cast<int>(std::size(cellsizes));

// A tile stretched once, by the same library call that drawing it would
// make, so that its pixels are the same. A tile without a pixel of the mask
// colour is drawn with a plain blit, which gives the same pixels again.
struct scaledtile {
    BITMAP *image = nullptr;
    bool opaque = false;
};
scaledtile scaledtiles[tilecodes][cellsizecount];
scaledtile scaledborder;

// The source's top-left sw x sh pixels at size x size; none without memory.
scaledtile scale(BITMAP *source, int sw, int sh, int size)
{
    scaledtile t;
    if (!source || !(t.image = create_bitmap(size, size)))
        return t;
    clear_to_color(t.image, bitmap_mask_color(t.image));
    masked_stretch_blit(source, t.image, 0, 0, sw, sh, 0, 0, size, size);
    t.opaque = !has_mask_pixel(t.image);
    return t;
}

void release(scaledtile &t)
{
    if (t.image)
        destroy_bitmap(t.image);
    t = scaledtile();
}

void draw_scaledtile(const scaledtile &t, BITMAP *target, int x, int y)
{
    if (t.opaque)
        blit(t.image, target, 0, 0, x, y, t.image->w, t.image->h);
    else
        masked_blit(t.image, target, 0, 0, x, y, t.image->w, t.image->h);
}

}  // namespace

bool has_mask_pixel(BITMAP *b)
{
    int mask = bitmap_mask_color(b);
    for (int row = 0; row < b->h; row++)
        for (int x = 0; x < b->w; x++)
            if (getpixel(b, x, row) == mask)
                return true;
    return false;
}

BITMAP *tile_for(int code)
{
    if (code < 0 || code >= tilecodes || !tiles[code])
        return nullptr;
    return *tiles[code];
}

void scale_tiles()
{
    for (int code = 0; code < tilecodes; code++)
        for (int s = 0; s < cellsizecount; s++) {
            release(scaledtiles[code][s]);
            scaledtiles[code][s] = scale(tile_for(code), tilesize, tilesize, cellsizes[s]);
        }
    release(scaledborder);
    if (black)
        scaledborder = scale(black, black->w, black->h, bordertile);
}

// Tiles are drawn from their top-left 32 x 32 pixels; at a size nothing was
// scaled for, or without memory for a scaled copy, they are stretched here.
void draw_cell(BITMAP *target, int code, int left, int top, int size)
{
    BITMAP *tile = tile_for(code);
    if (!tile || size <= 0)
        return;
    for (int s = 0; s < cellsizecount; s++)
        if (cellsizes[s] == size && scaledtiles[code][s].image) {
            draw_scaledtile(scaledtiles[code][s], target, left, top);
            return;
        }
    masked_stretch_blit(tile, target, 0, 0, tilesize, tilesize, left, top, size, size);
}

void draw_border_tile(int left, int top)
{
    if (scaledborder.image)
        draw_scaledtile(scaledborder, buffer, left, top);
    else
        draw_scaled(black, buffer, left, top, bordertile, bordertile);
}

void draw_scaled(BITMAP *image, BITMAP *target, int left, int top, int w, int h)
{
    if (!image || w <= 0 || h <= 0)
        return;
    masked_stretch_blit(image, target, 0, 0, image->w, image->h, left, top, w, h);
}

void draw_placed(const placedimage &p, int top) { draw_scaled(*p.image, buffer, p.x, top, p.w, p.h); }
