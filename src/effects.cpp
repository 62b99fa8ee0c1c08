// The falling-pieces backdrop of the title screen: a hundred small pieces
// drifting down a band at each side of the screen.
#include "kubiral.h"

#include <cstdlib>

backpiece backpieces[backpiececount];

namespace {

constexpr int bandwidth = 250;        // xpos is 0-249 within a band
constexpr int rightband = 720;        // where the right band begins
constexpr int scatterspan = screenh;  // the first tops are spread over this many pixels...
constexpr int scatterabove = 1000;    // ...starting this far above the screen
constexpr int fallstep = 3;           // pixels per frame
constexpr int lastdrawn = 760;        // a piece whose top passes this starts again
constexpr int restarttop = -60;       // where it starts again
constexpr signed char backcell = 20;  // pixels per cell of a backdrop piece
constexpr signed char lastpiececode = 7;  // codes 1-7 are piece cells; the rest draw nothing here

enum : unsigned char { side_right, side_left };

}  // namespace

void initialize_pieces()
{
    reseed();
    // Four draws per piece, always in this order, so that one seed gives one backdrop.
    for (backpiece &p : backpieces) {
        p.xpos = rand() % bandwidth;
        p.ypos = rand() % scatterspan - scatterabove;
        p.side = rand() % 2;
        p.kind = rand() % piecekinds;
    }
}

void draw_pieces()
{
    for (backpiece &p : backpieces) {
        if (p.side == side_right || p.side == side_left) {
            int x = p.side == side_right ? p.xpos + rightband : p.xpos;
            draw_freepiece(p.kind, x, p.ypos, backcell);
            p.ypos += fallstep;
        }
        if (p.ypos > lastdrawn) {
            p.xpos = rand() % bandwidth;
            p.side = rand() % 2;
            p.kind = rand() % piecekinds;
            p.ypos = restarttop;
        }
    }
}

void draw_freepiece(signed char kind, int x, int y, signed char cell)
{
    // The falling-piece layer is free while the title shows, so it serves as
    // scratch space here; take_corner leaves it empty again.
    signed char cells[4][4];
    stamp_preview(kind);
    take_corner(cells);
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++) {
            signed char code = cells[a][b];
            if (code < 1 || code > lastpiececode)  // empty, or the wall: no backdrop tile
                continue;
            BITMAP *tile = tile_for(code);
            if (tile)
                masked_stretch_blit(tile, buffer, 0, 0, tilesize, tilesize, x + a * cell, y + b * cell,
                                    cell, cell);
        }
}
