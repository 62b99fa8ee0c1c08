// The title screen: the falling-pieces backdrop, the three title images
// growing in, the score board and the waving banner.
#include "render.h"

flaggie flag1;
std::atomic<int> wtf{0}, q{0}, z{0}, y{0};
int pe = 0;

namespace {

constexpr int titlecentre = screenw / 2;  // the three title images are centred here
constexpr int backdropcalls = 10;         // calls that show the backdrop alone
constexpr int headertop = 100;
constexpr int headerlast = 199;  // header grows while q is at most this
constexpr int headerstep = 3;
constexpr int versafter = 100;  // vers starts once the header is this high
constexpr int verstop = 300;
constexpr int verslast = 99;
constexpr int versstep = 3;
constexpr int programmerafter = 100;  // programmer starts once vers is this wide (half)
constexpr int programmertop = 400;
constexpr int programmerlast = 119;  // grows while y is at most this; full from it on
constexpr int programmerstep = 2;
constexpr int boardready = 40;  // pe at which the table is read and the banner made
constexpr int boardx = titlecentre - 135;
constexpr int boardy = 500;
constexpr int boardgrown = scoreboardh * 3 / 2;  // height at full size: the board at 1.5 times
constexpr int boardstep = 2;                     // height added per frame while it grows
constexpr int bannerafter = 50;                  // pe after which the banner waves
constexpr int bannerx = 385;
constexpr int bannery = 700;
const area bannerarea = {bannerx, bannery, bannerw, bannerh};

// Where a title frame draws the images over the backdrop; an empty area
// draws nothing.
struct titleframe {
    area board, header, vers, programmer;
    bool banner = false;
};

// An image kept at the size it stopped growing at, stretched once.
struct grownimage {
    BITMAP *source = nullptr;
    BITMAP *scaled = nullptr;
};
grownimage grownboard, grownheader, grownvers, grownprogrammer;

// What the next title frame can build on: nothing known, the first frame of
// a visit (drawn over whatever the back buffer held), or a frame over black.
enum class titlebase { none, entry, black };
titlebase shownbase = titlebase::none;
titleframe showntitle;

void drop(grownimage &g)
{
    if (g.scaled)
        destroy_bitmap(g.scaled);
    g = grownimage();
}

void drop_grown_images()
{
    for (grownimage *g : {&grownboard, &grownheader, &grownvers, &grownprogrammer})
        drop(*g);
}

bool holds(const grownimage &g, BITMAP *image, const area &a)
{
    return g.scaled && g.source == image && g.scaled->w == a.w && g.scaled->h == a.h;
}

void draw_grown(const grownimage &g, BITMAP *image, const area &a)
{
    if (holds(g, image, a))
        masked_blit(g.scaled, buffer, 0, 0, a.x, a.y, a.w, a.h);
    else
        draw_scaled(image, buffer, a.x, a.y, a.w, a.h);
}

// An image that kept its size since the last frame has stopped growing:
// from now on it is copied, not stretched.
void keep_grown(grownimage &g, BITMAP *image, const area &was, const area &now)
{
    if (empty(now) || !image || was.w != now.w || was.h != now.h || holds(g, image, now))
        return;
    drop(g);
    if (!(g.scaled = create_bitmap(now.w, now.h)))
        return;
    g.source = image;
    clear_to_color(g.scaled, bitmap_mask_color(g.scaled));
    masked_stretch_blit(image, g.scaled, 0, 0, image->w, image->h, 0, 0, now.w, now.h);
}

struct titleimage {
    grownimage &grown;
    BITMAP *image;
    area place;
};

// The images over the backdrop, in drawing order, where they meet `redrawn`.
void draw_title_images(const titleframe &f, const changes &redrawn)
{
    const titleimage images[] = {
        {grownboard, scoreboard, f.board},
        {grownheader, header, f.header},
        {grownvers, vers, f.vers},
        {grownprogrammer, programmer, f.programmer},
    };
    for (const titleimage &t : images) {
        if (empty(t.place) || !t.image)
            continue;
        for (const area &a : redrawn)
            if (meet(a, t.place)) {
                clip_to(a);
                draw_grown(t.grown, t.image, t.place);
                unclip();
            }
    }
}

void keep_grown_images(const titleframe &was, const titleframe &now)
{
    keep_grown(grownboard, scoreboard, was.board, now.board);
    keep_grown(grownheader, header, was.header, now.header);
    keep_grown(grownvers, vers, was.vers, now.vers);
    keep_grown(grownprogrammer, programmer, was.programmer, now.programmer);
}

void mark_title_changes(const titleframe &was, const titleframe &now)
{
    mark_backdrop_changes();
    const area moved[][2] = {
        {was.board, now.board}, {was.header, now.header}, {was.vers, now.vers}, {was.programmer, now.programmer}};
    for (const auto &m : moved)
        if (!same(m[0], m[1])) {
            mark(m[0]);
            mark(m[1]);
        }
    // The banner waves on every frame.
    if (was.banner || now.banner)
        mark(bannerarea);
}

// The score table is read and rendered anew, and the banner made.
void prepare_board()
{
    read_scores();
    flag1.define_bitmap(penter, buffer);
    drop(grownboard);
}

}  // namespace

void first_screen()
{
    static int hgh = 0;  // height of the score board as drawn; the width keeps the board's proportions

    // The first frame of a visit lies over what the back buffer holds; a
    // frame left there by the title or a game would have been cleared.
    const bool visitstart = wtf == 0;
    if (visitstart) {
        if (framekept)
            clear_bitmap(buffer);
        drop_grown_images();
    }

    titleframe now;
    if (wtf <= backdropcalls) {
        wtf++;
        pe = 0;  // a new visit never shows the last visit's board or banner
        hgh = 0;
    }
    // The board is drawn with the sizes the previous call left.
    if (pe > boardready)
        now.board = {boardx, boardy, hgh * scoreboardw / scoreboardh, hgh};

    if (q <= headerlast && wtf > backdropcalls)
        q += headerstep;
    now.header = {titlecentre - q, headertop, 2 * q, q};
    if (q > versafter && z <= verslast)
        z += versstep;
    now.vers = {titlecentre - z, verstop, 2 * z, z / 2};
    if (z > programmerafter && y <= programmerlast)
        y += programmerstep;
    now.programmer = {titlecentre - y, programmertop, 2 * y, y / 2};

    bool boardnow = false;
    if (y >= programmerlast) {
        pe++;
        boardnow = pe == boardready;
    }
    if (pe > boardready && hgh < boardgrown)
        hgh = std::min(hgh + boardstep, boardgrown);
    now.banner = pe > bannerafter;

    // The backdrop is drawn first, then the table is read (both draw random
    // numbers, in this order), then the images and the banner on top.
    // A frame over black redraws only what changed; any other, the whole screen.
    changes redrawn = {&wholescreen, &wholescreen + 1};
    if (!visitstart && shownbase == titlebase::black) {
        mark_title_changes(showntitle, now);
        redrawn = collect_changes();
        for (const area &a : redrawn)
            rectfill(buffer, a.x, a.y, a.x + a.w - 1, a.y + a.h - 1, 0);
    } else if (!visitstart) {
        clear_bitmap(buffer);
    }
    // Every piece drawn lies inside the changes, which mark where it goes.
    draw_pieces();
    if (boardnow)
        prepare_board();
    draw_title_images(now, redrawn);
    if (now.banner)
        flag1.render(bannerx, bannery);
    send(redrawn);

    keep_grown_images(showntitle, now);
    showntitle = now;
    shownbase = visitstart ? titlebase::entry : titlebase::black;
    forget_play_frame();
    framekept = true;
}

// The title is left: its grown images (half a megabyte) are not kept
// through the menu and the game; the next visit grows them anew.
void forget_title_frame()
{
    shownbase = titlebase::none;
    drop_grown_images();
}
