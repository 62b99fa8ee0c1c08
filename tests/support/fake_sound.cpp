// Link seam for the unit tests: takes the place of the sound layer, so that
// tests can count what the game played.
#include "fakes.h"

#include "loader/loader.h"

void sfx_init(int rate, int channels)
{
    fake.sfx_rate = rate;
    fake.sfx_channels = channels;
}

// Each sample is a record of what it was made from.
sfxsample *sfx_load(const void *bytes, long size)
{
    fake.loaded.push_back({std::string(static_cast<const char *>(bytes), static_cast<std::size_t>(size)), size});
    return reinterpret_cast<sfxsample *>(&fake.loaded.back());
}

void sfx_set_defaults(sfxsample *sample, int volume, int priority)
{
    if (!sample)
        return;
    fakecalls::made(sample).volume = volume;
    fakecalls::made(sample).priority = priority;
}

void sfx_play(sfxsample *sample)
{
    fake.sounds.push_back(sample);
    fake.soundtimes.push_back(fake.rested_ms);
}
