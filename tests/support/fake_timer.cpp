// Link seam for the unit tests: these take the place of the game library's
// rest and timer calls, so that tests run without a timer thread or waiting,
// and can see what the game asked for.
#include "fakes.h"

fakecalls fake;

extern "C" {

void rest(unsigned int time)
{
    fake.rested_ms += time;
    fake.rests.push_back(time);
    if (fake.on_rest)
        fake.on_rest(time);
}

int install_int(void (*proc)(void), long speed)
{
    fake.installs.push_back({proc, speed});
    fake.installed[proc] = speed;
    return 0;
}

void remove_int(void (*proc)(void))
{
    fake.removals.push_back(proc);
    fake.installed.erase(proc);
}

}  // extern "C"
