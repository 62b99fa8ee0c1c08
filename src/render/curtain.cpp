// The curtain between screens, and the two end screens: the game-over
// picture and the congratulations.
#include "render.h"

#include <iterator>

std::atomic<long long> pictureuntil{0};

namespace {

// The curtain's tile by kind; any other kind sweeps no tiles at all.
BITMAP *const *const curtaintiles[] = {&box_y, &box_m, &box_r, &box_g};
constexpr int curtaincolumns = screenw / tilesize;
constexpr int curtainrows = screenh / tilesize;  // tile rows that fill the screen
constexpr int curtainlastfirst = 29;             // the curtain ends once its first row passes this
// A frame every 7.5 ms, in turns of 7 and 8, whatever a frame takes to
// draw: the sweep lasts about 0.4 s on any machine. Each frame rests at
// least 1 ms, however long it took.
const unsigned int curtainperiods[] = {7, 8};

const placedimage gameoverpicture = {&gameovr, screenw / 2 - 100, screenh / 2 - 35, 200, 70};
constexpr unsigned int gameoverrest = 4000;

const placedimage finalpicture = {&final, screenw / 2 - 200, screenh / 2 - 150, 400, 300};
constexpr int finalscorex = 480;
constexpr int finalscorey = 510;
constexpr int finalbackground = 25000;  // a raw pixel value: mid blue at 24 and 32 bits
constexpr int finalframes = 50;
constexpr unsigned int finalframerest = 100;

// The picture the screen shows now, in a bitmap of its own, or none
// without memory for it. It lives only as long as its curtain: a block
// this large is mapped from the system on its own and given back whole
// when freed (keep_malloc_lean), so the 3 MB are not held through the
// screens between curtains.
BITMAP *picture_before()
{
    BITMAP *copy = create_bitmap(screenw, screenh);
    if (copy)
        copy_screen(copy);
    return copy;
}

BITMAP *curtain_tile(signed char kind)
{
    if (kind < 0 || kind >= static_cast<int>(std::size(curtaintiles)))
        return nullptr;
    return *curtaintiles[kind];
}

void stop_play_callbacks()
{
    remove_int(render);
    remove_int(piece_down);
    remove_int(keyboard);
}

// What one band of the screen, a tile row high, shows in a curtain frame:
// enough to tell whether the next frame changes it.
struct curtainband {
    bool covered = false;            // opaque tiles hide everything behind them
    bool oldpicture = false;         // the picture from before the curtain shows behind the tiles
    bool entry = false;              // behind that, the back buffer as the curtain found it
    int firsttile = 0, endtile = 0;  // the tile rows drawn over the band
};

bool same(const curtainband &a, const curtainband &b)
{
    return a.covered == b.covered && a.oldpicture == b.oldpicture && a.entry == b.entry && a.firsttile == b.firsttile &&
           a.endtile == b.endtile;
}

struct curtain {
    BITMAP *copy;     // the picture from before, or none without memory for it
    BITMAP *tile;     // none for a kind without tiles
    bool opaque;      // the tile has no pixel of the mask colour
    bool oldpicture;  // the copy still shows; it is blank once the band reaches the bottom
    bool entryblack;  // the back buffer was black when the curtain began
    int frames;       // frames shown so far
    curtainband shown[curtainrows];
};

curtainband band_of(const curtain &c, int k, int firstrow, int endrow)
{
    curtainband b;
    if (c.tile) {
        int reach = (c.tile->h - 1) / tilesize;  // rows below its own that a tall tile reaches into
        b.firsttile = std::max(firstrow, k - reach);
        b.endtile = std::min(endrow, k + 1);
        if (b.firsttile >= b.endtile)
            b.firsttile = b.endtile = 0;
        if (c.opaque && c.tile->w >= tilesize && c.tile->h >= tilesize && k >= firstrow && k < endrow) {
            b = curtainband();
            b.covered = true;
            return b;
        }
    }
    b.oldpicture = c.oldpicture;
    b.entry = c.frames == 0 && !c.entryblack;
    return b;
}

void draw_curtain_tiles(const curtain &c, const area &part, int firstrow, int endrow)
{
    if (!c.tile)
        return;
    for (int k = firstrow; k < endrow; k++)
        if (meet(part, {0, tilesize * k, screenw, c.tile->h}))
            for (int i = 0; i < curtaincolumns; i++)
                masked_blit(c.tile, buffer, 0, 0, tilesize * i, tilesize * k, c.tile->w, c.tile->h);
}

// A band recomposed: black, the picture from before while it shows, the tiles.
void compose_curtain(const curtain &c, const area &part, int firstrow, int endrow)
{
    clip_to(part);
    rectfill(buffer, part.x, part.y, part.x + part.w - 1, part.y + part.h - 1, 0);
    if (c.copy && c.oldpicture)
        masked_blit(c.copy, buffer, part.x, part.y, part.x, part.y, part.w, part.h);
    draw_curtain_tiles(c, part, firstrow, endrow);
    unclip();
}

void show_curtain_frame(curtain &c, int firstrow, int endrow)
{
    if (c.frames == 0) {
        // The first frame lies over whatever the back buffer held.
        if (c.copy)
            masked_blit(c.copy, buffer, 0, 0, 0, 0, c.copy->w, c.copy->h);
        draw_curtain_tiles(c, wholescreen, firstrow, endrow);
        send(wholescreen);
        for (int k = 0; k < curtainrows; k++)
            c.shown[k] = band_of(c, k, firstrow, endrow);
    } else {
        for (int k = 0; k < curtainrows; k++) {
            curtainband b = band_of(c, k, firstrow, endrow);
            if (!same(b, c.shown[k]))
                mark({0, tilesize * k, screenw, tilesize});
            c.shown[k] = b;
        }
        changes redrawn = collect_changes();
        for (const area &a : redrawn)
            compose_curtain(c, a, firstrow, endrow);
        send(redrawn);
    }
    c.frames++;
}

}  // namespace

// A band of tiles grows down over the picture on the screen, then slides off
// the bottom and leaves the screen black. Each frame sends only the bands of
// tile rows it changes.
void clear_effect(signed char kind)
{
    curtain c = {};
    c.tile = curtain_tile(kind);
    c.opaque = c.tile && !has_mask_pixel(c.tile);
    // Without memory for the copy the band sweeps over black instead.
    c.copy = picture_before();
    c.oldpicture = c.copy != nullptr;
    // A frame kept in the back buffer goes, as it would have after its own showing.
    c.entryblack = framekept;
    if (framekept)
        clear_bitmap(buffer);
    forget_shown_frames();

    int endrow = 0;    // one past the last tile row drawn
    int firstrow = 0;  // the first tile row drawn
    long long framestart = clock_ms();
    do {
        if (endrow <= curtainrows)
            endrow++;
        if (endrow >= curtainrows) {
            firstrow++;
            c.oldpicture = false;  // the copy is blank from here on
        }
        show_curtain_frame(c, firstrow, endrow);
        unsigned int period = curtainperiods[c.frames % std::size(curtainperiods)];
        bool going = hold(std::max(1u, ms_until(framestart + period)));
        framestart = clock_ms();
        if (!going)
            break;
    } while (firstrow <= curtainlastfirst);

    if (c.copy)
        destroy_bitmap(c.copy);
}

// Runs on the timer thread inside the tick that topped the game out.
// gameover goes up first, so the main loop moves on while the picture shows.
// The picture's time is kept by the title, which waits for it, and not by
// resting here: a rest in a timer callback would hold up every call into the
// timer, and with them the title tune and quitting.
void gameover_screen()
{
    stop_play_callbacks();
    pictureuntil = clock_ms() + gameoverrest;
    gameover = 1;
    clear_bitmap(buffer);
    draw_placed(gameoverpicture, gameoverpicture.y);
    show_buffer();
    clear_bitmap(buffer);
}

// Runs on the timer thread inside the tick that locked the last piece.
void gratz_screen()
{
    stop_play_callbacks();
    for (int frame = 0; frame < finalframes; frame++) {
        clear_to_color(buffer, finalbackground);
        draw_placed(finalpicture, finalpicture.y);
        renderpoint(point, finalscorex, finalscorey);
        show_buffer();
        if (!hold(finalframerest))
            break;
    }
    // Keys hammered during the picture must not reach the name entry.
    clear_keybuf();
    hold(finalframerest);
    // gratz first: the main loop asks for it as soon as it sees gameover.
    gratz = 1;
    gameover = 1;
}
