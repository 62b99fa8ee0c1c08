// The seven pieces, which exist only as stamps into the falling-piece layer.
#include "kubiral.h"

#include <algorithm>
#include <iterator>

std::atomic<signed char> current_piece{0};
std::atomic<signed char> next_piece{0};
signed char xp = spawncolumn;
signed char yp = 0;
signed char r = 1;

namespace {

struct offset {
    signed char dx, dy;  // columns to the right, rows down from the origin
};
using shape = offset[4];

struct piecestamp {
    signed char code;       // cell code written into the grid
    shape orientations[4];  // orientations 1-4
};

// Each orientation is a quarter turn clockwise from the one before; the bar
// and the skews have only two pictures, the square one.
// clang-format off
const piecestamp stamps[piecekinds] = {
    {1, {{{0, 0}, {1, 0}, {2, 0}, {1, 1}},     // T
         {{1, 0}, {0, 1}, {1, 1}, {1, 2}},
         {{1, 0}, {0, 1}, {1, 1}, {2, 1}},
         {{0, 0}, {0, 1}, {1, 1}, {0, 2}}}},
    {2, {{{0, 2}, {1, 2}, {2, 2}, {3, 2}},     // bar
         {{1, 0}, {1, 1}, {1, 2}, {1, 3}},
         {{0, 2}, {1, 2}, {2, 2}, {3, 2}},
         {{1, 0}, {1, 1}, {1, 2}, {1, 3}}}},
    {3, {{{0, 0}, {1, 0}, {0, 1}, {1, 1}},     // square
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}}}},
    {5, {{{0, 0}, {1, 0}, {1, 1}, {2, 1}},     // skew, upper pair to the left
         {{1, 0}, {0, 1}, {1, 1}, {0, 2}},
         {{0, 0}, {1, 0}, {1, 1}, {2, 1}},
         {{1, 0}, {0, 1}, {1, 1}, {0, 2}}}},
    {4, {{{1, 0}, {2, 0}, {0, 1}, {1, 1}},     // skew, upper pair to the right
         {{0, 0}, {0, 1}, {1, 1}, {1, 2}},
         {{1, 0}, {2, 0}, {0, 1}, {1, 1}},
         {{0, 0}, {0, 1}, {1, 1}, {1, 2}}}},
    {6, {{{0, 0}, {1, 0}, {2, 0}, {0, 1}},     // hook, foot below the left end
         {{0, 0}, {1, 0}, {1, 1}, {1, 2}},
         {{2, 0}, {0, 1}, {1, 1}, {2, 1}},
         {{0, 0}, {0, 1}, {0, 2}, {1, 2}}}},
    {7, {{{0, 0}, {0, 1}, {1, 1}, {2, 1}},     // hook, foot above the left end
         {{0, 0}, {1, 0}, {0, 1}, {0, 2}},
         {{0, 0}, {1, 0}, {2, 0}, {2, 1}},
         {{1, 0}, {1, 1}, {0, 2}, {1, 2}}}},
};
// clang-format on

enum : signed char { kind_t, kind_l, kind_o, kind_s, kind_z, kind_dl, kind_tl };

// Empties the layer, then writes the kind's cells in orientation o. An
// orientation outside 1-4 writes nothing; a cell outside the grid is dropped.
void stamp(signed char kind, signed char x, signed char y, signed char o)
{
    std::fill(std::begin(matrixbuf), std::end(matrixbuf), 0);
    if (o < 1 || o > 4)
        return;
    const piecestamp &p = stamps[kind];
    for (const offset &c : p.orientations[o - 1]) {
        int column = x + c.dx;
        int row = y + c.dy;
        if (column >= 0 && column < matrixcols && row >= 0 && row < matrixrows)
            matrixbuf[cellindex(column, row)] = p.code;
    }
}

}  // namespace

void draw_t(signed char column, signed char row, signed char o) { stamp(kind_t, column, row, o); }
void draw_l(signed char column, signed char row, signed char o) { stamp(kind_l, column, row, o); }
void draw_o(signed char column, signed char row) { stamp(kind_o, column, row, 1); }
void draw_s(signed char column, signed char row, signed char o) { stamp(kind_s, column, row, o); }
void draw_z(signed char column, signed char row, signed char o) { stamp(kind_z, column, row, o); }
void draw_dl(signed char column, signed char row, signed char o) { stamp(kind_dl, column, row, o); }
void draw_tl(signed char column, signed char row, signed char o) { stamp(kind_tl, column, row, o); }

void stamp_piece(signed char kind, signed char column, signed char row, signed char o)
{
    if (kind < 0 || kind >= piecekinds)
        return;
    stamp(kind, column, row, kind == kind_o ? 1 : o);
}

void stamp_preview(signed char kind)
{
    // The bar stands upright in column 1; every other kind lies in orientation 1.
    stamp_piece(kind, 0, 0, kind == kind_l ? 2 : 1);
}

void take_corner(signed char out[4][4])
{
    for (int column = 0; column < 4; column++)
        for (int row = 0; row < 4; row++) {
            out[column][row] = matrixbuf[cellindex(column, row)];
            matrixbuf[cellindex(column, row)] = 0;
        }
}
