// The pad: its sticks and buttons as actions, each press counted once, the
// quit button only once held, and play driven by it as by the keys. A pad
// here is the library's joystick table filled in by hand, as its driver
// fills it from the device.
#include "main/main.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr int xboxaxes = 8;  // left stick, triggers and right stick, d-pad
constexpr int xboxbuttons = 11;
constexpr int buttona = 0, buttonb = 1, buttony = 3, buttonback = 6, buttonstart = 7;
constexpr int full = 127;  // a stick's travel, as the library keeps it

class Pad : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_allegro_for_tests();
        reset_game_state();
        plug(xboxaxes, xboxbuttons);
    }
    void TearDown() override
    {
        num_joysticks = 0;
        forget_pad_presses();
        chosen = settings{};
    }

    // A pad as the library's driver makes it: its axes paired into sticks.
    static void plug(int axes, int buttons)
    {
        joy[0] = JOYSTICK_INFO{};
        joy[0].num_sticks = (axes + 1) / 2;
        for (int s = 0; s < joy[0].num_sticks; s++)
            joy[0].stick[s].num_axis = std::min(2, axes - 2 * s);
        joy[0].num_buttons = buttons;
        num_joysticks = 1;
        forget_pad_presses();
    }
    static void axis(int number, int pos) { joy[0].stick[number / 2].axis[number % 2].pos = pos; }
    static void button(int number, bool down) { joy[0].button[number].b = down; }
    static unsigned polled()
    {
        poll_pads();
        return pad_held();
    }
};

// Past half travel a stick points; within the dead zone it is centred;
// between the two a direction stays as it was.
TEST_F(Pad, StickPointsPastHalfTravelAndRestsInTheDeadZone)
{
    const struct {
        const char *what;
        int across, down;
        unsigned before, want;
    } cases[] = {
        {"centred", 0, 0, 0, 0},
        {"a worn stick's drift", 40, -40, 0, 0},
        {"just short of half", halftravel - 1, 0, 0, 0},
        {"half", halftravel, 0, 0, padbit(padright)},
        {"full left", -full, 0, 0, padbit(padleft)},
        {"full up", 0, -full - 1, 0, padbit(padup)},
        {"down and right", full, full, 0, padbit(paddown) | padbit(padright)},
        {"between, held before", deadzone + 1, 0, padbit(padright), padbit(padright)},
        {"between, not held before", deadzone + 1, 0, 0, 0},
        {"back in the dead zone", deadzone, 0, padbit(padright), 0},
        {"past the middle the other way", -halftravel, 0, padbit(padright), padbit(padleft)},
        {"other actions are not the stick's", 0, 0, padbit(padrotate), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stick_directions(c.across, c.down, c.before), c.want) << c.what;
}

// The left stick and the d-pad both point (a pad of two axes points with
// them); buttons are the actions [pad] puts on them.
TEST_F(Pad, SticksAndButtonsAreTheActions)
{
    axis(0, -full);
    EXPECT_EQ(polled(), padbit(padleft));
    axis(0, 0);
    axis(7, full);  // the d-pad
    EXPECT_EQ(polled(), padbit(paddown));
    axis(7, 0);
    axis(3, full);  // the right stick, and the triggers at rest, point nowhere
    axis(2, -full - 1);
    axis(5, -full - 1);
    EXPECT_EQ(polled(), 0u);

    button(buttona, true);
    EXPECT_EQ(polled(), padbit(padrotate) | padbit(padchoose));
    button(buttona, false);
    button(buttonstart, true);
    EXPECT_EQ(polled(), padbit(padpause) | padbit(padenter));
    button(buttonstart, false);

    chosen.padbuttons[padrotate] = 12;  // a button this pad lacks
    chosen.padbuttons[padmusic] = buttonb;
    button(buttonb, true);
    button(12, true);
    EXPECT_EQ(polled(), padbit(padmusic) | padbit(padback));
    button(buttonb, false);
    button(12, false);

    plug(2, 4);
    axis(1, -full);
    EXPECT_EQ(polled(), padbit(padup));
}

// A press counts once, however long the button is held, and is kept until
// a screen takes it; the quit button counts only once held for a second.
TEST_F(Pad, EachPressCountsOnceAndQuitOnlyWhenHeld)
{
    button(buttony, true);
    poll_pads();
    poll_pads();
    EXPECT_EQ(pad_presses(), padbit(padmusic));
    EXPECT_EQ(pad_presses(), 0u);
    button(buttony, false);
    poll_pads();
    button(buttony, true);
    poll_pads();
    forget_pad_presses();
    EXPECT_EQ(pad_presses(), 0u) << "a press from before the screen";

    button(buttonback, true);
    poll_pads();
    EXPECT_EQ(pad_presses(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    poll_pads();
    EXPECT_EQ(pad_presses(), padbit(padquit));
    poll_pads();
    EXPECT_EQ(pad_presses(), 0u) << "held on, it quits once";
}

// In play the pad holds the keys of play for the input tick, and its
// presses pause, change the tune and quit in the play loop's look.
TEST_F(Pad, PlaysAsTheKeysDo)
{
    prepare_matrix();
    count = 10;
    current_piece = 0;
    xp = 5, yp = 5, r = 1;
    stamp_piece(0, xp, yp, r);
    compile_matrix();
    key_wait = 1;
    axis(6, -full);  // the d-pad left
    keyboard();
    EXPECT_EQ(xp, 4);
    EXPECT_EQ(key_wait, sidewait);
    axis(6, 0);
    key_wait = 1;
    keyboard_wait();
    button(buttona, true);
    keyboard();
    EXPECT_EQ(r, 2);
    button(buttona, false);

    chosen.music = 0;
    install_play_timers();
    pads_polled_by_tick(true);
    button(buttonstart, true);
    keyboard();  // the tick polls, also while paused
    EXPECT_EQ(play_step(), playstate::going);
    EXPECT_EQ(paused, 1);
    button(buttonstart, false);
    keyboard();
    button(buttonstart, true);
    keyboard();
    EXPECT_EQ(play_step(), playstate::going);
    EXPECT_EQ(paused, 0);
    pads_polled_by_tick(false);
}

}  // namespace
