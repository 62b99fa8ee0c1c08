// Play screen, title screen, curtain, end screens and the risk-level menu.
#include "kubiral.h"

flaggie flag1;
std::atomic<int> levelpos{levelposrest};
std::atomic<int> LEVELCOUNT{0};
std::atomic<int> wtf{0}, q{0}, z{0}, y{0};
int pe = 0;

// Placeholders until the screens land: a game runs, unseen, at 20 pieces a level.
BITMAP *tile_for(int) { return nullptr; }
void render() {}
void matrixtorender(int, int, signed char) {}
void draw_next()
{
    signed char corner[4][4];
    stamp_preview(next_piece);
    take_corner(corner);
}
void renderpoint(int, int, int) {}
void rendercount(int, int, int) {}
void renderlevel() {}
void first_screen() {}
void clear_effect(signed char) {}
void gameover_screen()
{
    remove_int(render);
    remove_int(piece_down);
    remove_int(keyboard);
    gameover = 1;
}
void gratz_screen()
{
    remove_int(render);
    remove_int(piece_down);
    remove_int(keyboard);
    gameover = 1;
    gratz = 1;
}
void modeselect() { LEVELCOUNT = 20; }
