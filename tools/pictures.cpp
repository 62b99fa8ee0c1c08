// Every picture of the game: the tiles, the title images, the captions and
// banners of the play screen, the level marks, the two end pictures, the
// score digits and the text font. Each is drawn at the size the game shows
// it, so that nothing is blurred or thinned by scaling on screen.
#include "assetgen.h"
#include "datafile_index.h"

#include <cmath>

namespace {

// ---------------------------------------------------------------- colours

const rgb ink_black = hex(0x000000);
const rgb white = hex(0xffffff);
const rgb outline_dark = hex(0x140a04);

struct tilecolours {
    const char *file;
    unsigned face;  // the tile's main colour
};

// One per cell code; bright, saturated and far apart in hue so that the
// stack reads at a glance even at 22 px.
const tilecolours piece_tiles[] = {
    {"box_c", 0x1ec8e6},      // cyan
    {"box_r", 0xe5322d},      // red
    {"box_b", 0x2f5fe8},      // blue
    {"box_m", 0xb43ad6},      // purple
    {"box_y", 0xf2cf1d},      // yellow
    {"box_o", tpiececolour},  // orange
    {"box_g", 0x3cc83c},      // green
};

void save(const std::string &dir, const std::string &name, const canvas &c)
{
    BITMAP *b = c.to_bitmap();
    save_picture(dir + "/" + name + ".bmp", b);
    destroy_bitmap(b);
}

coverage full(int w, int h) { return roundrect(w, h, 0, 0, w - 1, h - 1, 0); }

// ---------------------------------------------------------------- tiles

// A bevelled block: a light rim top and left, a dark rim bottom and right,
// a face that darkens downward and a soft gloss in the upper left. Rims are
// 3 px wide so that they survive being drawn at 22 px.
canvas block(rgb face)
{
    constexpr int rim = 3;
    canvas c(tilesize, tilesize);
    const int last = tilesize - 1;
    c.fill(full(tilesize, tilesize), 0, 0, scale(face, 0.35f));
    for (int y = 1; y < last; y++)
        for (int x = 1; x < last; x++) {
            rgb colour;
            int fromright = last - 1 - x, frombottom = last - 1 - y;
            bool top = y - 1 < rim && y - 1 <= fromright, left = x - 1 < rim && x - 1 <= frombottom;
            bool bottom = frombottom < rim, right = fromright < rim;
            if (top || left)
                colour = mix(face, white, top && left ? 0.6f : 0.45f);
            else if (bottom || right)
                colour = scale(face, bottom && right ? 0.45f : 0.58f);
            else {
                float t = static_cast<float>(y - rim) / (tilesize - 2 * rim);
                colour = mix(mix(face, white, 0.12f), scale(face, 0.82f), t);
            }
            c.fill(roundrect(tilesize, tilesize, x, y, x, y, 0), 0, 0, colour);
        }
    c.fill(disc(tilesize, tilesize, 11.0f, 10.0f, 4.5f), 0, 0, white, 0.35f);
    return c;
}

// The wall: grey stone bricks, two courses per tile, with mortar lines.
canvas wall()
{
    canvas c(tilesize, tilesize);
    const rgb mortar = hex(0x2a2a30), stone = hex(0x8a8a96);
    c.fill(full(tilesize, tilesize), 0, 0, mortar);
    auto brick = [&](int x0, int y0, int x1, int y1) {
        c.paint(roundrect(tilesize, tilesize, x0, y0, x1, y1, 1), 0, 0,
                gradient{{mix(stone, white, 0.3f), stone, scale(stone, 0.7f)}, float(y0), float(y1)});
    };
    brick(1, 1, 30, 14);
    brick(-16, 17, 14, 30);
    brick(17, 17, 46, 30);
    return c;
}

// The screen frame: nearly black, with a faint bevel so the frame reads as
// a row of blocks rather than a solid bar.
canvas border() { return block(hex(0x30343e)); }

// ---------------------------------------------------------------- lettering

struct lettering {
    std::vector<rgb> fill;  // gradient top to bottom of the letters
    rgb edge = outline_dark;
    float edgewidth = 1.5f;
    int shadow = 2;  // drop shadow offset, 0 for none
};

// Letters with an outline and a drop shadow, on a transparent picture.
void letter(canvas &c, const coverage &letters, const lettering &look)
{
    int top = c.h, bottom = 0;
    for (int y = 0; y < letters.h; y++)
        for (int x = 0; x < letters.w; x++)
            if (letters.at(x, y) > 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    coverage edge = grow(letters, look.edgewidth);
    if (look.shadow)
        c.fill(shift(edge, look.shadow, look.shadow), 0, 0, ink_black, 0.8f);
    c.fill(edge, 0, 0, look.edge);
    c.paint(letters, 0, 0, gradient{look.fill, float(top), float(bottom)});
}

const lettering gold{{hex(0xfff6b0), hex(0xffc930), hex(0xe0701a)}};
const lettering ice{{hex(0xffffff), hex(0xa8e8ff), hex(0x3a8ee0)}, hex(0x06122a), 1.2f, 1};
const lettering silver{{hex(0xffffff), hex(0xc8ccd8), hex(0x7a8090)}, hex(0x10121a), 1.2f, 1};
const lettering fire{{hex(0xfff0a0), hex(0xff6a20), hex(0xb01010)}, hex(0x1a0404), 2.0f, 3};

textstyle style(face f, int height, int tracking = 0) { return textstyle{f, height, height, tracking}; }

// Lettering for a w x h picture: centred on (cx, cy), cx measured on pixel
// edges, and made narrower where needed to fit `room` px across.
coverage words_at(const std::string &s, textstyle st, int w, int h, float cx, int cy, int room)
{
    coverage t = text(s, st);
    while (t.w > room && st.width > 1) {
        st.width--;
        t = text(s, st);
    }
    return place(t, w, h, static_cast<int>(std::floor(cx - t.w / 2.0f)), cy - t.h / 2);
}

// Lettering centred across a w x h picture on the line cy, keeping `margin`
// px from both sides (room for the outline and the shadow).
coverage words(const std::string &s, textstyle st, int w, int h, int cy, int margin)
{
    return words_at(s, st, w, h, w / 2.0f, cy, w - 2 * margin);
}

// A caption: a single word centred on its picture.
void caption(const std::string &dir, const std::string &name, const std::string &word, int w, int h)
{
    canvas c(w, h);
    letter(c, words(word, style(face::bold, h - 3, 1), w, h, h / 2 - 1, 2), ice);
    save(dir, name, c);
}

// A plate with a rim, a gradient and a gloss: the banners.
void plate(canvas &c, rgb top, rgb bottom, rgb rim, int radius)
{
    coverage outer = roundrect(c.w, c.h, 0, 0, c.w - 1, c.h - 1, radius);
    coverage inner = roundrect(c.w, c.h, 2, 2, c.w - 3, c.h - 3, std::max(0, radius - 2));
    c.fill(outer, 0, 0, rim);
    c.paint(inner, 0, 0, gradient{{top, bottom}, 2.0f, float(c.h - 3)});
    coverage gloss = roundrect(c.w, c.h, 4, 3, c.w - 5, c.h / 2 - 1, std::max(0, radius - 4));
    c.fill(gloss, 0, 0, white, 0.12f);
}

// A small bevelled block in a tile colour, for decoration.
void minitile(canvas &c, int x, int y, int size, rgb colour)
{
    coverage b = roundrect(c.w, c.h, x, y, x + size - 1, y + size - 1, size / 5);
    c.fill(grow(b, 1.0f), 0, 0, outline_dark);
    c.paint(b, 0, 0,
            gradient{{mix(colour, white, 0.45f), colour, scale(colour, 0.55f)}, float(y), float(y + size - 1)});
}

void goldstar(canvas &c, float cx, float cy, float outer)
{
    coverage s = star(c.w, c.h, cx, cy, outer, outer * 0.45f);
    c.fill(grow(s, 1.0f), 0, 0, outline_dark);
    c.paint(s, 0, 0, gradient{{hex(0xfff8c0), hex(0xffd020), hex(0xd07010)}, cy - outer, cy + outer * 0.8f});
}

// ---------------------------------------------------------------- title

// The name as a logo, between two rows of blocks in the seven piece colours.
void make_header(const std::string &dir)
{
    constexpr int w = 400, h = 200, block = 16, step = 40;
    canvas c(w, h);
    for (int i = 0; i < 7; i++) {
        rgb colour = hex(piece_tiles[i].face);
        minitile(c, 62 + i * step, 16, block, colour);
        minitile(c, 62 + i * step + step / 2 - 8, 168, block, colour);
    }
    lettering logo = gold;
    logo.edgewidth = 2.5f;
    logo.shadow = 4;
    letter(c, words("KUBIRAL", style(face::bold, 100, 1), w, h, h / 2, 10), logo);
    save(dir, "header", c);
}

void make_version(const std::string &dir)
{
    canvas c(200, 50);
    letter(c, words("VERSION 1.0", style(face::bold, 26, 1), c.w, c.h, c.h / 2, 4), silver);
    save(dir, "vers", c);
}

void make_credit(const std::string &dir)
{
    canvas c(240, 60);
    letter(c, words("A GAME BY", style(face::bold, 15, 2), c.w, c.h, 14, 4), silver);
    letter(c, words("THE KUBIRAL TEAM", style(face::bold, 24, 1), c.w, c.h, 40, 4), ice);
    save(dir, "programmer", c);
}

// Drawn as a waving flag, so a plate rather than loose letters.
void make_press_enter(const std::string &dir)
{
    canvas c(250, 50);
    plate(c, hex(0x3a2a9a), hex(0x140c48), hex(0xd8c8ff), 10);
    letter(c, words("PRESS ENTER", style(face::bold, 28, 2), c.w, c.h, c.h / 2, 12), gold);
    save(dir, "penter", c);
}

// ---------------------------------------------------------------- play screen

void make_banners(const std::string &dir)
{
    canvas pause(160, 30);
    plate(pause, hex(0x2a4a9a), hex(0x0c1840), hex(0xa8d0ff), 8);
    letter(pause, words("PAUSED", style(face::bold, 20, 3), pause.w, pause.h, pause.h / 2, 8), silver);
    save(dir, "pause_img", pause);

    canvas up(200, 30);
    plate(up, hex(0x2a8a3a), hex(0x0a3010), hex(0xc0ffb0), 8);
    letter(up, words("LEVEL UP!", style(face::bold, 21, 2), up.w, up.h, up.h / 2, 8), gold);
    save(dir, "levelup", up);
}

// Level marks: a gold star for a completed level, a dim hollow one for a
// level still to play.
void make_marks(const std::string &dir)
{
    constexpr int s = 32;
    canvas done(s, s);
    goldstar(done, 16.0f, 17.0f, 15.0f);
    save(dir, "tac", done);

    canvas todo(s, s);
    coverage shape = star(s, s, 16.0f, 17.0f, 15.0f, 6.75f);
    coverage hole = star(s, s, 16.0f, 17.0f, 11.0f, 4.95f);
    todo.fill(grow(shape, 1.0f), 0, 0, outline_dark);
    todo.fill(cut(shape, hole), 0, 0, hex(0x5a6070));
    todo.fill(hole, 0, 0, hex(0x1c1e26));
    save(dir, "tacs", todo);
}

// ---------------------------------------------------------------- end pictures

void make_game_over(const std::string &dir)
{
    canvas c(200, 70);
    letter(c, words("GAME OVER", style(face::bold, 40, 1), c.w, c.h, c.h / 2, 6), fire);
    save(dir, "gameovr", c);
}

// A medal on a ribbon, hanging from (cx, top), the disc of the given radius.
void medal(canvas &c, float cx, float top, float radius)
{
    const float cy = top + 2.2f * radius, spread = 0.75f * radius;
    const rgb red = hex(0xd8302c), blue = hex(0x2f5fe8);
    for (int side : {-1, 1}) {
        coverage band = polyshape(c.w, c.h,
                                  {cx + side * (spread + 0.45f * radius), top, cx + side * spread, top,
                                   cx - side * 0.2f * radius, cy, cx + side * 0.35f * radius, cy});
        c.fill(grow(band, 1.0f), 0, 0, outline_dark);
        c.paint(band, 0, 0, gradient{{mix(side < 0 ? red : blue, white, 0.3f), side < 0 ? red : blue}, top, cy});
    }
    coverage outer = disc(c.w, c.h, cx, cy, radius);
    c.fill(grow(outer, 1.0f), 0, 0, outline_dark);
    c.paint(outer, 0, 0, gradient{{hex(0xfff0a0), hex(0xe0a020), hex(0xa05808)}, cy - radius, cy + radius});
    c.paint(disc(c.w, c.h, cx, cy, radius * 0.78f), 0, 0,
            gradient{{hex(0xc07010), hex(0xffd860)}, cy - radius, cy + radius});
    goldstar(c, cx, cy + 0.06f * radius, radius * 0.6f);
}

// The congratulations picture. The game draws the final score over it in
// seven 20 x 20 digits at the screen's (500, 510), that is at (188, 276) of
// the picture, which it places at (312, 234). The label and a dark panel
// are centred on those digits; a medal on the left balances them.
void make_final(const std::string &dir)
{
    constexpr int w = 400, h = 300;
    constexpr int digitsx = 188, digitsy = 276, digitsw = 7 * 20;
    constexpr int besidedigits = 9, abovedigits = 8;  // the panel's room around them
    constexpr int frame = 2;                          // the plate's rim
    constexpr float scorecx = digitsx + digitsw / 2.0f;
    // The digits end 4 px above the picture's edge: the panel keeps one
    // row of the plate between itself and the rim.
    constexpr int panelx0 = digitsx - besidedigits, panelx1 = digitsx + digitsw - 1 + besidedigits;
    constexpr int panely0 = digitsy - abovedigits, panely1 = h - 1 - frame - 1;
    canvas c(w, h);
    plate(c, hex(0x1a2a6a), hex(0x080c28), hex(0xffd860), 18);
    letter(c, words("CONGRATULATIONS!", style(face::bold, 34, 1), w, h, 42, 16), gold);
    letter(c, words("ALL FIVE LEVELS CLEARED", style(face::bold, 17, 1), w, h, 86, 20), silver);
    for (int i = 0; i < 5; i++)
        goldstar(c, 88.0f + i * 56.0f, i == 2 ? 150.0f : 158.0f, i == 2 ? 28.0f : 21.0f);
    letter(c, words_at("FINAL SCORE", style(face::bold, 17, 2), w, h, scorecx, panely0 - 15, panelx1 - panelx0), ice);
    c.fill(roundrect(w, h, panelx0 - 1, panely0 - 1, panelx1 + 1, panely1, 6), 0, 0, hex(0xa8e8ff));
    c.fill(roundrect(w, h, panelx0, panely0, panelx1, panely1 - 1, 5), 0, 0, hex(0x04040c));
    medal(c, 92.0f, 206.0f, 26.0f);
    save(dir, "final", c);
}

}  // namespace

void make_pictures(const std::string &dir)
{
    for (const tilecolours &t : piece_tiles)
        save(dir, t.file, block(hex(t.face)));
    save(dir, "wall_1", wall());
    save(dir, "black", border());
    make_header(dir);
    make_version(dir);
    make_credit(dir);
    make_press_enter(dir);
    caption(dir, "next", "NEXT", 70, 20);
    caption(dir, "score", "SCORE", 90, 20);
    caption(dir, "count_img", "PIECES", 90, 20);
    caption(dir, "level_img", "LEVEL", 90, 20);
    make_banners(dir);
    make_marks(dir);
    make_game_over(dir);
    make_final(dir);
}

// ---------------------------------------------------------------- digits

// The score digits, 20 x 20, the size they are drawn at.
void make_digits(const std::string &dir)
{
    constexpr int s = 20;
    const lettering look{{hex(0xffffff), hex(0xffe070), hex(0xf09020)}, hex(0x180800), 1.0f, 0};
    for (int d = 0; d <= 9; d++) {
        canvas c(s, s);
        letter(c, words(std::string(1, static_cast<char>('0' + d)), style(face::bold, 21), s, s, s / 2, 2), look);
        save(dir, "d" + std::to_string(d), c);
    }
}

// ---------------------------------------------------------------- text font

// The font of the menu, the score table and the name entry: table rows are
// 14 px apart and typed letters 10 px apart, so cells are 14 px high and no
// letter is wider than 10 px.
void make_textfont(const std::string &dir)
{
    constexpr int pixelsize = 12, cellheight = 14, baseline = 11, letterstep = 10;
    PALETTE pal;
    BITMAP *grid = font_grid(face::sans, pixelsize, cellheight, baseline, letterstep, pal);
    if (save_bitmap((dir + "/myfont.pcx").c_str(), grid, pal) != 0)
        fail("cannot write " + dir + "/myfont.pcx");
    destroy_bitmap(grid);
}
