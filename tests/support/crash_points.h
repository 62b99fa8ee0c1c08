// Crash points for the score writer (see crash_points.cpp).
#ifndef CRASH_POINTS_H
#define CRASH_POINTS_H

void arm_crash(int after);  // killed right after `after` more file calls; 0 kills at once
void disarm_crash();

#endif
