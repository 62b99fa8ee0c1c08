// The falling-pieces backdrop of the title screen: a hundred small pieces
// drifting down a band at each side of the screen.
#include "kubiral.h"

#include <algorithm>
#include <cstdlib>

backpiece backpieces[backpiececount];

namespace {

constexpr int bandwidth = 250;            // xpos is 0-249 within a band
constexpr int rightband = 720;            // where the right band begins
constexpr int scatterspan = screenh;      // the first tops are spread over this many pixels...
constexpr int scatterabove = 1000;        // ...starting this far above the screen
constexpr int fallstep = 3;               // pixels per frame
constexpr int lastdrawn = 760;            // a piece whose top passes this starts again
constexpr int restarttop = -60;           // where it starts again
constexpr signed char lastpiececode = 7;  // codes 1-7 are piece cells; the rest draw nothing here

enum : unsigned char { side_right, side_left };

bool drawn(const backpiece &p) { return p.side == side_right || p.side == side_left; }

int left_edge(const backpiece &p) { return p.side == side_right ? p.xpos + rightband : p.xpos; }

bool backdrop_code(signed char code) { return code >= 1 && code <= lastpiececode; }

// A piece's cells as its stamp lays them into the 4 x 4 corner; the stamp
// borrows the falling-piece layer, which take_corner leaves empty again.
void piece_cells(signed char kind, signed char cells[4][4])
{
    stamp_preview(kind);
    take_corner(cells);
}

// The part of its 4 x 4 square each kind's tiles cover, in cells: columns
// a0 to a1 - 1, rows b0 to b1 - 1. Found once, by stamping each kind.
struct cellbox {
    int a0 = 4, b0 = 4, a1 = 0, b1 = 0;
};

const cellbox &box_of(signed char kind)
{
    static cellbox boxes[piecekinds];
    static bool found = false;
    static const cellbox none;
    if (kind < 0 || kind >= piecekinds)
        return none;
    if (!found) {
        found = true;
        for (signed char k = 0; k < piecekinds; k++) {
            signed char cells[4][4];
            piece_cells(k, cells);
            cellbox &box = boxes[k];
            for (int a = 0; a < 4; a++)
                for (int b = 0; b < 4; b++)
                    if (backdrop_code(cells[a][b])) {
                        box = {std::min(box.a0, a), std::min(box.b0, b), std::max(box.a1, a + 1),
                               std::max(box.b1, b + 1)};
                    }
        }
    }
    return boxes[kind];
}

// Where on the screen a piece's tiles lie; empty for a kind without tiles.
area area_of(const backpiece &p)
{
    const cellbox &box = box_of(p.kind);
    if (!drawn(p) || box.a1 <= box.a0)
        return {};
    return {left_edge(p) + box.a0 * backdropcell, p.ypos + box.b0 * backdropcell, (box.a1 - box.a0) * backdropcell,
            (box.b1 - box.b0) * backdropcell};
}

// Where each piece was drawn by the last draw_pieces.
area drawnat[backpiececount];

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
    for (int i = 0; i < backpiececount; i++) {
        backpiece &p = backpieces[i];
        drawnat[i] = area_of(p);
        if (drawn(p)) {
            draw_freepiece(p.kind, left_edge(p), p.ypos, backdropcell);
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

// Both where the pieces were and where they come next change: the next
// draw_pieces draws each piece where it stands now, then moves it on.
void mark_backdrop_changes()
{
    for (int i = 0; i < backpiececount; i++) {
        const area &was = drawnat[i];
        area now = area_of(backpieces[i]);
        mark_changed(was.x, was.y, was.w, was.h);
        mark_changed(now.x, now.y, now.w, now.h);
    }
}

void draw_freepiece(signed char kind, int left, int top, signed char cell)
{
    // The falling-piece layer is free while the title shows, so it serves as
    // scratch space here.
    signed char cells[4][4];
    piece_cells(kind, cells);
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++)
            if (backdrop_code(cells[a][b]))  // not empty, not the wall
                draw_cell(buffer, cells[a][b], left + a * cell, top + b * cell, cell);
}
