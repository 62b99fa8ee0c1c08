// The game ticks, timer callbacks all: the input tick, the input-delay tick,
// the gravity tick, and the end of a topped-out game.
#include "main.h"

unsigned char ENABLE_KEY = 1;
std::atomic<int> key_wait{0};

namespace {

constexpr int topoutbangs = 5;
constexpr int bangrest = 100;
constexpr int curtainrest = 1000;

void stamp_current()
{
    stamp_piece(current_piece, xp, yp, r);
    compile_matrix();
}

// One step down, locking and bringing in the next piece when blocked.
void step_down()
{
    if (collision_detect(downward))
        yp = 0;
    else
        yp++;
    stamp_current();
}

// The pad's action that holds each key of play; the others act on presses.
constexpr int heldonpad[keyactions] = {padleft, padright, paddown, padrotate, nobutton, nobutton, nobutton};

// A key of play held down, on the keyboard or on the pad.
bool held(int action)
{
    return key[actionkeys[action]] || (heldonpad[action] != nobutton && (pad_held() & padbit(heldonpad[action])));
}

}  // namespace

void keyboard_wait()
{
    if (key_wait <= 1) {
        ENABLE_KEY = 1;
    } else {
        key_wait--;
        ENABLE_KEY = 0;
    }
}

void keyboard()
{
    poll_pads();  // also while paused: the pad's pause button is seen here
    if (paused == 1 || ENABLE_KEY == 0)
        return;
    ENABLE_KEY = 0;
    const signed char wasx = xp, wasy = yp, wasr = r;

    // Both side tests see the piece as stamped at the start of the tick.
    if (!collision_detect(leftward) && held(leftkey) && !held(downkey))
        xp--;
    if (!collision_detect(rightward) && held(rightkey) && !held(downkey))
        xp++;

    if (held(rotatekey)) {
        r = r == 4 ? 1 : r + 1;
        stamp_current();
        if (rotate_collision()) {
            r = r == 1 ? 4 : r - 1;
            stamp_current();
        } else {
            playrot();
        }
    }

    if (held(downkey) && nodown == 0)
        step_down();

    if (held(leftkey) || held(rightkey))
        key_wait = sidewait;
    if (held(downkey))
        key_wait = downwait;
    if (held(rotatekey))
        key_wait = rotatewait;

    stamp_current();
    // A move, a turn or a drop is shown at once, not at the next frame.
    if (xp != wasx || yp != wasy || r != wasr)
        show_play_changes();
}

void piece_down()
{
    if (paused == 1 || held(downkey) || nodown == 1)
        return;
    step_down();
}

void game_over()
{
    remove_int(keyboard);
    remove_int(keyboard_wait);
    remove_int(piece_down);
    for (int i = 0; i < topoutbangs; i++) {
        playbang();
        hold(bangrest);
    }
    hold(curtainrest);
    reseed();
    clear_effect(rand() % curtainkinds);
    remove_int(render);
    gameover_screen();
}
