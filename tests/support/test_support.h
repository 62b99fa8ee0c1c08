// The game library started without a display, a memory bitmap as the screen
// and stand-in images for every asset, so that game code runs in tests.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include "kubiral.h"

#include <string>

void start_allegro_for_tests();  // once per process; later calls do nothing
void make_standin_assets();      // plain-coloured images for every bitmap global
void reset_game_state();         // every game global back to its program-start value
void release_keys();
void press_key(int scancode);  // a press into the keyboard buffer, as the library's keyboard puts one

// A grid row as text, columns 0-11: '.' empty, digits for codes.
std::string wall_row(int row);
void set_wall_row(int row, const std::string &cells);  // same notation, columns 0-11

#endif
