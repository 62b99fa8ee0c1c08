// What the game asked of the faked timer, clock, random and sound calls
// (fake_timer.cpp, fake_libc.cpp, fake_sound.cpp).
#ifndef FAKES_H
#define FAKES_H

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct sfxsample;
using timerproc = void (*)(void);

struct fakecalls {
    struct install {
        timerproc proc;
        long period;
    };
    unsigned long rested_ms = 0;
    std::vector<unsigned int> rests;
    std::vector<install> installs;
    std::vector<timerproc> removals;
    std::map<timerproc, long> installed;    // what is installed now, with its period
    std::vector<sfxsample *> sounds;        // every sample played, in order
    std::vector<unsigned long> soundtimes;  // rested_ms when each of them was played
    struct loadedsound {
        std::string bytes;  // a copy: the loader frees the sound file once its sample exists
        long size;
        int volume = 0, priority = 0;
    };
    std::deque<loadedsound> loaded;  // every sample made, in order; its handle points at its entry
    int sfx_rate = 0;
    int sfx_channels = 0;
    std::function<void(unsigned int)> on_rest;  // called by every rest, e.g. to look at a frame
    long long clock = -1;                       // the second that time gives; -1: the real clock
    std::vector<unsigned int> seeds;            // every srand, in order
    std::deque<unsigned char> randombytes;      // what getrandom gives before the real source

    void clear() { *this = fakecalls(); }
    static loadedsound &made(sfxsample *sample) { return *reinterpret_cast<loadedsound *>(sample); }
    int played(sfxsample *sample) const
    {
        int n = 0;
        for (sfxsample *s : sounds)
            n += s == sample;
        return n;
    }
};

extern fakecalls fake;

// The system mixer's volume as tests/support/fake_volume.cpp keeps it.
struct fakevolume {
    int digi = 0;
    int midi = 0;
};
extern fakevolume mixer;

#endif
